// Whether the player has left the computer itself: its workstation locked or its screen saver
// running, as the system tells it. The shell answers from the system; until it is bound, and in
// native tests that do not set it, the screen is in use.
#pragma once

#include <cstdint>

enum class ScreenState : uint8_t {
  InUse,
  Locked,
  SaverRunning,
};

struct ScreenPort {
  ScreenState (*state)();
};
extern ScreenPort screenPort;
ScreenState screenInUse();

// On a tick of a present player: the system is asked only while the setting is on, so that a
// player who leaves it off costs the tick nothing.
bool screenLeftAlone();
