// Whether the player has left the computer itself: its workstation locked or its screen saver
// running, as the system tells it through the screen port (away/ports.h).
#pragma once

// Returns whether the screen is left alone, on a tick of a present player. The system is asked
// only while the setting is on, so that a player who leaves it off costs the tick nothing.
bool screenLeftAlone();
