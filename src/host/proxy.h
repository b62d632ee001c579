// The binding to the proxy: its information record and services table, filled through the support
// DLL that the proxy has already loaded into its process.
#pragma once

#include "host/quil.h"

extern QuilInfo quilInfo;
extern QuilExports quilExports;

// Fills both records and points the core's services at the proxy. False when the support DLL or
// either of its exports is missing: then nothing was called and the module stays inert.
bool bindProxy();
void unbindProxy();

// Read on every message the proxy pumps: a plain load where it is asked, not a call.
extern bool proxyIsBound;
inline bool proxyBound() {
  return proxyIsBound;
}
