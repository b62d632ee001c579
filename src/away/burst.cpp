#include "away/burst.h"

#include "away/state.h"

bool takeReplyTurn(std::string_view name, uint64_t hash, uint32_t now) {
  Burst* free = nullptr;
  for (Burst& burst : awayState.bursts.bursts) {
    // Unsigned: a clock set back makes the quiet time huge, which ends the burst.
    const bool going = burst.whispers != 0 && now - burst.last < BURST_QUIET_SECONDS;
    if (!going) {
      if (free == nullptr) free = &burst;
      continue;
    }
    if (!isSameFurre(burst.furre, name, hash)) continue;
    burst.last = now;
    if (burst.whispers <= BURST_REPLIES) ++burst.whispers;  // held is held: no need to count on
    return burst.whispers <= BURST_REPLIES;
  }
  // Every entry held by a burst still going: no reply, so that no number of furres taking turns
  // keeps an exchange going.
  if (free == nullptr) return false;
  keepFurreName(free->furre, name, hash);
  free->last = now;
  free->whispers = 1;
  return true;
}
