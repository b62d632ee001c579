// What the stand-in proxy and its copy of QuillmereModule.dll agree on beyond the module's own
// interface: how the host hands the DLL its records, and how the DLL tells the host that a module
// asked for them, so that the host can log the binding like any other call.
#pragma once

#include "host/quil.h"

using StandinNotifyProc = void(QUIL_CALL*)(const char* exportName);
using StandinAttachProc = void(QUIL_CALL*)(const QuilInfo* info, const QuilExports* exports,
                                           StandinNotifyProc notify);
