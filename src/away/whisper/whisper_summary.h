// Who whispered while the player was away, told in one notice on the return: a count for each of
// the first furres and one sum for the rest. Its storage is its own and fixed, so counting never
// needs memory and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "away/whisper/furre_name.h"

inline constexpr uint32_t SUMMARY_FURRES = 20;  // furres named; the whispers of others are summed
// Characters of a name that the notice shows: all that the record keeps.
inline constexpr uint32_t SUMMARY_SHOWN_MAX = FURRE_NAME_KEPT;

// Forgets every whisper: away mode ended, so the next period starts from none.
void clearWhisperSummary();
// Counts one whisper from the furre of this name ('|' taken for a blank); an empty name is no
// furre.
void countWhisper(std::string_view displayName);
// What became of a counted whisper's automatic reply.
enum class ReplyOutcome : uint8_t {
  None,      // none was due, or none could go
  Answered,  // one went out
  Held,      // the furre had had its replies in the burst, or too many furres had theirs going
};
// Counts one whisper as the above does, given the name's furreNameHash, taken once for the
// whisper, and what became of its reply: a furre that was held is shown with the replies it got,
// "Name (57, 10 answered)".
void countWhisper(std::string_view name, uint64_t hash, ReplyOutcome outcome);
// Writes the notice, NUL-terminated, into `buffer` and returns its length; 0 and an empty text
// when no whisper was counted. `size` is at least SUMMARY_NOTICE_MAX + 1.
size_t writeWhisperSummary(char* buffer, size_t size);

// The longest notice: the largest numbers and every furre shown at full length, each held.
inline constexpr size_t SUMMARY_NOTICE_MAX =
    (sizeof "\n(<>Dozlet: 4294967295 whispers while you were away: " - 1) +
    SUMMARY_FURRES * (SUMMARY_SHOWN_MAX + sizeof " (4294967295, 4294967295 answered), " - 1) +
    (sizeof "and 4294967295 from others.\n" - 1);
