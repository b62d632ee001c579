// Automatic whisper replies and the blacklist that decides who always gets one, and whose whispers
// are hidden.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char WHISPER_PREFIX[] = "\nwh ";

bool isBlacklistedInEffect(std::string_view displayName);
// `name` is the proxy's writable buffer; it is left in the form the game's commands use when a
// reply went out, and in the typed form otherwise. While away the whisper is counted for the
// notice on the return, also when there is no whisper to reply with. A reply goes out only while
// its furre's burst allows it (away/whisper/burst.h); a hidden whisper stays hidden either way.
void onWhisperReceived(char* name, uint8_t* handled);
void onWhisperDisplay(char* name, uint8_t* handled);

// Blanks in names are written as '|' in the game's commands.
void toDisplayName(char* name);
void toCommandName(char* name);
