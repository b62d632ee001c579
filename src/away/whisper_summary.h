// Who whispered while the player was away, told in one notice on the return: a count for each of
// the first furres and one sum for the rest. Its storage is its own and fixed, so counting never
// needs memory and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t SUMMARY_FURRES = 20;  // furres named; the whispers of others are summed
inline constexpr uint32_t SUMMARY_SHOWN_MAX = 49;  // characters of a name that the notice shows

// Forgets every whisper: away mode ended, so the next period starts from none.
void clearWhisperSummary();
// One whisper from the furre of this name ('|' taken for a blank); an empty name is no furre.
void countWhisper(std::string_view displayName);
// Writes the notice, NUL-terminated, into `buffer` and returns its length; 0 and an empty text
// when no whisper was counted. `size` is at least SUMMARY_NOTICE_MAX + 1.
size_t writeWhisperSummary(char* buffer, size_t size);
// Shows the notice when at least one whisper was counted.
void showWhisperSummary();

// The longest notice: the largest numbers and every furre shown at full length.
inline constexpr size_t SUMMARY_NOTICE_MAX =
    (sizeof "\n(<>Dozlet: 4294967295 whispers while you were away: " - 1) +
    SUMMARY_FURRES * (SUMMARY_SHOWN_MAX + sizeof " (4294967295), " - 1) +
    (sizeof "and 4294967295 from others.\n" - 1);
