// The player's own description comes back through the real Dozlet.dll whatever ends an away
// period: a key press or a switch while the connection is down, the proxy switching the module on,
// the proxy closing while away. The stand-in's game server keeps what the character shows and
// reports it on every connection, before or after QM_CONNECTED.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <random>
#include <string>
#include <vector>

#include "proxy.h"
#include "server.h"

namespace {

using standin::DescReport;
using standin::EventKind;
using standin::GameServer;
using standin::LoadOptions;
using standin::StandinProxy;
using Lines = std::vector<std::string>;

const std::string OWN = "A grey wolf.";
const std::string AWAY = OWN + " [AFF 0h,0m]";
constexpr char RESTORE[] = "\ndesc A grey wolf.\n";
constexpr char EXIT[] = "\n(<>Dozlet: Exiting Away Mode...\n";

struct Row {
  const char* name;
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
  DescReport report;
};

std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

size_t count(const std::string& text, const std::string& piece) {
  size_t found = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++found;
  }
  return found;
}

class Restore : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    server.setReport(GetParam().report);
    proxy.load();
    server.connect();
    server.playerSets(OWN);
  }
  void TearDown() override {
    EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
    EXPECT_EQ(server.description(), OWN) << "the character ends with the player's own text";
    for (const std::string& line : proxy.serverLines()) {
      EXPECT_LE(count(line, "[AFF "), 1u) << "no suffix on a suffix: " << line;
    }
  }

  void goAway() {
    proxy.wait(220);
    ASSERT_EQ(server.description(), AWAY);
  }
  // Lines sent since `mark` that set a description.
  Lines descLines(size_t mark) const {
    Lines lines;
    for (const std::string& line : proxy.serverLines(mark)) {
      if (line.rfind("\ndesc ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // A restore owed across a drop waits for the connection's report: the character may be another
  // one. The report of its away text brings it, once, whether before or after the connection
  // message.
  Lines restoredOnConnection() const { return {RESTORE}; }
  // One more away period and its end, to show what the module has kept for the player's own.
  void anotherAwayPeriod() {
    goAway();
    proxy.key();
    EXPECT_EQ(server.description(), OWN);
  }

  StandinProxy proxy;
  GameServer server{proxy};
};

TEST_P(Restore, KeyPressWhileDisconnectedRestoresOnTheNextConnection) {
  goAway();
  server.disconnect();
  size_t mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT});
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  mark = proxy.mark();
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), restoredOnConnection()) << "at once";
  EXPECT_EQ(server.description(), OWN);
  anotherAwayPeriod();
}

TEST_P(Restore, SwitchedOffWhileDisconnectedRestoresOnTheNextConnection) {
  goAway();
  server.disconnect();
  proxy.activate(0);
  const size_t mark = proxy.mark();
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), restoredOnConnection());
  proxy.activate(1);
  anotherAwayPeriod();
}

TEST_P(Restore, SwitchedOnWhileAwayRestoresAtOnceOrOnTheNextConnection) {
  goAway();
  size_t mark = proxy.mark();
  proxy.activate(1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{RESTORE});
  EXPECT_EQ(proxy.clientTexts(mark), Lines{}) << "no notice";
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u) << "no longer away";

  goAway();
  server.disconnect();
  proxy.activate(1);
  mark = proxy.mark();
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), restoredOnConnection());
  anotherAwayPeriod();
}

TEST_P(Restore, ANewAwayPeriodTakesOverThePendingRestore) {
  goAway();
  server.disconnect();
  proxy.key();
  proxy.line("@afk <desc> gone fishing");
  const size_t mark = proxy.mark();
  server.connect();
  EXPECT_EQ(descLines(mark), Lines{}) << "still away";
  proxy.key();
  EXPECT_EQ(descLines(mark), Lines{RESTORE});
}

TEST_P(Restore, ProxyClosedWhileAwayGivesTheDescriptionBackAfterTheRestart) {
  goAway();
  server.restart(LoadOptions{});
  EXPECT_EQ(server.description(), AWAY) << "the server keeps what the old module left";
  const size_t mark = proxy.mark();
  server.connect();
  EXPECT_EQ(descLines(mark), Lines{RESTORE});
  EXPECT_EQ(server.description(), OWN);
  goAway();  // the player's own text, wrapped once
  proxy.key();
  EXPECT_EQ(server.description(), OWN);
}

TEST_P(Restore, TwoRestartsWhileAwayUnderATemplateOfTheFile) {
  // 220 seconds, the description template "(away) <desc> for <mins>m", no whisper, switched on.
  LoadOptions options;
  options.settings = std::string("\xDC\0\0\0\x19\0\0\0\0\0\0\0(away) <desc> for <mins>m\x01", 38);
  server.restart(options);
  server.connect();
  proxy.wait(220);
  EXPECT_EQ(server.description(), "(away) " + OWN + " for 0m");
  server.restart(LoadOptions{});
  server.connect();
  proxy.wait(220);
  server.restart(LoadOptions{});
  server.connect();
  EXPECT_EQ(server.description(), OWN);
  proxy.wait(220);
  EXPECT_EQ(server.description(), "(away) " + OWN + " for 0m") << "wrapped once";
  proxy.key();
}

// An away text with nothing of the player's in it is the same for every character: after a
// reconnect it tells nobody apart, so nothing is given back over it and the description stays in
// its journal, for a later start. The player sets it again by hand.
TEST_P(Restore, AnAwayTextWithNothingOfThePlayersGetsNothingBackAfterAReconnect) {
  proxy.line("@afk Out fishing");
  server.disconnect();
  proxy.key();
  const size_t mark = proxy.mark();
  server.connect();
  proxy.playerDesc("Out fishing");  // reported once more
  EXPECT_EQ(descLines(mark), Lines{});
  EXPECT_EQ(server.description(), "Out fishing");
  server.playerSets(OWN);
  anotherAwayPeriod();
}

// Random sequences through the real DLL under the default template, whose away texts a fresh
// module knows: keys, ticks, "@afk", switching, lost connections with either report order,
// restarts, new descriptions. Whenever the player is back and connected, after the report that
// comes with a connection, the server shows the player's own text. (Template changes through the
// dialog or the file run in the native property test, which counts far more sequences.)
TEST(RestoreProperty, TheServerShowsThePlayersOwnDescriptionWheneverThePlayerIsBack) {
  constexpr int SEQUENCES = 200, STEPS = 40;
  const char* const descriptions[] = {"A grey wolf.", "A tall fox in a red scarf.",
                                      "Founder of the [AFF guild]"};
  std::mt19937 rng(8);
  uint64_t ticks = 0;
  for (int sequence = 0; sequence < SEQUENCES; ++sequence) {
    StandinProxy proxy;
    GameServer server(proxy);
    proxy.load();
    server.connect();
    std::string own = descriptions[0];
    server.playerSets(own);
    bool away = false;
    std::vector<std::string> steps;
    for (int step = 0; step < STEPS; ++step) {
      const size_t mark = proxy.mark();
      switch (rng() % 9) {
        case 0:
          steps.push_back("key");
          proxy.key();
          break;
        case 1: {
          const int seconds = 1 + static_cast<int>(rng() % 240);
          steps.push_back("wait " + std::to_string(seconds));
          proxy.wait(seconds);
          break;
        }
        case 2:
          steps.push_back("@afk");
          proxy.line("@afk");
          break;
        case 3:
        case 4: {
          const bool on = rng() % 2 == 0;
          steps.push_back(on ? "activate 1" : "activate 0");
          proxy.activate(on ? 1 : 0);
          away = false;
          break;
        }
        case 5:
          if (server.connected()) {
            steps.push_back("disconnect");
            server.disconnect();
          } else {
            const bool first = rng() % 2 == 0;
            steps.push_back(first ? "connect, description first" : "connect, description after");
            server.setReport(first ? DescReport::BeforeConnected : DescReport::AfterConnected);
            server.connect();
          }
          break;
        case 6:
          steps.push_back("restart");
          server.restart(LoadOptions{});
          away = false;
          break;
        case 7:
          if (!server.connected()) break;
          if (away) proxy.key();
          own = descriptions[rng() % std::size(descriptions)];
          steps.push_back("player sets " + own);
          server.playerSets(own);
          break;
        default:
          steps.push_back("activity");
          proxy.activity();
          break;
      }
      // The notice that the description is left alone comes right after an entry notice.
      for (const std::string& text : proxy.clientTexts(mark)) {
        if (text.find("Dozlet does not know it yet") != std::string::npos) continue;
        away = text == "\n(<>Dozlet: Entering Away Mode...\n";
      }
      if (server.connected() && !away) {
        ASSERT_EQ(server.description(), own)
            << "sequence " << sequence << ": " << ::testing::PrintToString(steps);
      }
    }
    EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
    ticks += proxy.ticks().delivered;
  }
  std::printf("%d sequences of %d steps through the DLL, %llu timer ticks\n", SEQUENCES, STEPS,
              static_cast<unsigned long long>(ticks));
}

// The settings file with a description template of its own: 220 seconds, no whisper, switched on.
std::string settingsWith(const std::string& templ) {
  std::string file("\xDC\0\0\0", 4);
  const uint32_t length = static_cast<uint32_t>(templ.size());
  for (int i = 0; i < 4; ++i) file += static_cast<char>(length >> (8 * i));
  file += std::string(4, '\0') + templ + '\x01';
  return file;
}

std::vector<std::string> journalFiles(const StandinProxy& proxy) {
  std::vector<std::string> found;
  for (const std::string& name : proxy.folderFiles()) {
    if (name.rfind("restore-", 0) == 0) found.push_back(name);
  }
  return found;
}

// Nobody was ever away: whatever the template, the description the server reports is the
// player's own, whole, and nothing goes to the server until an away period ends.
TEST(Journal, APresentPlayersDescriptionIsNeverChanged) {
  const struct {
    const char* templ;
    const char* desc;
  } rows[] = {{"<desc>.", "A grey wolf."},
              {"<desc>!", "Hello there!!"},
              {"<desc> <mins>", "Born in 1942"},
              {"Away: <desc>", "Away: from home, a wandering fox"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.templ);
    StandinProxy proxy;
    GameServer server(proxy);
    server.setReport(DescReport::AfterConnected);
    LoadOptions options;
    options.settings = settingsWith(row.templ);
    proxy.load(options);
    server.connect();
    server.playerSets(row.desc);
    server.disconnect();
    server.connect();  // reported once more
    EXPECT_EQ(proxy.serverLines(), Lines{});
    proxy.line("@afk");
    proxy.key();
    EXPECT_EQ(proxy.serverLines().back(), std::string("\ndesc ") + row.desc + "\n");
    EXPECT_EQ(server.description(), row.desc);
    EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
  }
}

// The proxy closed while away, under the settings' template, an "@afk" text with or without the
// description, or a template saved while away: the fresh module gives the description back.
TEST(Journal, EveryRestartWhileAwayGivesTheDescriptionBack) {
  const struct {
    const char* name;
    const char* afk;  // null: the idle delay
    const char* shows;
  } rows[] = {{"idle", nullptr, "Kit the fox. [AFF 0h,0m]"},
              {"afk_text_with_desc", "@afk <desc> (eating)|brb", "Kit the fox. (eating)"},
              {"afk_text_without_desc", "@afk Gone to dinner", "Gone to dinner"},
              {"template_saved_while_away", nullptr, "Kit the fox. [AFF 0h,0m]"}};
  for (const auto& row : rows) {
    for (DescReport report : {DescReport::BeforeConnected, DescReport::AfterConnected}) {
      SCOPED_TRACE(row.name);
      StandinProxy proxy;
      GameServer server(proxy);
      server.setReport(report);
      proxy.load();
      server.connect();
      server.playerSets("Kit the fox.");
      if (row.afk != nullptr) {
        proxy.line(row.afk);
      } else {
        proxy.wait(220);
      }
      ASSERT_EQ(server.description(), row.shows);
      EXPECT_EQ(journalFiles(proxy).size(), 1u);
      LoadOptions options;
      if (std::string(row.name) == "template_saved_while_away") {
        options.settings = settingsWith("Out for <mins>m");
      }
      server.restart(options);
      const size_t mark = proxy.mark();
      server.connect();
      EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Kit the fox.\n"});
      EXPECT_EQ(server.description(), "Kit the fox.");
      EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{}) << "its restore went out";
      EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
    }
  }
}

TEST(Journal, AnotherDescriptionUnderTheSameTemplateIsThePlayersOwn) {
  StandinProxy proxy;
  GameServer server(proxy);
  proxy.load();
  server.connect();
  server.playerSets("Kit the fox.");
  proxy.wait(220);
  server.disconnect();
  proxy.shutdown();
  LoadOptions keep;
  keep.keepFolder = true;
  proxy.load(keep);
  const size_t mark = proxy.mark();
  // Meanwhile the character got a text that only looks like the journal's away text.
  proxy.playerDesc("Kat the fox. [AFF 1h,2m]");
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  proxy.line("@afk");
  proxy.key();
  EXPECT_EQ(proxy.serverLines().back(), "\ndesc Kat the fox. [AFF 1h,2m]\n") << "given back whole";
  EXPECT_EQ(journalFiles(proxy).size(), 1u) << "the earlier journal is kept for a later start";
}

// Two proxies, each with its character, one module folder: they take turns, each closed while
// away, and each started again gets its own description back and never the other's.
TEST(Journal, TwoCharactersTakingTurnsOnOneFolderEachGetTheirOwnBack) {
  StandinProxy proxy;
  GameServer ann(proxy), bo(proxy);
  ann.setReport(DescReport::AfterConnected);
  bo.setReport(DescReport::BeforeConnected);
  LoadOptions keep;
  keep.keepFolder = true;
  auto close = [&proxy](GameServer& server) {
    server.disconnect();
    proxy.shutdown();
  };
  proxy.load();
  ann.connect();
  ann.playerSets("Ann the cat.");
  proxy.line("@afk Gone to dinner");
  close(ann);

  proxy.load(keep);
  bo.connect();
  bo.playerSets("Bo the bear.");
  proxy.wait(220);
  ASSERT_EQ(bo.description(), "Bo the bear. [AFF 0h,0m]");
  close(bo);
  EXPECT_EQ(journalFiles(proxy).size(), 2u);

  proxy.load(keep);
  size_t mark = proxy.mark();
  ann.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Ann the cat.\n"});
  close(ann);
  proxy.load(keep);
  mark = proxy.mark();
  bo.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Bo the bear.\n"});
  EXPECT_EQ(ann.description(), "Ann the cat.");
  EXPECT_EQ(bo.description(), "Bo the bear.");
  EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{});
  EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
}

// A journal whose lock is held belongs to a proxy that is still running: its description is
// never sent, even for a report of its very away text. Once that proxy has closed, it is an
// earlier run's like any other.
TEST(Journal, ARunningInstancesJournalIsNeverRead) {
  StandinProxy proxy;
  GameServer server(proxy);
  server.setReport(DescReport::AfterConnected);
  proxy.load();
  server.connect();
  server.playerSets("Ann the cat.");
  proxy.line("@afk Gone to dinner");
  server.disconnect();
  proxy.shutdown();
  const std::vector<std::string> journals = journalFiles(proxy);
  ASSERT_EQ(journals.size(), 1u);
  const std::string lock = proxy.folder() + journals[0].substr(0, journals[0].find('.')) + ".lock";
  const HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  LoadOptions keep;
  keep.keepFolder = true;
  proxy.load(keep);
  size_t mark = proxy.mark();
  server.connect();  // another character showing the same away text
  proxy.line("@afk");
  proxy.key();
  const Lines ownTextBack = {"\ndesc Gone to dinner [AFF 0h,0m]\n", "\ndesc Gone to dinner\n"};
  EXPECT_EQ(proxy.serverLines(mark), ownTextBack) << "the text is taken for this player's own";
  server.disconnect();
  proxy.shutdown();
  EXPECT_EQ(journalFiles(proxy), journals) << "and the journal is left alone";

  CloseHandle(held);
  proxy.load(keep);
  mark = proxy.mark();
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Ann the cat.\n"});
}

// One player with two characters on one proxy: the server drops the idle player, who logs in as
// the other one. Each case both ways round, with the report before or after the connection
// message, the first character away still or back while the connection was down, and played
// again in the same run or after a restart.
TEST(Characters, TheSecondNeverGetsTheFirstsDescriptionAndTheFirstGetsItsOwnBack) {
  const char* const pairs[2][2] = {{"A grey wolf.", "A small red fox."},
                                   {"A small red fox.", "A grey wolf."}};
  for (const auto& pair : pairs) {
    for (const DescReport report : {DescReport::BeforeConnected, DescReport::AfterConnected}) {
      for (const bool keyWhileDown : {false, true}) {
        for (const bool restart : {false, true}) {
          const std::string first = pair[0], second = pair[1];
          SCOPED_TRACE(first + " then " + second +
                       (report == DescReport::BeforeConnected ? ", report first" : "") +
                       (keyWhileDown ? ", key while down" : "") + (restart ? ", restart" : ""));
          StandinProxy proxy;
          GameServer server(proxy);
          server.setReport(report);
          server.logIn("first", first);
          proxy.load();
          server.connect();
          proxy.wait(220);
          const std::string firstAway = first + " [AFF 0h,0m]";
          ASSERT_EQ(server.description(), firstAway);
          server.disconnect();
          if (keyWhileDown) proxy.key();
          size_t mark = proxy.mark();
          server.logIn("second", second);
          server.connect();
          proxy.wait(60);
          proxy.key();
          for (const std::string& line : proxy.serverLines(mark)) {
            EXPECT_EQ(line.find(first), std::string::npos) << "the first one's text on the second";
          }
          EXPECT_EQ(server.description(), second);
          EXPECT_EQ(server.descriptionOf("first"), firstAway) << "left as it was";
          EXPECT_EQ(journalFiles(proxy).size(), 1u) << "kept for the first character";
          server.disconnect();
          if (restart) server.restart(LoadOptions{});
          mark = proxy.mark();
          server.logIn("first", std::nullopt);
          server.connect();
          EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc " + first + "\n"});
          EXPECT_EQ(server.description(), first);
          EXPECT_EQ(server.descriptionOf("second"), second);
          EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{});
          EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
        }
      }
    }
  }
}

// A description changed elsewhere while away (another client, the game's page): the away period
// goes on with it, and it is the one given back.
TEST(Characters, ADescriptionChangedElsewhereWhileAwayIsTheOneGivenBack) {
  StandinProxy proxy;
  GameServer server(proxy);
  server.setReport(DescReport::AfterConnected);
  proxy.load();
  server.connect();
  server.playerSets("A grey wolf.");
  proxy.line("@afk <desc> (eating)");
  server.playerSets("A grey wolf in a hat.");
  const size_t mark = proxy.mark();
  proxy.wait(60);
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark),
            (Lines{"\ndesc A grey wolf in a hat. (eating)\n", "\ndesc A grey wolf in a hat.\n"}));
  EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{});
}

// A reconnection that the proxy reports nothing about: nothing goes out over a description the
// module does not know, and the restore owed stays in its journal.
TEST(Characters, AReconnectionWithNoReportSendsNothing) {
  StandinProxy proxy;
  GameServer server(proxy);
  proxy.load();
  server.connect();
  server.playerSets("A grey wolf.");
  proxy.wait(220);
  server.disconnect();
  const size_t mark = proxy.mark();
  server.connect();  // the stand-in reports nothing unless told
  proxy.wait(130);
  proxy.key();
  proxy.line("@afk");
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  EXPECT_EQ(server.description(), "A grey wolf. [AFF 0h,0m]");
  proxy.shutdown();
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  EXPECT_EQ(journalFiles(proxy).size(), 1u) << "the restore stays in its journal";
}

// An away text that does not hold the owed description is the same for any character: after a
// reconnection nothing is given back over it, and its journal is left for the next start, which
// gives it back as always.
TEST(Characters, ASharedAwayTextGetsNothingBackUntilTheNextStart) {
  StandinProxy proxy;
  GameServer server(proxy);
  server.setReport(DescReport::AfterConnected);
  proxy.load();
  server.connect();
  server.playerSets("A grey wolf.");
  proxy.line("@afk Gone to dinner");
  server.disconnect();
  proxy.key();
  size_t mark = proxy.mark();
  server.logIn("other", "Gone to dinner");  // or the same character: nothing tells them apart
  server.connect();
  proxy.wait(130);
  EXPECT_EQ(proxy.serverLines(mark), Lines{});
  EXPECT_EQ(journalFiles(proxy).size(), 1u);
  server.disconnect();
  server.logIn("", std::nullopt);
  server.restart(LoadOptions{});
  mark = proxy.mark();
  server.connect();
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc A grey wolf.\n"});
  EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Restore,
    ::testing::Values(Row{"description_before_connection", DescReport::BeforeConnected},
                      Row{"description_after_connection", DescReport::AfterConnected}),
    rowName);

}  // namespace
