// The away engine through the real Dozlet.dll in the stand-in proxy: idle timer, away mode,
// refresh, "@afk", whisper replies and their interplay with switching on and off, and a furre that
// answers every reply by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy.h"
#include "server.h"

namespace {

using standin::EventKind;
using standin::StandinProxy;
using Lines = std::vector<std::string>;

constexpr char ENTER[] = "\n(<>Dozlet: Entering Away Mode...\n";
constexpr char EXIT[] = "\n(<>Dozlet: Exiting Away Mode...\n";
constexpr char UNKNOWN[] =
    "\n(<>Dozlet: Your description is left as it is: Dozlet does not know it yet.\n";

class Engine : public ::testing::Test {
 protected:
  // The module as a player has it after a fresh install: defaults, switched on by the proxy,
  // connected, with a description captured.
  void SetUp() override {
    proxy.load();
    proxy.connect();
    proxy.playerDesc("Wearing a blue cloak.");
  }
  void TearDown() override { EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{}); }

  void goAway() {
    proxy.wait(220);
    ASSERT_EQ(proxy.clientTexts(), Lines{ENTER});
  }

  StandinProxy proxy;
};

TEST_F(Engine, IdleToAwayToRefreshToKeyPress) {
  size_t mark = proxy.mark();
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,0m]\n"});
  for (const standin::Event& e : proxy.since(mark, EventKind::SendToServer)) {
    EXPECT_EQ(e.moduleId, 7u);
    EXPECT_EQ(e.count, e.text.size());
    EXPECT_EQ(e.last, 0u);
  }

  mark = proxy.mark();
  proxy.wait(59);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,1m]\n"});

  mark = proxy.mark();
  proxy.advance(3600);  // a refresh an hour later counts the hour
  proxy.wait(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 1h,1m]\n"});

  mark = proxy.mark();
  EXPECT_EQ(proxy.key(), 0);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT});
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u) << "the idle delay starts again at the key press";
}

TEST_F(Engine, TimerTicksAreConsumedOnlyWhileConnected) {
  proxy.wait(3);
  EXPECT_EQ(proxy.ticks().handled, 3u);
  proxy.disconnect();
  proxy.wait(3);
  EXPECT_EQ(proxy.ticks().handled, 3u);
  EXPECT_EQ(proxy.ticks().delivered, 6u);
}

TEST_F(Engine, WhisperWhilePresentAndWhileAway) {
  size_t mark = proxy.mark();
  standin::TextResult r = proxy.whisper("Sky|Dancer");
  EXPECT_EQ(r.handled, 0);
  EXPECT_EQ(r.buffer, "Sky Dancer") << "left in its typed form";
  EXPECT_EQ(proxy.serverLines(mark), Lines{});

  goAway();
  proxy.wait(300);
  mark = proxy.mark();
  r = proxy.whisper("Sky|Dancer");
  EXPECT_EQ(r.handled, 0);
  EXPECT_EQ(r.buffer, "Sky|Dancer");
  EXPECT_EQ(proxy.serverLines(mark),
            Lines{"\nwh Sky|Dancer Been out for 0 hours and 5 minutes.\n"});
}

TEST_F(Engine, DisconnectionWhileAwayKeepsAwayUntilTheKeyPress) {
  goAway();
  proxy.disconnect();
  proxy.wait(120);
  size_t mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT});
  EXPECT_EQ(proxy.serverLines(mark), Lines{}) << "nothing is sent while disconnected";
  proxy.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{}) << "the next connection may be another character's";
  proxy.playerDesc("Wearing a blue cloak. [AFF 0h,0m]");  // this one's away text
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"})
      << "the restore goes out with the connection's report";
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u);
}

TEST_F(Engine, ActivateOnWhileAwayRestoresWithoutNotice) {
  goAway();
  size_t mark = proxy.mark();
  proxy.activate(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u) << "no longer away: the key restores nothing";
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
}

TEST_F(Engine, ActivateOnAgainTakesTheSecondCallsTime) {
  proxy.wait(100);
  proxy.activate(1);
  size_t mark = proxy.mark();
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  EXPECT_EQ(proxy.runningTimers().size(), 1u);
}

TEST_F(Engine, ActivateOffAndShutdownWhileAwayRestoreExactlyOnce) {
  goAway();
  size_t mark = proxy.mark();
  proxy.activate(0);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  EXPECT_FALSE(proxy.timerRunning(3875));

  proxy.activate(1);
  proxy.wait(220);
  mark = proxy.mark();
  proxy.shutdown();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  proxy.key();
  proxy.wait(300);
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u) << "released: nothing more goes out";
}

TEST_F(Engine, AfkWithTextsForOneAwayPeriod) {
  size_t mark = proxy.mark();
  standin::TextResult r =
      proxy.line("@afk <desc> Gone fishing.|Fishing, back at <hour>h, <furre>!");
  EXPECT_EQ(r.handled, 1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. Gone fishing.\n"});
  mark = proxy.mark();
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\nwh Ann Fishing, back at 0h, Ann!\n"});
  proxy.key();
  mark = proxy.mark();
  proxy.line("@afk");
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark), (Lines{"\ndesc Wearing a blue cloak. [AFF 0h,0m]\n",
                                            "\nwh Ann Been out for 0 hours and 0 minutes.\n"}));
}

TEST_F(Engine, LinesAndActivityCountUntilAway) {
  proxy.wait(200);
  EXPECT_EQ(proxy.line("hello").handled, 0);
  EXPECT_EQ(proxy.line("@AFK").handled, 0);
  proxy.wait(200);
  proxy.activity();
  size_t mark = proxy.mark();
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
}

TEST_F(Engine, NewModuleIdIsUsedForLaterLines) {
  proxy.newModuleId(31);
  proxy.line("@afk");
  const std::vector<standin::Event> sent = proxy.since(0, EventKind::SendToServer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].moduleId, 31u);
}

TEST_F(Engine, NoLineCarriesASecondCommand) {
  proxy.playerDesc("two\nlines\r");
  proxy.line("@afk <desc>\n|hi\r<furre>");
  proxy.whisper("Ann");
  proxy.whisper("Evil\ndesc pwned");
  proxy.key();
  const Lines lines = proxy.serverLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.front(), '\n');
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find_first_of("\r\n", 1), line.size() - 1);
  }
}

// The files of the module's folder other than data.ini: the restore journals.
Lines journalFiles(const StandinProxy& proxy) {
  Lines files;
  for (const std::string& name : proxy.folderFiles()) {
    if (name != "data.ini") files.push_back(name);
  }
  return files;
}

// Loaded with the defaults, switched on and connected, and the proxy has reported no description.
class Unreported : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{}); }
  void start() {
    proxy.load();
    proxy.connect();
  }

  struct Way {
    const char* what;
    void (*start)(StandinProxy&);
    const char* reply;     // to a whisper two minutes into the period
    const char* awayLine;  // a minute after entering, once the description is reported
  };
  static std::vector<Way> ways() {
    return {
        {"idle", [](StandinProxy& p) { p.wait(220); },
         "\nwh Ann Been out for 0 hours and 2 minutes.\n",
         "\ndesc Wearing a blue cloak. [AFF 0h,1m]\n"},
        {"@afk", [](StandinProxy& p) { p.line("@afk"); },
         "\nwh Ann Been out for 0 hours and 2 minutes.\n",
         "\ndesc Wearing a blue cloak. [AFF 0h,1m]\n"},
        {"@afk with texts without <desc>",
         [](StandinProxy& p) { p.line("@afk Gone to dinner|Out at <min>m"); },
         "\nwh Ann Out at 2m\n", "\ndesc Gone to dinner\n"},
        {"@afk with texts with <desc>",
         [](StandinProxy& p) { p.line("@afk <desc> gone fishing|<desc>, out"); },
         "\nwh Ann , out\n", "\ndesc Wearing a blue cloak. gone fishing\n"},
    };
  }

  StandinProxy proxy;
};

TEST_F(Unreported, NoAwayPeriodBeforeAnyReportSendsADescriptionLine) {
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.what);
    start();
    size_t mark = proxy.mark();
    way.start(proxy);
    EXPECT_EQ(proxy.clientTexts(mark), (Lines{ENTER, UNKNOWN}));
    proxy.wait(130);
    proxy.whisper("Ann");
    EXPECT_EQ(proxy.serverLines(mark), Lines{way.reply}) << "no away line, no refresh";
    EXPECT_EQ(journalFiles(proxy), Lines{});
    mark = proxy.mark();
    proxy.key();
    EXPECT_EQ(proxy.clientTexts(mark),
              (Lines{EXIT, "\n(<>Dozlet: 1 whisper while you were away: Ann.\n"}));
    EXPECT_EQ(proxy.serverLines(mark), Lines{}) << "no restore";
  }
}

TEST_F(Unreported, AReportInTheMiddleOfThePeriodBringsTheAwayTextAndTheRestore) {
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.what);
    start();
    size_t mark = proxy.mark();
    way.start(proxy);
    proxy.wait(30);
    proxy.playerDesc("Wearing a blue cloak.");
    EXPECT_EQ(proxy.serverLines(mark), Lines{});
    proxy.wait(30);
    EXPECT_EQ(proxy.serverLines(mark), Lines{way.awayLine}) << "the next refresh";
    EXPECT_EQ(journalFiles(proxy).size(), 1u);
    mark = proxy.mark();
    proxy.key();
    EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
    EXPECT_EQ(journalFiles(proxy), Lines{});
  }
}

// Known once, the description stays known through switching the module off and on; a dropped
// connection waits for the report that comes with the next one.
TEST_F(Unreported, AReportStaysKnownAcrossAReconnectionAndSwitchingOffAndOn) {
  proxy.playerDesc("Wearing a blue cloak.");
  proxy.disconnect();
  proxy.connect();
  proxy.playerDesc("Wearing a blue cloak.");
  proxy.activate(0);
  proxy.activate(1);
  size_t mark = proxy.mark();
  proxy.line("@afk");
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark), (Lines{"\ndesc Wearing a blue cloak. [AFF 0h,0m]\n",
                                            "\ndesc Wearing a blue cloak.\n"}));
}

// With the delay at 0 idling never sends the player away, but "@afk" does, and its description
// counts the minutes as a whisper does, an hour on.
TEST_F(Engine, DelayZeroStillRefreshesAnAfkPeriodEveryMinute) {
  std::string file = StandinProxy::defaultSettings();
  file.replace(0, 4, std::string(4, '\0'));
  standin::LoadOptions options;
  options.settings = file;
  proxy.load(options);
  proxy.connect();
  proxy.playerDesc("Wearing a blue cloak.");
  size_t mark = proxy.mark();
  proxy.wait(3600);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{}) << "never away by idling";
  proxy.line("@afk");
  proxy.wait(3660);
  const Lines lines = proxy.serverLines(mark);
  ASSERT_EQ(lines.size(), 62u) << "the first line and one a minute";
  EXPECT_EQ(lines[1], "\ndesc Wearing a blue cloak. [AFF 0h,1m]\n");
  EXPECT_EQ(lines.back(), "\ndesc Wearing a blue cloak. [AFF 1h,1m]\n");
  mark = proxy.mark();
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\nwh Ann Been out for 1 hours and 1 minutes.\n"});
}

// --- The clock set back, and the machine asleep ---

// The player typed 100 s ago when the clock goes back: the delay counts those seconds and the
// ones after, less the second in which the clock went back, whatever the step.
TEST_F(Engine, AClockSetBackWhilePresentNeverSendsThePlayerAway) {
  for (const int64_t back : {3, 3600, 366 * 24 * 3600}) {
    SCOPED_TRACE(testing::Message() << "set back by " << back << " s");
    proxy.load();
    proxy.connect();
    proxy.playerDesc("Wearing a blue cloak.");
    size_t mark = proxy.mark();
    proxy.activity();
    proxy.wait(100);
    proxy.setClock(proxy.now() - back);
    proxy.wait(120);
    EXPECT_EQ(proxy.clientTexts(mark), Lines{});
    EXPECT_EQ(proxy.serverLines(mark), Lines{});
    proxy.wait(1);
    EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
    EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,0m]\n"});
  }
}

// Away 30 s when the clock goes back an hour: the description and the whispers go on counting
// from where they were, and the refresh comes a minute after the line before.
TEST_F(Engine, AClockSetBackWhileAwayLeavesTheTextsWhereTheyWere) {
  goAway();
  proxy.wait(30);
  proxy.setClock(proxy.now() - 3600);
  size_t mark = proxy.mark();
  proxy.wait(30);
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\nwh Ann Been out for 0 hours and 0 minutes.\n"});
  mark = proxy.mark();
  proxy.wait(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,1m]\n"});
  mark = proxy.mark();
  proxy.wait(3600);
  const Lines lines = proxy.serverLines(mark);
  ASSERT_EQ(lines.size(), 60u) << "one a minute";
  EXPECT_EQ(lines.back(), "\ndesc Wearing a blue cloak. [AFF 1h,1m]\n");
  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak.\n"});
}

// A machine asleep 8 hours, the proxy running: waking is not idle time, and the delay counts the
// 100 s before the sleep and the seconds awake after it (the tick that ends the sleep counts none).
TEST_F(Engine, AMachineAsleepWhileThePlayerIsPresentDoesNotSendThemAway) {
  size_t mark = proxy.mark();
  proxy.activity();
  proxy.wait(100);
  proxy.advance(8 * 3600);
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{}) << "not away at the resume";
  proxy.wait(119);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,0m]\n"});

  // Back, and asleep again with the connection gone meanwhile: the same.
  proxy.key();
  proxy.disconnect();
  proxy.wait(100);
  proxy.advance(8 * 3600);
  proxy.wait(1);
  proxy.connect();
  proxy.playerDesc("Wearing a blue cloak.");
  mark = proxy.mark();
  proxy.wait(119);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
}

// Asleep 8 hours while away: the period counts the sleep, and its refresh goes out at the resume.
TEST_F(Engine, AMachineAsleepWhileAwayCountsTheSleep) {
  goAway();
  proxy.wait(30);
  proxy.advance(8 * 3600);
  size_t mark = proxy.mark();
  proxy.wait(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 8h,0m]\n"});
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark).back(), "\nwh Ann Been out for 8 hours and 0 minutes.\n");
  mark = proxy.mark();
  proxy.wait(59);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.wait(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 8h,1m]\n"});
}

// A furre that answers every whisper it gets, as the game's helper bots do, at once, a second
// later and five seconds later: each automatic reply brings another whisper, and the exchange
// ends after ten replies.
class AnsweringFurre : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { load(StandinProxy::defaultSettings()); }
  void TearDown() override { EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{}); }

  void load(const std::string& settings) {
    standin::LoadOptions options;
    options.settings = settings;
    proxy.load(options);
    server.connect();
    proxy.playerDesc("Wearing a blue cloak.");
    server.answerWhispers("Helper|Bot", GetParam());
  }
  // The replies to `furre` since `mark`.
  size_t repliesTo(const std::string& furre, size_t mark) const {
    size_t count = 0;
    for (const std::string& line : proxy.serverLines(mark)) {
      if (line.starts_with("\nwh " + furre + " ")) ++count;
    }
    return count;
  }

  StandinProxy proxy;
  standin::GameServer server{proxy};
};

TEST_P(AnsweringFurre, WhileAwayTheExchangeEndsAfterTenRepliesAndAQuietMinuteStartsAnother) {
  server.wait(220);
  ASSERT_EQ(proxy.clientTexts(), Lines{ENTER});
  size_t mark = proxy.mark();
  proxy.whisper("Helper|Bot");
  for (int i = 0; i < 10; ++i) proxy.whisper("Ann");  // a person, meanwhile: ten at once get ten
  EXPECT_EQ(server.wait(300), 10u) << "the bot answered each of the ten replies";
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 10u);
  EXPECT_EQ(repliesTo("Ann", mark), 10u);

  // Quiet for far more than a minute: the bot's own whisper is answered, and the exchange ends
  // the same way.
  mark = proxy.mark();
  proxy.whisper("Helper|Bot");
  EXPECT_EQ(server.wait(300), 10u);
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 10u);

  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark),
            (Lines{EXIT,
                   "\n(<>Dozlet: 32 whispers while you were away: Helper Bot (22, 20 "
                   "answered), Ann (10).\n"}));
}

// With the list inverted and empty every furre is answered while the player is present too.
TEST_P(AnsweringFurre, WhilePresentTheExchangeWithAFurreAnsweredAlwaysEndsToo) {
  std::string inverted = StandinProxy::defaultSettings();
  inverted.back() = '\x03';  // switched on at load, the list inverted
  load(inverted);
  const size_t mark = proxy.mark();
  proxy.whisper("Helper|Bot");
  for (int i = 0; i < 30; ++i) {
    proxy.activity();  // the player is at the keyboard all the while
    server.wait(2);
  }
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 10u);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{}) << "never away";
}

// The exchange held after ten replies, then the clock set back an hour: the furre stays held
// until it has been quiet a minute, and not an hour longer.
TEST_P(AnsweringFurre, AHeldFurreStaysHeldAcrossAClockSetBack) {
  server.wait(220);
  ASSERT_EQ(proxy.clientTexts(), Lines{ENTER});
  size_t mark = proxy.mark();
  proxy.whisper("Helper|Bot");
  EXPECT_EQ(server.wait(55), 10u);
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 10u);
  proxy.setClock(proxy.now() - 3600);
  mark = proxy.mark();
  proxy.whisper("Helper|Bot");
  EXPECT_EQ(server.wait(59), 0u);
  proxy.whisper("Helper|Bot");
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 0u) << "still held";
  server.wait(61);
  proxy.whisper("Helper|Bot");
  EXPECT_EQ(server.wait(300), 10u) << "a quiet minute started a new exchange";
  EXPECT_EQ(repliesTo("Helper|Bot", mark), 10u);
}

INSTANTIATE_TEST_SUITE_P(Delays, AnsweringFurre, ::testing::Values(0u, 1u, 5u),
                         [](const auto& delay) { return std::to_string(delay.param) + "s"; });

}  // namespace

// Who whispered while away, told once on the return by key press, right after the leaving notice
// and before the description goes back.
TEST_F(Engine, TheReturnNamesWhoWhisperedRightAfterTheLeavingNotice) {
  goAway();
  for (const char* name : {"Ann", "Bo", "ann", "Kit|the|fox", "ANN"}) proxy.whisper(name);
  proxy.whisper("Late", 1);  // already consumed by another module: not counted
  size_t mark = proxy.mark();
  proxy.key();
  const std::vector<standin::Event> events = proxy.since(mark);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::ShowToClient);
  EXPECT_EQ(events[0].text, EXIT);
  EXPECT_EQ(events[1].kind, EventKind::ShowToClient);
  EXPECT_EQ(events[1].text,
            "\n(<>Dozlet: 5 whispers while you were away: Ann (3), Bo, Kit the fox.\n");
  EXPECT_EQ(events[2].kind, EventKind::SendToServer);
  EXPECT_EQ(events[2].text, "\ndesc Wearing a blue cloak.\n");

  // The next away period starts from nothing.
  proxy.whisper("Cyd");  // present: not counted
  proxy.wait(220);
  proxy.whisper("Dee");
  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark),
            (Lines{EXIT, "\n(<>Dozlet: 1 whisper while you were away: Dee.\n"}));
}

TEST_F(Engine, TheReturnSaysNothingMoreWithoutWhispersOrAfterSwitchingOff) {
  goAway();
  size_t mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT}) << "no whisper while away";

  proxy.wait(220);
  proxy.whisper("Ann");
  proxy.activate(0);
  proxy.activate(1);
  proxy.line("@afk");
  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT}) << "switching off ended the counted period";

  proxy.line("@afk");
  proxy.whisper("Bo");
  mark = proxy.mark();
  proxy.activate(0);
  proxy.key();
  proxy.shutdown();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
}

// With no whisper template nothing is answered, and the whispers are counted all the same.
TEST(EngineNoWhisper, WhispersWithoutRepliesAreCountedAllTheSame) {
  StandinProxy proxy;
  standin::LoadOptions options;
  // 220 seconds, the description template "<desc> (away)", no whisper template, switched on.
  options.settings = std::string("\xDC\0\0\0\x0D\0\0\0\0\0\0\0<desc> (away)\x01", 26);
  proxy.load(options);
  proxy.connect();
  proxy.playerDesc("Wearing a blue cloak.");
  proxy.line("@afk");
  size_t mark = proxy.mark();
  EXPECT_EQ(proxy.whisper("Bo|Rin").handled, 0);
  proxy.whisper("Bo Rin");
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark),
            (Lines{EXIT, "\n(<>Dozlet: 2 whispers while you were away: Bo Rin (2).\n"}));
  EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
}
