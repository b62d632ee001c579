// Switching the away engine on and off, and releasing everything before unload. The timer and the
// settings dialog belong to the Win32 shell, which wraps these.
#pragma once

#include <cstdint>

// Returns whether the proxy's flag asks to switch on: only its low byte counts.
inline bool activationRequested(uint32_t flag) {
  return (flag & 0xFF) != 0;
}

void switchOn();
void switchOff();
// Restores the description if away, then frees every string and the blacklist.
void releaseState();
// Frees every string and the blacklist, and sends nothing. Call for a module unloaded without
// Shutdown, where nothing may be called but the C library's free.
void releaseMemory();
