// The module's time, made from the C clock's readings so that it only goes forward, and the gaps
// in the timer's ticks that say the module did not run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "core_fixture.h"

namespace {

constexpr uint32_t HOUR = 3600;
constexpr uint32_t EIGHT_HOURS = 8 * HOUR;

TEST(ModuleClock, MovesOnByWhatTheReadingMovedForwardAndNeverBack) {
  const struct {
    const char* what;
    uint32_t from, to;
    uint32_t moved;  // how far the module's time goes
  } rows[] = {
      {"set back by 1 s", 1'800'000'000, 1'799'999'999, 0},
      {"set back by 1 h", 1'800'000'000, 1'800'000'000 - HOUR, 0},
      {"set back by 68 years", 0x7FFF'FFFF, 0, 0},
      {"standing still", 1'800'000'000, 1'800'000'000, 0},
      {"forward by 1 s", 1'800'000'000, 1'800'000'001, 1},
      {"forward by 59 s", 1'800'000'000, 1'800'000'059, 59},
      {"forward by 60 s", 1'800'000'000, 1'800'000'060, 60},
      {"forward by 8 h", 1'800'000'000, 1'800'000'000 + EIGHT_HOURS, EIGHT_HOURS},
      {"across 2^31, in January 2038", 0x7FFF'FFFF, 0x8000'0000, 1},
      {"across 2^32, in February 2106", 0xFFFF'FFFF, 0, 1},
      {"forward by 1 h across 2^32", 0xFFFF'FFFF - 1800, 1799, HOUR},
      {"set back by 1 s across 2^32", 0, 0xFFFF'FFFF, 0},
      {"set back by 1 s across 2^31", 0x8000'0000, 0x7FFF'FFFF, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ModuleClock clock;
    EXPECT_EQ(moduleTimeAt(clock, row.from), row.from) << "it starts at the first reading";
    const uint32_t at = moduleTimeAt(clock, row.to);
    EXPECT_EQ(at, row.from + row.moved);
    EXPECT_EQ(moduleTimeAt(clock, row.to + 5), at + 5) << "on from the new reading";
    EXPECT_EQ(moduleTimeAt(clock, row.to + 5), at + 5) << "a second look moves nothing";
  }
}

class ClockTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaultsAndSwitchOn();
    connect();
    message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>("A tall fox."));
  }
  static uint8_t message(uint32_t msg, uintptr_t wParam = 0) {
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
    return handled;
  }
  static void connect() { message(QM_CONNECTED); }
  static void wait(uint32_t seconds) {
    for (uint32_t i = 0; i < seconds; ++i) {
      ++clock;
      message(WM_TIMER, IDLE_TIMER_ID);
    }
  }
  static uint32_t idle() { return clockNow() - awayState.lastActivity; }
};

// Each kept time against the clock moved by hand: the idle time of a present player (100 s), and
// of an away period (290 s, its last description line 50 s ago) what the tags and the refresh
// count.
TEST_F(ClockTest, NoElapsedTimeIsEverLongerThanTheTimeThatPassed) {
  const struct {
    const char* what;
    int64_t by;
    uint32_t counted;  // the seconds the elapsed times grow by
  } rows[] = {
      {"set back by 1 s", -1, 0},
      {"set back by 1 h", -static_cast<int64_t>(HOUR), 0},
      {"set back past the last activity or description line", -101, 0},
      {"set back past the start of the period", -291, 0},
      {"set back by a day", -24 * static_cast<int64_t>(HOUR), 0},
      {"forward by 1 s", 1, 1},
      {"forward by 59 s", 59, 59},
      {"forward by 60 s", 60, 60},
      {"forward by 8 h", EIGHT_HOURS, EIGHT_HOURS},
  };
  for (const auto& row : rows) {
    for (const bool away : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.what << (away ? ", away" : ", present"));
      SetUp();
      if (away) {
        message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>("@afk"));
        wait(290);
      } else {
        wait(100);
      }
      clock += static_cast<uint32_t>(row.by);
      if (away) {
        EXPECT_EQ(expansionValues(awayState.awayStart, nullptr).elapsed, 290 + row.counted);
        EXPECT_EQ(idle(), 50 + row.counted);
      } else {
        EXPECT_EQ(idle(), 100 + row.counted);
      }
      EXPECT_EQ(expansionValues(awayState.activatedAt, nullptr).elapsed,
                (away ? 290 : 100) + row.counted);
    }
  }
}

// A gap in the ticks, as when the machine sleeps: the clock moves on while no tick comes, then one
// does. The player has been idle 100 s when the gap begins; away, the period is 100 s old and its
// last description line 40 s.
TEST_F(ClockTest, AGapOfAMinuteInTheTicksIsNoIdleTimeOfAPresentPlayer) {
  enum class Where { Present, KeyAtTheEndOfTheGap, Disconnected, Away, SwitchedOffAndOn };
  const struct {
    const char* what;
    Where where;
    uint32_t gap;      // seconds since the tick before, or since the switch-on
    uint32_t idle;     // after the tick that ends the gap
    const char* line;  // the refresh that tick sends, if any
  } rows[] = {
      {"present, 59 s: the idle time counts on", Where::Present, 59, 159, nullptr},
      {"present, 60 s: no idle time", Where::Present, 60, 100, nullptr},
      {"present, 8 h: no idle time", Where::Present, EIGHT_HOURS, 100, nullptr},
      {"present, a key right after the 8 h: from the key", Where::KeyAtTheEndOfTheGap, EIGHT_HOURS,
       1, nullptr},
      {"disconnected, 59 s", Where::Disconnected, 59, 159, nullptr},
      {"disconnected, 60 s", Where::Disconnected, 60, 100, nullptr},
      {"disconnected, 8 h", Where::Disconnected, EIGHT_HOURS, 100, nullptr},
      {"away, 59 s: counted, the refresh at once", Where::Away, 59, 0,
       "\ndesc A tall fox. [AFF 0h,2m]\n"},
      {"away, 60 s: counted, the refresh at once", Where::Away, 60, 0,
       "\ndesc A tall fox. [AFF 0h,2m]\n"},
      {"away, 8 h: counted, the refresh at once", Where::Away, EIGHT_HOURS, 0,
       "\ndesc A tall fox. [AFF 8h,1m]\n"},
      {"switched off 2 h and on, then 59 s", Where::SwitchedOffAndOn, 59, 59, nullptr},
      {"switched off 2 h and on, then 60 s", Where::SwitchedOffAndOn, 60, 0, nullptr},
      {"switched off 2 h and on, then 8 h", Where::SwitchedOffAndOn, EIGHT_HOURS, 0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    if (row.where == Where::Away) message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>("@afk"));
    if (row.where == Where::Disconnected) message(QM_DISCONNECTED);
    wait(100);
    if (row.where == Where::SwitchedOffAndOn) {
      switchOff();
      clock += 2 * HOUR;
      switchOn();
    }
    sent.clear();
    clock += row.gap - 1;
    if (row.where == Where::KeyAtTheEndOfTheGap) message(WM_KEYDOWN, 'a');
    wait(1);
    EXPECT_EQ(idle(), row.idle);
    EXPECT_EQ(awayState.away, row.where == Where::Away);
    EXPECT_EQ(sentBytes(),
              row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
  }
}

// After a gap the ticks count as ever: a player asleep 8 h goes away after the delay of idleness
// awake, which includes the 100 s before the sleep (the tick that ends the gap counts none).
TEST_F(ClockTest, AfterTheSleepTheDelayCountsTheTimeAwake) {
  wait(100);
  clock += EIGHT_HOURS;
  wait(120);
  EXPECT_FALSE(awayState.away);
  wait(1);
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n"});
}

// A machine that locks as it goes to sleep: with "Away when the screen is locked" the player
// finds themselves away on waking, the sleep or not.
TEST_F(ClockTest, AMachineThatLocksAsItSleepsStillSendsThePlayerAway) {
  settings.awayWhenLocked = 1;
  wait(100);
  ports.screenState = [] { return ScreenState::Locked; };
  clock += EIGHT_HOURS;
  wait(1);
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n"});
}

}  // namespace
