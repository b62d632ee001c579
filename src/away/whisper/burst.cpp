#include "away/whisper/burst.h"

namespace {

// Fixed, so that a whisper never needs memory to be judged. A whisper is looked up among the
// entries taken so far, by the hashes side by side first: a few cache lines, rather than every
// entry of the table. Kept across away periods, so that an exchange with a furre that answers by
// itself does not start again because the player came back for a moment; cleared at an unload.
struct BurstTable {
  uint64_t hashes[BURST_FURRES];  // of bursts[i].furre
  Burst bursts[BURST_FURRES];
  uint32_t taken;  // entries from here on have never been taken
};

BurstTable table;

// By the module's time, which a clock set back does not move: the burst is neither ended nor
// lengthened by it.
bool going(const Burst& burst, uint32_t now) {
  return burst.whispers != 0 && now - burst.last < BURST_QUIET_SECONDS;
}

void start(uint32_t at, std::string_view name, uint64_t hash, uint32_t now) {
  table.hashes[at] = hash;
  Burst& burst = table.bursts[at];
  keepFurreName(burst.furre, name, hash);
  burst.last = now;
  burst.whispers = 1;
}

}  // namespace

bool takeReplyTurn(std::string_view name, uint64_t hash, uint32_t now) {
  for (uint32_t i = 0; i < table.taken; ++i) {
    if (table.hashes[i] != hash) continue;
    Burst& burst = table.bursts[i];
    if (!going(burst, now) || !isSameFurre(burst.furre, name, hash)) continue;
    burst.last = now;
    if (burst.whispers <= BURST_REPLIES) ++burst.whispers;  // held is held: no need to count on
    return burst.whispers <= BURST_REPLIES;
  }
  for (uint32_t i = 0; i < table.taken; ++i) {
    if (going(table.bursts[i], now)) continue;
    start(i, name, hash, now);
    return true;
  }
  // Every entry held by a burst still going: no reply, so that no number of furres taking turns
  // keeps an exchange going.
  if (table.taken == BURST_FURRES) return false;
  start(table.taken++, name, hash, now);
  return true;
}

void clearBursts() {
  table = BurstTable{};
}
