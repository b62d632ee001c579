// The message codes that reach MessagePump: two window messages and the proxy's notifications.
#pragma once

#include <cstdint>

// The two window messages keep their Windows names; these are the values <windows.h> gives them,
// spelt the same way so that either header may come first.
#ifndef WM_KEYDOWN
#define WM_KEYDOWN 0x0100
#endif
#ifndef WM_TIMER
#define WM_TIMER 0x0113
#endif

inline constexpr uint32_t QM_CONNECTED = 0x423;
inline constexpr uint32_t QM_DISCONNECTED = 0x424;
inline constexpr uint32_t QM_ACTIVITY = 0x42A;
inline constexpr uint32_t QM_PLAYERDESC = 0x42E;
inline constexpr uint32_t QM_WHISPERRECEIVED = 0x44A;
inline constexpr uint32_t QM_CLIENTLINE = 0x44F;
inline constexpr uint32_t QM_WHISPERDISPLAY = 0x452;
inline constexpr uint32_t QM_MODULEID = 0x48A;

// The one-second window timer that the module keeps on the proxy's main window.
inline constexpr uint32_t IDLE_TIMER_ID = 3875;
inline constexpr uint32_t IDLE_TIMER_PERIOD_MS = 1000;
