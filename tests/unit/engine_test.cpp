#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "away/dispatch.h"
#include "away/engine.h"
#include "away/activation.h"
#include "away/messages.h"
#include "core_fixture.h"
#include "template/expand.h"

namespace {

class Engine : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaultsAndSwitchOn();
    connect();
    playerDesc("A tall fox.");
  }
  static uint8_t message(uint32_t msg, uintptr_t wParam = 0) {
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
    return handled;
  }
  static void connect() { message(QM_CONNECTED); }
  static void playerDesc(const char* d) { message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(d)); }
  static uint8_t line(const std::string& text) {
    return message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(text.c_str()));
  }
  // One tick per virtual second, as the proxy's timer would give them.
  static void wait(uint32_t seconds) {
    for (uint32_t i = 0; i < seconds; ++i) {
      ++clock;
      message(WM_TIMER, IDLE_TIMER_ID);
    }
  }
  static void key() { message(WM_KEYDOWN, 'a'); }
  static void whisper(const char* name) {
    std::string buffer = name;
    message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(buffer.data()));
  }
};

TEST_F(Engine, IdleToAwayToRefreshToKeyPress) {
  wait(219);
  EXPECT_TRUE(sent.empty());
  wait(1);
  EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE});
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n"});
  wait(59);
  EXPECT_EQ(sent.size(), 1u);
  wait(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, "\ndesc A tall fox. [AFF 0h,1m]\n");
  playerDesc("Changed elsewhere.");  // while away: the description now
  key();
  EXPECT_EQ(shown.back(), EXIT_NOTICE);
  EXPECT_EQ(sent.back().bytes, "\ndesc Changed elsewhere.\n");
  EXPECT_FALSE(awayState.away);
  EXPECT_EQ(awayState.lastActivity, clock);
}

TEST_F(Engine, ActivityPutsOffTheDelayOnlyWhilePresent) {
  wait(200);
  message(QM_ACTIVITY);
  wait(219);
  EXPECT_TRUE(sent.empty());
  wait(1);
  EXPECT_TRUE(awayState.away);
  message(QM_ACTIVITY);
  line("hello");
  wait(60);
  EXPECT_EQ(sent.size(), 2u) << "activity while away does not hold back the refresh";
}

TEST_F(Engine, RefreshesAreNotCaughtUpAfterAGap) {
  wait(220);
  message(QM_DISCONNECTED);
  wait(600);
  EXPECT_EQ(sent.size(), 1u);
  connect();
  EXPECT_EQ(sent.size(), 1u) << "nothing before the proxy reports what the server shows";
  playerDesc("A tall fox. [AFF 0h,0m]");  // as it does with the connection
  wait(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, "\ndesc A tall fox. [AFF 0h,10m]\n");
  wait(59);
  EXPECT_EQ(sent.size(), 2u);
  wait(1);
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(Engine, IdleTimeRunsOnWhileDisconnected) {
  message(QM_DISCONNECTED);
  wait(500);
  EXPECT_FALSE(awayState.away);
  connect();
  wait(1);
  EXPECT_TRUE(awayState.away);
}

// A delay of 0 only keeps idling from sending the player away: a period that "@afk" began counts
// its minutes on, and the description and a whisper agree on them an hour later.
TEST_F(Engine, DelayZeroNeverGoesAwayByIdlingYetAnAfkPeriodRefreshes) {
  settings.awayDelay = 0;
  wait(5000);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(awayState.away);
  line("@afk");
  wait(3660);
  ASSERT_EQ(sent.size(), 62u) << "the first line and one a minute";
  EXPECT_EQ(sent[1].bytes, "\ndesc A tall fox. [AFF 0h,1m]\n");
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox. [AFF 1h,1m]\n");
  whisper("Ann");
  EXPECT_EQ(sent.back().bytes, "\nwh Ann Been out for 1 hours and 1 minutes.\n");
  key();
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox.\n");
  wait(5000);
  EXPECT_FALSE(awayState.away) << "back: idling still never sends the player away";
}

// The seconds before a set back stay counted and the ones after it count on, present or away;
// only the second in which the clock went back counts for nothing.
TEST_F(Engine, ClockSetBackNeitherEntersNorRefreshesEarly) {
  wait(100);
  clock -= 3600;
  wait(120);
  EXPECT_FALSE(awayState.away);
  wait(1);
  EXPECT_TRUE(awayState.away);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n"});
  clock -= 100;
  wait(60);
  EXPECT_EQ(sent.size(), 1u);
  wait(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, "\ndesc A tall fox. [AFF 0h,1m]\n");
}

TEST_F(Engine, KeyPressWhileDisconnectedLeavesWithoutSending) {
  wait(220);
  message(QM_DISCONNECTED);
  key();
  EXPECT_FALSE(awayState.away);
  EXPECT_EQ(shown.back(), EXIT_NOTICE);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Engine, ARestoreThatFindsNoConnectionGoesOutFirstOnTheNextOne) {
  struct Ending {
    const char* what;
    void (*end)();
  } endings[] = {
      {"key press", [] { key(); }},
      {"switched off", [] { switchOff(); }},
      {"switched on", [] { switchOn(); }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    SetUp();
    wait(220);
    message(QM_DISCONNECTED);
    sent.clear();
    e.end();
    EXPECT_FALSE(awayState.away);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(awayState.restorePending) << "it waits for what the next connection shows";
    playerDesc("A tall fox. [AFF 0h,3m]");  // what the server reports before the connection
    EXPECT_TRUE(awayState.restorePending) << "the same character: it goes with the connection";
    playerDesc("Something else entirely.");
    EXPECT_EQ(awayState.savedDesc.view(), "A tall fox.");
    connect();
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
    EXPECT_FALSE(awayState.restorePending);
    playerDesc("A tall fox. [AFF 0h,3m]");  // ... or after it: still ours, so it goes again
    EXPECT_EQ(sent.size(), 2u);
    playerDesc("A tall fox.");
    message(QM_DISCONNECTED);
    connect();
    EXPECT_EQ(sent.size(), 2u) << "the server shows what was given back";
    EXPECT_EQ(awayState.savedDesc.view(), "A tall fox.");
  }
}

TEST_F(Engine, ANewAwayPeriodDropsThePendingRestore) {
  wait(220);
  message(QM_DISCONNECTED);
  key();
  playerDesc("A tall fox. [AFF 0h,0m]");
  ASSERT_TRUE(awayState.restorePending);
  line("@afk");
  EXPECT_FALSE(awayState.restorePending);
  sent.clear();
  connect();
  EXPECT_TRUE(sent.empty()) << "still away: the period's own restore comes with the key press";
  key();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
}

TEST_F(Engine, ShutdownWithARestorePendingSendsNothing) {
  wait(220);
  message(QM_DISCONNECTED);
  key();
  sent.clear();
  releaseState();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(awayState.restorePending);
  EXPECT_FALSE(awayState.savedDesc.present());
  EXPECT_FALSE(awayState.shown[0].present());
}

TEST_F(Engine, SwitchingOnWhileAwayAndConnectedRestoresAtOnce) {
  line("@afk <desc> gone fishing");
  sent.clear();
  switchOn();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
  EXPECT_EQ(shown.size(), 1u) << "only the entering notice";
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
}

TEST_F(Engine, TheTemplateOfTheLastAwayPeriodIsStillKnownAfterItEnds) {
  line("@afk <desc> gone fishing");
  message(QM_DISCONNECTED);
  key();
  connect();
  sent.clear();
  playerDesc("A tall fox. gone fishing");  // the away text, reported late: given back again
  EXPECT_EQ(awayState.savedDesc.view(), "A tall fox.");
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
  line("@afk Out fishing");  // nothing of the player's in it
  key();
  sent.clear();
  playerDesc("Out fishing");
  playerDesc("A tall fox. gone fishing");  // the one before is still known
  EXPECT_EQ(awayState.savedDesc.view(), "A tall fox.") << "kept, not replaced by the away text";
  EXPECT_EQ(sent.size(), 2u);
  playerDesc("A tall fox.");
  playerDesc("A tall fox. gone fishing");  // after the server showed the description: the player's
  EXPECT_EQ(awayState.savedDesc.view(), "A tall fox. gone fishing");
  EXPECT_EQ(sent.size(), 2u);
}

// A report of the description that crossed the first away line leaves that away text known: its
// late report after the return still brings the description back.
TEST_F(Engine, AReportOfTheDescriptionWhileAwayLeavesTheAwayTextKnown) {
  line("@afk <desc> gone fishing");
  playerDesc("A tall fox.");
  key();
  sent.clear();
  playerDesc("A tall fox. gone fishing");
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
  EXPECT_EQ(awayState.savedDesc.view(), "A tall fox.");
}

// Once the server showed a text of the player's own, an away text of an earlier period is the
// player's too: one who liked it and set it gets no restore over it.
TEST_F(Engine, AnOldAwayTextIsThePlayersOnceTheServerShowedTheirOwn) {
  line("@afk Out fishing");
  key();
  playerDesc("A tall fox in a hat.");
  sent.clear();
  playerDesc("Out fishing");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(awayState.savedDesc.view(), "Out fishing");
}

// Loaded, switched on and connected, with no description reported since the load: the module does
// not know what the character shows.
class Unreported : public Engine {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaultsAndSwitchOn();
    connect();
  }
  struct Way {
    const char* what;
    void (*start)();
    const char* reply;     // to a whisper two minutes into the period
    const char* awayLine;  // a minute after entering, once the description is reported
  };
  static std::vector<Way> ways() {
    return {
        {"idle", [] { wait(220); }, "\nwh Ann Been out for 0 hours and 2 minutes.\n",
         "\ndesc A tall fox. [AFF 0h,1m]\n"},
        {"@afk", [] { line("@afk"); }, "\nwh Ann Been out for 0 hours and 2 minutes.\n",
         "\ndesc A tall fox. [AFF 0h,1m]\n"},
        {"@afk with texts without <desc>", [] { line("@afk Gone to dinner|Out at <min>m"); },
         "\nwh Ann Out at 2m\n", "\ndesc Gone to dinner\n"},
        {"@afk with texts with <desc>", [] { line("@afk <desc> gone fishing|<desc>, out"); },
         "\nwh Ann , out\n", "\ndesc A tall fox. gone fishing\n"},
        {"locked screen",
         [] {
           settings.awayWhenLocked = 1;
           ports.screenState = [] { return ScreenState::Locked; };
           wait(1);
         },
         "\nwh Ann Been out for 0 hours and 2 minutes.\n", "\ndesc A tall fox. [AFF 0h,1m]\n"},
    };
  }
};

// Nothing the module could give back is replaced: no away line, no refresh and no restore, while
// the notices, the replies and the summary go on as ever, and "<desc>" in a reply writes nothing.
TEST_F(Unreported, NoWayAwayTouchesADescriptionNeverReported) {
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.what);
    SetUp();
    way.start();
    ASSERT_TRUE(awayState.away);
    EXPECT_EQ(shown, (std::vector<std::string>{ENTER_NOTICE, DESC_UNKNOWN_NOTICE}));
    wait(130);
    EXPECT_TRUE(sent.empty()) << "no refresh";
    whisper("Ann");
    EXPECT_EQ(sentBytes(), std::vector<std::string>{way.reply});
    line("@afk");  // entered anew: told again
    EXPECT_EQ(shown, (std::vector<std::string>{ENTER_NOTICE, DESC_UNKNOWN_NOTICE, ENTER_NOTICE,
                                               DESC_UNKNOWN_NOTICE}));
    shown.clear();
    key();
    EXPECT_FALSE(awayState.away);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         EXIT_NOTICE, "\n(<>Dozlet: 1 whisper while you were away: Ann.\n"}));
    EXPECT_EQ(sent.size(), 1u) << "no restore";
    EXPECT_FALSE(awayState.restorePending);
  }
}

// The description reported in the middle of the period is known at once: the next refresh, within
// the minute, puts the away text over it, and the return gives it back.
TEST_F(Unreported, AReportWhileAwayBringsTheAwayTextAndTheRestore) {
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.what);
    SetUp();
    way.start();
    wait(30);
    playerDesc("A tall fox.");
    EXPECT_TRUE(sent.empty());
    wait(30);
    EXPECT_EQ(sentBytes(), std::vector<std::string>{way.awayLine});
    key();
    EXPECT_EQ(sentBytes(), (std::vector<std::string>{way.awayLine, "\ndesc A tall fox.\n"}));
    shown.clear();
    line("@afk");
    EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE}) << "known now: the usual notice";
  }
}

TEST_F(Unreported, AReportedDescriptionStaysKnownAcrossADropAndSwitchingOffAndOn) {
  const struct {
    const char* what;
    void (*between)();
  } cases[] = {
      {"drop and reconnection",
       [] {
         message(QM_DISCONNECTED);
         connect();
         playerDesc("A tall fox.");  // as the proxy reports it on every connection
       }},
      {"switched off and on",
       [] {
         switchOff();
         switchOn();
       }},
      {"away, dropped, back and reconnected",
       [] {
         line("@afk");
         message(QM_DISCONNECTED);
         key();
         connect();
         playerDesc("A tall fox. [AFF 0h,0m]");  // the away text: given back now
         sent.clear();
         shown.clear();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    playerDesc("A tall fox.");
    c.between();
    line("@afk");
    EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE});
    key();
    EXPECT_EQ(sentBytes(), (std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n",
                                                     "\ndesc A tall fox.\n"}));
  }
}

TEST_F(Engine, KeyPressWhileOffOnlyMovesTheIdleClock) {
  switchOff();
  clock += 10;
  key();
  EXPECT_EQ(awayState.lastActivity, clock);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(shown.empty());
}

TEST(AfkSplit, PartsOfTheLine) {
  struct Case {
    const char* line;
    const char* desc;
    const char* whisper;
  } cases[] = {
      {"@afk", "", ""},
      {"@afk gone fishing", "gone fishing", ""},
      {"@afk |back soon", "", "back soon"},
      {"@afk T|U|V", "T", "U|V"},
      {"@afk|U", "U", ""},
      {"@afkX", "", ""},
      {"@afkward", "ard", ""},
      {"@afk  two blanks", " two blanks", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const AfkParts parts = splitAfkCommand(c.line);
    EXPECT_EQ(parts.desc, c.desc);
    EXPECT_EQ(parts.whisper, c.whisper);
  }
  const std::string longLine = "@afk " + std::string(3000, 'd') + "|" + std::string(2500, 'w');
  const AfkParts cut = splitAfkCommand(longLine.c_str());
  EXPECT_EQ(cut.desc.size(), 2047u);
  EXPECT_EQ(cut.whisper.size(), 2047u);
}

TEST_F(Engine, AfkTextsLastOneAwayPeriod) {
  EXPECT_EQ(line("@afk <desc>, fishing <min>m|gone fishing, <furre>"), 1);
  EXPECT_EQ(shown, std::vector<std::string>{ENTER_NOTICE});
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox., fishing 0m\n"});
  EXPECT_EQ(awayState.whisperWorking.view(), "gone fishing, <furre>");
  key();
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
  EXPECT_EQ(awayState.whisperWorking.view(), DEFAULT_WHISPER_TEMPLATE);
}

TEST_F(Engine, AfkWithoutTextsUsesTheSettingsTemplates) {
  line("@afk custom|own whisper");
  line("@afk!");
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
  EXPECT_EQ(awayState.whisperWorking.view(), DEFAULT_WHISPER_TEMPLATE);
  settings.whisperTemplate.reset();
  line("@afk only a description");
  EXPECT_FALSE(awayState.whisperWorking.present());
}

TEST_F(Engine, AfkWhileAwayStartsTheTimesAnew) {
  wait(220);
  clock += 600;
  line("@afk");
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox. [AFF 0h,0m]\n");
  EXPECT_EQ(awayState.awayStart, clock);
  // A bare command keeps the texts of the one before it.
  line("@afk gone|back");
  line("@afk");
  EXPECT_EQ(sent.back().bytes, "\ndesc gone\n");
  EXPECT_EQ(awayState.whisperWorking.view(), "back");
}

TEST_F(Engine, AfkWithNoDescriptionAnywhereKeepsTheOneInForce) {
  settings.descTemplate.reset();
  line("@afk |just a whisper");
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
  EXPECT_EQ(sent.back().bytes, "\ndesc A tall fox. [AFF 0h,0m]\n");
}

// Cut to the buffer with its line end kept, whether or not the text needs its breaks blanked.
TEST_F(Engine, DescriptionLineIsCutToTheBuffer) {
  const std::string plain(2047, 'z'), broken = "z\r" + std::string(2045, 'z');
  for (const std::string& text : {plain, broken}) {
    line("@afk " + text);
    ASSERT_FALSE(sent.empty());
    const std::string& bytes = sent.back().bytes;
    EXPECT_EQ(bytes.size(), 2047u);
    EXPECT_EQ(bytes.substr(0, 6), "\ndesc ");
    std::string expected = text.substr(0, 2040);
    if (expected[1] == '\r') expected[1] = ' ';
    EXPECT_EQ(bytes.substr(6, 2040), expected);
    EXPECT_EQ(bytes.back(), '\n');
  }
}

// The line breaks of an away line come from the template or the saved description, each blanked
// whichever of the two holds them.
TEST_F(Engine, AwayLineBlanksTheBreaksOfEitherSource) {
  playerDesc("line one\nwh victim evil\r");
  line("@afk <desc>!");
  EXPECT_EQ(sent.back().bytes, "\ndesc line one wh victim evil !\n");
  line("@afk <desc>\r\n<desc>");
  EXPECT_EQ(sent.back().bytes, "\ndesc line one wh victim evil   line one wh victim evil \n");
}

TEST_F(Engine, NoLineCarriesASecondCommand) {
  playerDesc("line one\nwh victim evil\r");
  line("@afk <desc>\rdesc x|w\nx");
  key();
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.bytes);
    ASSERT_GE(s.bytes.size(), 2u);
    EXPECT_EQ(s.bytes.front(), '\n');
    EXPECT_EQ(s.bytes.back(), '\n');
    EXPECT_EQ(s.bytes.substr(1, s.bytes.size() - 2).find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
