// Load, switching on and off, and unload, as the proxy drives them through the exports.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/quil.h"

extern HINSTANCE moduleInstance;
extern char moduleFolder[MODULE_FOLDER_SIZE];  // ends with a path separator; data.ini lives here
extern HMENU blacklistMenu;

inline constexpr char VERSION_WARNING[] =
    "Dozlet requires at least version 1.30.0 of the Quillmere proxy to run properly.";

inline constexpr char SECOND_COPY_HEAD[] =
    "Another copy of Dozlet is already running in this proxy. This copy (";
inline constexpr char SECOND_COPY_TAIL[] = ") stays off; remove one of the two.";

void onLoad();
void activate(uint32_t flag);
void shutdown();
// Call on FreeLibrary without Shutdown, from DllMain: releases the memory and the locks that keep
// other instances out, and nothing else.
void releaseWithoutShutdown();
