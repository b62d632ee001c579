// The screen as Windows reports it to a program of the player's session, for the core's screen
// port: locked, its saver running, or in use.
#pragma once

#include <windows.h>

#include "away/ports.h"

// At load: a message-only window of the module's own, registered for the session's notices where
// Windows gives them. Without them the input desktop is looked at instead.
void watchSession(HINSTANCE instance);
// At unload: the registration, then the window.
void stopWatchingSession();

ScreenState systemScreenState();
