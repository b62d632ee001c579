// The restore property over random sequences of events: a bounded run here, an unbounded one in
// the restore fuzz target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "restore_world.h"

namespace {

class RandomChoices : public RestoreWorld::Choices {
 public:
  explicit RandomChoices(uint32_t seed) : rng_(seed) {}
  uint32_t pick(uint32_t count) override { return static_cast<uint32_t>(rng_() % count); }

 private:
  std::mt19937 rng_;
};

struct Totals {
  uint64_t messages = 0, restarts = 0, ambiguous = 0, putOut = 0, handedOver = 0;
};

Totals run(RestoreWorld::Options options, uint32_t sequences, uint32_t steps) {
  Totals totals;
  for (uint32_t seed = 1; seed <= sequences; ++seed) {
    RandomChoices choices(seed);
    RestoreWorld world(options);
    for (uint32_t i = 0; i < steps && world.failure().empty(); ++i) world.step(choices);
    EXPECT_EQ(world.failure(), "") << "sequence " << seed;
    if (!world.failure().empty()) break;
    totals.messages += world.messages();
    totals.restarts += world.restarts();
    totals.ambiguous += world.ambiguousReports();
    totals.putOut += world.liveJournalsPutOut();
    totals.handedOver += world.handedOver();
  }
  std::printf(
      "%u sequences, %llu messages, %llu restarts, %llu reports no module can tell apart, %llu "
      "shown journals past the limit, %llu journals handed over\n",
      sequences, static_cast<unsigned long long>(totals.messages),
      static_cast<unsigned long long>(totals.restarts),
      static_cast<unsigned long long>(totals.ambiguous),
      static_cast<unsigned long long>(totals.putOut),
      static_cast<unsigned long long>(totals.handedOver));
  return totals;
}

TEST(RestoreProperty, EveryRestartWithAWritableFolderGivesTheDescriptionBack) {
  const Totals totals = run({1, true}, 1500, 200);
  EXPECT_GT(totals.restarts, 500u);
  EXPECT_EQ(totals.ambiguous, 0u) << "one character leaves no two journals for one text";
  EXPECT_EQ(totals.putOut, 0u) << "nor more journals than a start keeps";
}

TEST(RestoreProperty, AFolderThatRefusesEveryWriteStillRestoresWithinARun) {
  run({1, false}, 800, 200);
}

TEST(RestoreProperty, TwoCharactersInOneFolderEachGetTheirOwnBack) {
  const Totals totals = run({2, true}, 800, 300);
  EXPECT_GT(totals.restarts, 500u);
}

// One proxy whose connections log in any of three characters: none gets another's description,
// and each gets its own back when it is played again, in the same run or after a restart.
TEST(RestoreProperty, CharactersPlayedInTurnOnOneProxyEachGetTheirOwnBack) {
  const Totals totals = run({1, true, 3}, 1500, 300);
  EXPECT_GT(totals.restarts, 500u);
  EXPECT_GT(totals.handedOver, 100u);
}

TEST(RestoreProperty, CharactersOnAFolderThatRefusesEveryWriteKeepTheirOwnWithinARun) {
  run({1, false, 2}, 800, 300);
}

TEST(RestoreProperty, TwoProxiesAndThreeCharactersEachGetTheirOwnBack) {
  const Totals totals = run({2, true, 3}, 800, 300);
  EXPECT_GT(totals.restarts, 500u);
  EXPECT_GT(totals.handedOver, 100u);
}

}  // namespace
