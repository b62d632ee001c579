// What MessagePump does with each message: the preconditions, the hand-over to the away engine or
// the whisper replies, and the handled flag, which is only ever set here or by those two.
#pragma once

#include <cstdint>

#include "away/messages.h"

void dispatchMessage(uint32_t msg, uintptr_t wParam, uint8_t* handled);

// Returns false only for messages that dispatchMessage leaves alone: the proxy pumps every message
// of its window, mouse moves and paints among them, and most are turned away here, before any call.
// A few that the module ignores pass, and dispatchMessage turns them away.
inline bool mayDispatch(uint32_t msg) {
  return msg == WM_KEYDOWN || msg == WM_TIMER || msg - QM_CONNECTED <= QM_MODULEID - QM_CONNECTED;
}
