// What MessagePump does with each message: the preconditions, the hand-over to the away engine or
// the whisper replies, and the handled flag, which is only ever set here or by those two.
#pragma once

#include <cstdint>

void dispatchMessage(uint32_t msg, uintptr_t wParam, uint8_t* handled);
