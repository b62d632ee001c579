// The screen as Windows reports it to a program of the player's session, for the core's screen
// port: locked, its saver running, or in use.
#pragma once

#include "away/screen.h"

ScreenState systemScreenState();
