// The binding to the proxy: its information record and services table, filled through the support
// DLL that the proxy has already loaded into its process.
#pragma once

#include "host/quil.h"

extern QuilInfo quilInfo;
extern QuilExports quilExports;

// Fills both records and binds the core's ports (away/ports.h): the proxy's services, the C clock,
// the screen as Windows tells it and the journals' files. Returns false when the support DLL or
// either of its exports is missing: then nothing was called and the module stays inert.
bool bindProxy();
// The core's ports become UNBOUND_PORTS: whatever the proxy still calls reaches nothing.
void unbindProxy();

// Read on every message the proxy pumps: a plain load where it is asked, not a call.
extern bool proxyIsBound;
inline bool proxyBound() {
  return proxyIsBound;
}
