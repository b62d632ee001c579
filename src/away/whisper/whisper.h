// The blacklist that decides who always gets an automatic reply and whose whispers are hidden, and
// the two forms of a furre's name. The replies themselves are away mode's (away/replies.h).
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char WHISPER_PREFIX[] = "\nwh ";

// Returns whether the furre counts as listed: on the blacklist, or off it where the setting
// inverts the list.
bool isBlacklistedInEffect(std::string_view displayName);
// Call for a whisper on its way to the screen: sets `handled`, which hides it, when its furre is
// listed in effect.
void onWhisperDisplay(char* name, uint8_t* handled);

// Turn a name's '|' into blanks, and its blanks into '|', the form of a name in the game's
// commands.
void toDisplayName(char* name);
void toCommandName(char* name);
