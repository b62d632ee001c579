// Automatic replies that end. A furre that answers every whisper by itself (a helper bot, another
// player's own away reply, a furre that lists the player as the player lists it) would otherwise
// keep an exchange of automatic whispers going for as long as the player is away, every line in
// the player's name. A person is still answered every time: the limit is per burst, and a burst
// ends with a quiet minute.
#pragma once

#include <cstdint>
#include <string_view>

#include "away/whisper/furre_name.h"

inline constexpr uint32_t BURST_REPLIES = 10;  // replies to one furre in a burst
// A whisper this long after the furre's last one starts a new burst.
inline constexpr uint32_t BURST_QUIET_SECONDS = 60;
inline constexpr uint32_t BURST_FURRES = 32;  // furres with a burst going at once

// One furre's burst: the whispers that were to be answered, answered or held back.
struct Burst {
  KeptFurreName furre;
  uint32_t last;      // the module's time at the burst's latest whisper
  uint32_t whispers;  // 0: the entry is free
};

// Counts a whisper that is to be answered, at the module's time `now`, by the furre of this name
// (`hash` its furreNameHash) in its furre's burst, or starts one. Returns whether the reply may go:
// not past the burst's BURST_REPLIES-th whisper, nor for a furre that finds every entry taken by a
// burst still going.
bool takeReplyTurn(std::string_view name, uint64_t hash, uint32_t now);
// Forgets every burst: the module is unloaded, and one loaded again starts from none.
void clearBursts();
