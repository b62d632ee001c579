// The blacklist that decides who always gets an automatic reply and whose whispers are hidden, and
// the two forms of a furre's name. The replies themselves are away mode's (away/replies.h).
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char WHISPER_PREFIX[] = "\nwh ";

bool isBlacklistedInEffect(std::string_view displayName);
// A whisper on its way to the screen: hidden when its furre is listed in effect.
void onWhisperDisplay(char* name, uint8_t* handled);

// Blanks in names are written as '|' in the game's commands.
void toDisplayName(char* name);
void toCommandName(char* name);
