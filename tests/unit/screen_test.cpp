// A locked screen or a running screen saver, as the shell's port reports it, on the idle timer's
// ticks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "away/screen.h"
#include "core_fixture.h"

namespace {

class ScreenLock : public CoreTest {
 protected:
  static inline ScreenState screen = ScreenState::InUse;
  static inline bool asked = false;

  void SetUp() override {
    CoreTest::SetUp();
    screen = ScreenState::InUse;
    asked = false;
    ports.screenState = [] {
      asked = true;
      return screen;
    };
    loadDefaultsAndSwitchOn();
    settings.awayWhenLocked = 1;
    message(QM_CONNECTED);
    message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>("A tall fox."));
  }
  static uint8_t message(uint32_t msg, uintptr_t wParam = 0) {
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
    return handled;
  }
  static uint8_t tick() {
    ++clock;
    return message(WM_TIMER, IDLE_TIMER_ID);
  }
};

constexpr char AWAY_LINE[] = "\ndesc A tall fox. [AFF 0h,0m]\n";

TEST_F(ScreenLock, ALockedScreenOrARunningSaverSendsAPresentPlayerAwayOnTheNextTick) {
  const struct {
    const char* what;
    ScreenState state;
    bool away;
  } cases[] = {
      {"locked", ScreenState::Locked, true},
      {"screen saver", ScreenState::SaverRunning, true},
      {"in use", ScreenState::InUse, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    tick();
    EXPECT_TRUE(sent.empty());
    screen = c.state;
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(awayState.away, c.away);
    if (!c.away) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(shown.empty());
      continue;
    }
    // Exactly the entry the idle delay makes.
    EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE});
    EXPECT_EQ(sentBytes(), std::vector<std::string>{AWAY_LINE});
    EXPECT_EQ(awayState.awayStart, clock);
    message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>("Ann"));
    EXPECT_EQ(sent.back().bytes, "\nwh Ann Been out for 0 hours and 0 minutes.\n");
  }
}

// Each row leaves the player where the row's situation put them, however locked the screen is.
TEST_F(ScreenLock, NothingButAConnectedSwitchedOnPresentPlayerIsSentAway) {
  const struct {
    const char* what;
    std::function<void()> situation;
    bool asks;  // whether the tick asks the system at all
  } cases[] = {
      {"the setting off", [] { settings.awayWhenLocked = 0; }, false},
      {"switched off", [] { switchOff(); }, false},
      {"disconnected", [] { message(QM_DISCONNECTED); }, false},
      {"no working description", [] { awayState.descWorking.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.situation();
    sent.clear();
    shown.clear();
    screen = ScreenState::Locked;
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_FALSE(awayState.away);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(asked, c.asks);
  }
}

// The delay of 0 keeps only idling from sending the player away: the period the lock began counts
// its minutes on, in the description and in a whisper alike.
TEST_F(ScreenLock, AnIdleDelayOfZeroStillLetsTheLockSendThePlayerAwayAndRefresh) {
  settings.awayDelay = 0;
  screen = ScreenState::SaverRunning;
  tick();
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{AWAY_LINE});
  for (int i = 0; i < 3660; ++i) tick();
  ASSERT_EQ(sent.size(), 62u) << "the first line and one a minute";
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox. [AFF 1h,1m]\n");
  std::string name = "Ann";
  message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(name.data()));
  EXPECT_EQ(sent.back().bytes, "\nwh Ann Been out for 1 hours and 1 minutes.\n");
}

TEST_F(ScreenLock, WhileAwayTheLockChangesNothingAndOnlyAKeyPressComesBack) {
  message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>("@afk"));
  ASSERT_TRUE(awayState.away);
  screen = ScreenState::Locked;
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE}) << "no second entry";
  EXPECT_EQ(sentBytes(), (std::vector<std::string>{AWAY_LINE, "\ndesc A tall fox. [AFF 0h,1m]\n"}));
  // Unlocked: still away, the refresh goes on.
  screen = ScreenState::InUse;
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(sent.size(), 3u);
  message(WM_KEYDOWN, 'a');
  EXPECT_FALSE(awayState.away);
  EXPECT_EQ(shown.back(), EXIT_NOTICE);
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox.\n");
  // Back and the screen in use: the idle delay alone counts again.
  for (int i = 0; i < 219; ++i) tick();
  EXPECT_FALSE(awayState.away);
}

TEST_F(ScreenLock, AKeyPressWhileTheScreenStaysLockedIsGoneAgainOnTheNextTick) {
  screen = ScreenState::Locked;
  tick();
  message(WM_KEYDOWN, 'a');
  ASSERT_FALSE(awayState.away);
  tick();
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(shown, (std::vector<std::string>{ENTER_NOTICE, EXIT_NOTICE, ENTER_NOTICE}));
}

}  // namespace
