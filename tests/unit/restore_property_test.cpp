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

TEST(RestoreProperty, TheServerShowsThePlayersOwnDescriptionWheneverThePlayerIsBack) {
  constexpr uint32_t SEQUENCES = 3000;
  constexpr uint32_t STEPS = 200;
  uint64_t messages = 0, unrecoverable = 0;
  for (uint32_t seed = 1; seed <= SEQUENCES; ++seed) {
    RandomChoices choices(seed);
    RestoreWorld world;
    for (uint32_t i = 0; i < STEPS && world.failure().empty(); ++i) world.step(choices);
    ASSERT_EQ(world.failure(), "") << "sequence " << seed;
    messages += world.messages();
    unrecoverable += world.unrecoverableRestarts();
  }
  std::printf("%u sequences, %llu messages, %llu restarts past recovery\n", SEQUENCES,
              static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(unrecoverable));
}

}  // namespace
