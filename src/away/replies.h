// Away mode's answer to a whisper: the automatic reply, for the furres the blacklist says and for
// all while away, and the count for the notice on the return.
#pragma once

#include <cstdint>

// `name` is the proxy's writable buffer; it is left in the form the game's commands use when a
// reply went out, and in the typed form otherwise. While away the whisper is counted for the
// notice on the return, also when there is no whisper to reply with. A reply goes out only while
// its furre's burst allows it (away/whisper/burst.h); a hidden whisper stays hidden either way.
void onWhisperReceived(char* name, uint8_t* handled);
