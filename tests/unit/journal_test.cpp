// The restore journal: its bytes, when it is written and removed, and what a module started after
// the proxy closed does with the journals it finds.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "away/dispatch.h"
#include "away/engine.h"
#include "away/journal/journal.h"
#include "away/messages.h"
#include "core_fixture.h"
#include "journal_folder.h"

namespace {

std::vector<uint8_t> journalBytes(uint32_t at, const std::string& desc, const std::string& templ) {
  std::vector<uint8_t> bytes(journalSize(desc, templ));
  encodeJournal(at, desc, templ, bytes.data());
  return bytes;
}

TEST(JournalCodec, RoundTripAndTheExactLayout) {
  const std::vector<uint8_t> bytes = journalBytes(0x01020304, "Kit", "<desc>!");
  const std::vector<uint8_t> head = {'D', 'z', 'J', '1', 4, 3, 2, 1, 3, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(bytes.size(), 16u + 3 + 7 + 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), head);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 26), "Kit<desc>!");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 26, bytes.end()),
            (std::vector<uint8_t>{0x12, 0xEA, 0xF7, 0xBB}))
      << "FNV-1a of the 26 bytes before it";
  JournalRecord record;
  ASSERT_TRUE(decodeJournal(bytes.data(), bytes.size(), record));
  EXPECT_EQ(record.writtenAt, 0x01020304u);
  EXPECT_EQ(record.desc.view(), "Kit");
  EXPECT_EQ(record.templ.view(), "<desc>!");

  const std::vector<uint8_t> empty = journalBytes(5, "", "Gone");
  ASSERT_TRUE(decodeJournal(empty.data(), empty.size(), record));
  EXPECT_TRUE(record.desc.present()) << "an empty description is one to give back";
  EXPECT_EQ(record.desc.view(), "");
}

TEST(JournalCodec, AnythingButAWholeJournalIsNone) {
  const std::vector<uint8_t> good = journalBytes(9, "A grey wolf.", "<desc> [AFF <hour>h,<min>m]");
  JournalRecord record;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decodeJournal(good.data(), cut, record)) << "cut at " << cut;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> damaged = good;
    damaged[at] ^= 0x20;
    EXPECT_FALSE(decodeJournal(damaged.data(), damaged.size(), record)) << "byte " << at;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(decodeJournal(longer.data(), longer.size(), record));
  EXPECT_FALSE(record.templ.present()) << "left as it was";
  // Another magic with a check that fits it, as a later format would have.
  std::vector<uint8_t> later = good;
  later[3] = '2';
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i + 4 < later.size(); ++i) hash = (hash ^ later[i]) * 16777619u;
  for (int i = 0; i < 4; ++i) later[later.size() - 4 + i] = static_cast<uint8_t>(hash >> (8 * i));
  EXPECT_FALSE(decodeJournal(later.data(), later.size(), record));
  // A zero byte in a text, with a check that fits it: no writer makes one.
  std::vector<uint8_t> nul = good;
  nul[17] = 0;
  hash = 2166136261u;
  for (size_t i = 0; i + 4 < nul.size(); ++i) hash = (hash ^ nul[i]) * 16777619u;
  for (int i = 0; i < 4; ++i) nul[nul.size() - 4 + i] = static_cast<uint8_t>(hash >> (8 * i));
  EXPECT_FALSE(decodeJournal(nul.data(), nul.size(), record));
  EXPECT_EQ(journalSize("Kit", ""), 0u);
  EXPECT_EQ(journalSize("Kit", std::string(2048, 't')), 0u);
  EXPECT_EQ(journalSize("Kit", std::string(2047, 't')), 16u + 3 + 2047 + 4);
  EXPECT_EQ(journalSize(std::string(JOURNAL_SIZE_MAX - 20 - 6, 'd'), "<desc>"), JOURNAL_SIZE_MAX);
  EXPECT_EQ(journalSize(std::string("K\0t", 3), "<desc>"), 0u);
  EXPECT_EQ(journalSize(std::string(JOURNAL_SIZE_MAX, 'd'), "<desc>"), 0u);
}

class Journal : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    own = folder.start();
    loadDefaults();
    switchOn();
    connect();
  }
  void TearDown() override {
    releaseState();
    CoreTest::TearDown();
  }
  static uint8_t message(uint32_t msg, uintptr_t wParam = 0) {
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
    return handled;
  }
  static void connect() { message(QM_CONNECTED); }
  static void report(const std::string& d) {
    message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(d.c_str()));
  }
  static void line(const std::string& text) {
    message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(text.c_str()));
  }
  static void wait(uint32_t seconds) {
    for (uint32_t i = 0; i < seconds; ++i) {
      ++clock;
      message(WM_TIMER, IDLE_TIMER_ID);
    }
  }
  static void key() { message(WM_KEYDOWN, 'a'); }
  // The proxy closes with the connection already gone, and a fresh module loads in the folder.
  void restart() {
    message(QM_DISCONNECTED);
    releaseState();
    folder.close(own);
    awayState = AwayState{};
    settings = ModuleSettings{};
    own = folder.start();
    loadDefaults();
    switchOn();
    sent.clear();
  }
  JournalRecord ownJournal() {
    JournalRecord record;
    const auto file = folder.files.find(own);
    if (file != folder.files.end()) decodeJournal(file->second.data(), file->second.size(), record);
    return record;
  }

  JournalFolder folder;
  uint32_t own = 0;
};

TEST_F(Journal, WrittenWhenTheFirstAwayLineReachesTheServerAndRemovedAfterTheRestore) {
  report("Kit the fox.");
  wait(220);
  EXPECT_EQ(folder.saves, 1u);
  EXPECT_EQ(ownJournal().desc.view(), "Kit the fox.");
  EXPECT_EQ(ownJournal().templ.view(), DEFAULT_DESC_TEMPLATE);
  wait(600);
  line("@afk");
  EXPECT_EQ(folder.saves, 1u) << "neither a refresh nor the same template again";
  line("@afk <desc> (eating)|brb");
  EXPECT_EQ(folder.saves, 2u);
  EXPECT_EQ(ownJournal().templ.view(), "<desc> (eating)");
  line("@afk <desc> (eating)|brb");
  EXPECT_EQ(folder.saves, 2u);
  key();
  EXPECT_EQ(sent.back().bytes, "\ndesc Kit the fox.\n");
  EXPECT_TRUE(folder.files.empty());
  line("@afk <desc> (eating)|brb");  // a new period, the same text: a journal again
  EXPECT_EQ(folder.saves, 3u);
  EXPECT_EQ(folder.files.size(), 1u);
}

TEST_F(Journal, ADescriptionTooLongForAnyJournalGetsNoneAndNoRetries) {
  report(std::string(JOURNAL_SIZE_MAX, 'd'));
  line("@afk");
  wait(120);
  EXPECT_EQ(folder.saves, 0u);
  EXPECT_TRUE(awayState.away);
}

TEST_F(Journal, NotWrittenForALostLineNorWithoutACapturedDescription) {
  wait(220);  // nothing captured yet
  EXPECT_EQ(folder.saves, 0u);
  key();
  report("Kit the fox.");
  message(QM_DISCONNECTED);
  line("@afk");
  EXPECT_EQ(folder.saves, 0u) << "the line never reached the server";
  connect();
  report("Kit the fox.");
  wait(60);
  EXPECT_EQ(folder.saves, 1u) << "the refresh did";
}

// Nobody was ever away: a present player's text is never cut, and nothing goes to the server.
TEST_F(Journal, APresentPlayersTextIsNeverChanged) {
  struct Case {
    const char* templ;
    const char* desc;
  } cases[] = {{"<desc>.", "A grey wolf."},
               {"<desc>!", "Hello there!!"},
               {"<desc> <mins>", "Born in 1942"},
               {"Away: <desc>", "Away: from home, a wandering fox"},
               {DEFAULT_DESC_TEMPLATE, "Kit the fox. [AFF 1h,2m] [AFF 0h,0m]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    settings.descTemplate = HeapString::copyOf(c.templ);
    restart();
    connect();
    report(c.desc);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(awayState.savedDesc.view(), c.desc);
    line("@afk");
    key();
    EXPECT_EQ(sent.back().bytes, std::string("\ndesc ") + c.desc + "\n") << "given back whole";
  }
}

TEST_F(Journal, ARestartWhileAwayGivesTheDescriptionBackWhateverTheTemplate) {
  struct Case {
    const char* afk;
    const char* shows;
  } cases[] = {{"@afk", "Kit the fox. [AFF 0h,0m]"},
               {"@afk <desc> (eating)|brb", "Kit the fox. (eating)"},
               {"@afk Gone to dinner", "Gone to dinner"},
               {"@afk Away since <hour>:<min>", "Away since 0:0"}};
  for (const Case& c : cases) {
    for (bool before : {true, false}) {
      SCOPED_TRACE(std::string(c.afk) + (before ? ", reported before" : ", reported after"));
      report("Kit the fox.");
      line(c.afk);
      restart();
      if (before) report(c.shows);
      EXPECT_TRUE(sent.empty()) << "nothing before the connection";
      connect();
      if (!before) report(c.shows);
      EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Kit the fox.\n"});
      EXPECT_TRUE(folder.files.empty()) << "its restore went out";
      report("Kit the fox.");
      wait(220);
      EXPECT_EQ(sent.back().bytes, "\ndesc Kit the fox. [AFF 0h,0m]\n");
      key();
    }
  }
}

TEST_F(Journal, ATemplateChangedWhileAwayDoesNotHideTheAwayText) {
  report("Kit the fox.");
  wait(220);
  settings.descTemplate = HeapString::copyOf("Out <mins>");  // saved while away
  restart();
  connect();
  report("Kit the fox. [AFF 2h,7m]");
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Kit the fox.\n"});
}

TEST_F(Journal, OnlyTheJournalsAwayTextsAreClaimed) {
  report("Kit the fox.");
  wait(220);
  restart();
  connect();
  report("Kat the fox. [AFF 1h,2m]");  // not what this module left there
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(awayState.savedDesc.view(), "Kat the fox. [AFF 1h,2m]");
  EXPECT_EQ(folder.files.size(), 1u) << "kept for another start";
  report("Kit the fox. [AFF 0h,0m]");
  EXPECT_TRUE(sent.empty()) << "the server showed the player's own text: the journal is not ours";
}

TEST_F(Journal, AnAwayPeriodBeforeAnyReportGivesTheJournalsDescriptionBackAtItsEnd) {
  report("Kit the fox.");
  line("@afk Gone to dinner");
  restart();
  connect();
  const uint32_t saves = folder.saves;
  line("@afk");  // nothing reported yet: the server's text is left alone
  wait(60);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(folder.saves, saves) << "no journal of a line that never went out";
  EXPECT_EQ(shown.back(), DESC_UNKNOWN_NOTICE);
  report("Gone to dinner");  // what the server showed when it was connected
  EXPECT_TRUE(sent.empty()) << "away: given back at the end";
  key();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Kit the fox.\n"});
  EXPECT_TRUE(folder.files.empty());
}

TEST_F(Journal, JournalsWithDifferentDescriptionsForOneTextRestoreNone) {
  folder.files[100] = journalBytes(1, "Ann the cat.", "Gone to dinner");
  folder.files[101] = journalBytes(2, "Bo the bear.", "Gone to dinner");
  restart();
  connect();
  report("Gone to dinner");
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(awayState.savedDesc.present());
  EXPECT_EQ(folder.files.size(), 2u);
  report("Bo the bear. (eating)");  // a text of neither
  EXPECT_EQ(awayState.savedDesc.view(), "Bo the bear. (eating)");
}

TEST_F(Journal, TheNewestAreKeptAndTheOldestGoesFirst) {
  // Offered in key order: eight kept; 4 puts out the oldest, 1 (second in the list); 0 is older
  // than every one kept and goes at once.
  const uint32_t written[] = {5, 1, 9, 7, 3, 8, 2, 6, 4, 0};
  static_assert(std::size(written) == JOURNALS_KEPT + 2);
  for (uint32_t i = 0; i < std::size(written); ++i) {
    folder.files[200 + i] = journalBytes(1000 + written[i], "desc", "Gone");
  }
  restart();
  std::set<uint32_t> kept, files;
  for (uint32_t i = 0; i < journals.foundCount; ++i)
    kept.insert(journals.found[i].record.writtenAt);
  for (const auto& [key, bytes] : folder.files) files.insert(key);
  EXPECT_EQ(kept, (std::set<uint32_t>{1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
  EXPECT_EQ(files, (std::set<uint32_t>{200, 202, 203, 204, 205, 206, 207, 208}));
}

TEST_F(Journal, ARunsJournalOutlivesTheOnesItFoundWhenTheClockStoodStillOrWentBack) {
  for (const uint32_t back : {0u, 3600u}) {
    SCOPED_TRACE(back ? "the clock set back an hour" : "the clock standing still");
    folder.files.clear();
    for (uint32_t i = 0; i < JOURNALS_KEPT; ++i) {
      folder.files[400 + i] = journalBytes(clock, "Ann the cat.", "Gone " + std::to_string(i));
    }
    restart();
    ASSERT_EQ(journals.foundCount, JOURNALS_KEPT);
    clock -= back;
    connect();
    report("Kit the fox.");
    line("@afk <desc>!");
    EXPECT_EQ(ownJournal().writtenAt, clock + back + 1);
    restart();
    connect();
    report("Kit the fox.!");
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Kit the fox.\n"});
    EXPECT_EQ(folder.files.size(), JOURNALS_KEPT - 1) << "one found before it went first";
    clock += back;
  }
}

// Within a run the journal is dated by the module's time: a clock set back while the proxy runs
// leaves it as new as it is, so that a later start does not take it for the oldest.
TEST_F(Journal, AClockSetBackWhileTheProxyRunsNeverDatesTheJournalEarlier) {
  report("Kit the fox.");
  line("@afk");
  const uint32_t first = ownJournal().writtenAt;
  EXPECT_EQ(first, clock);
  wait(100);
  clock -= 3600;
  line("@afk Gone fishing");
  EXPECT_EQ(ownJournal().templ.view(), "Gone fishing");
  EXPECT_EQ(ownJournal().writtenAt, first + 100);
}

TEST_F(Journal, ABadFileIsNeverAJournal) {
  std::vector<uint8_t> damaged = journalBytes(1, "Ann the cat.", "Gone to dinner");
  damaged[20] ^= 1;
  folder.files[300] = damaged;
  folder.files[301] = {'h', 'e', 'l', 'l', 'o'};
  restart();
  connect();
  report("Gone to dinner");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(awayState.savedDesc.view(), "Gone to dinner");
  EXPECT_EQ(folder.files.size(), 2u) << "not ours to remove";
}

TEST_F(Journal, AFolderThatRefusesWritesLeavesTheRestoreOfTheRun) {
  folder.writable = false;
  report("Kit the fox.");
  wait(220);
  EXPECT_TRUE(awayState.away);
  message(QM_DISCONNECTED);
  key();
  connect();
  report("Kit the fox. [AFF 0h,0m]");
  EXPECT_EQ(sent.back().bytes, "\ndesc Kit the fox.\n");
  EXPECT_TRUE(folder.files.empty());
}

TEST_F(Journal, AFailedWriteIsTriedAgainWithTheNextAwayLine) {
  folder.failures = 1;
  report("Kit the fox.");
  wait(220);
  EXPECT_TRUE(folder.files.empty());
  wait(60);
  EXPECT_EQ(ownJournal().desc.view(), "Kit the fox.");
  wait(60);
  EXPECT_EQ(folder.saves, 2u);
}

TEST_F(Journal, AJournalWithoutMemoryForItsBytesIsTriedAgainWithTheNextAwayLine) {
  report("Kit the fox.");
  failAllocation(2);  // after the copy of the away text's template
  line("@afk");
  failAllocation(0);
  EXPECT_EQ(folder.saves, 0u);
  wait(60);
  EXPECT_EQ(ownJournal().desc.view(), "Kit the fox.");
}

// A found journal goes once its description has been given over; a file that later takes its name
// is another instance's (a new instance may take any name no journal holds) and stays.
TEST_F(Journal, AClaimedJournalIsRemovedOnceAndItsNameLeftToOthers) {
  for (const bool whileAway : {false, true}) {
    SCOPED_TRACE(whileAway ? "claimed while away" : "claimed while present");
    folder.files.clear();
    restart();
    connect();
    report("Kit the fox.");
    line("@afk Gone to dinner");
    restart();
    connect();
    ASSERT_EQ(folder.files.size(), 1u);
    const uint32_t claimed = folder.files.begin()->first;
    if (whileAway) line("@afk");
    report("Gone to dinner");
    if (whileAway) wait(60);  // this run's journal takes over the claimed one's description
    ASSERT_EQ(folder.files.count(claimed), 0u);
    folder.files[claimed] = journalBytes(clock, "Ann the cat.", "Gone");
    if (!whileAway) line("@afk");
    key();
    EXPECT_EQ(sent.back().bytes, "\ndesc Kit the fox.\n");
    EXPECT_EQ(folder.files.count(claimed), 1u) << "another instance's journal";
  }
}

// Journals that are not this character's sleep once the server shows the player's own text: the
// same connection is the same character, so none of them is claimed; a later connection may be
// their character's.
TEST_F(Journal, FoundJournalsSleepWhileTheServerShowsThePlayersOwnText) {
  restart();
  connect();
  report("Kit the fox.");
  for (uint32_t i = 0; i < 3; ++i) {
    folder.files[500 + i] = journalBytes(1, "Ann the cat.", "<desc> gone " + std::to_string(i));
  }
  restart();
  connect();
  ASSERT_EQ(journals.foundCount, 3u);
  report("Kit the fox.");
  EXPECT_EQ(journals.foundCount, 3u) << "kept for another character";
  report("Ann the cat. gone 1");  // set by the player on this connection
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(awayState.savedDesc.view(), "Ann the cat. gone 1");
  message(QM_DISCONNECTED);
  connect();
  report("Ann the cat. gone 2");  // another connection: Ann's own away text
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Ann the cat.\n"});
  EXPECT_EQ(folder.files.size(), 2u);
}

// no journal at all.
TEST_F(Journal, AJournalLeavesNoMemoryBehind) {
  report("Kit the fox.");
  line("@afk <desc> (eating)");  // so that neither period below has a new away text to keep
  key();
  const JournalPort bound = ports.journal;
  long left[2] = {};
  for (const bool withJournal : {false, true}) {
    ports.journal = withJournal ? bound : UNBOUND_PORTS.journal;
    const long before = allocCounts().live();
    line("@afk <desc> (eating)");
    key();
    left[withJournal] = allocCounts().live() - before;
  }
  EXPECT_EQ(folder.saves, 2u);
  EXPECT_EQ(left[true], left[false]);
}

// Two characters played through one proxy: the connection drops while one is away, and the next
// one is the other's. No line ever carries the first one's description onto the second, and the
// first gets its own back when it is played again, in this run or after a restart.
class Characters : public Journal {
 protected:
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    bool keyWhileDown;   // the player came back while the connection was down: a restore is owed
    bool reportBefore;   // the proxy reports the description before the connection message
    bool restartBefore;  // the first character is played again after a restart
  };
  static std::vector<Case> cases() {
    std::vector<Case> out;
    const char* const pairs[2][2] = {{"A grey wolf.", "A small red fox."},
                                     {"A small red fox.", "A grey wolf."}};
    for (const auto& pair : pairs) {
      for (const bool keyWhileDown : {false, true}) {
        for (const bool reportBefore : {false, true}) {
          for (const bool restartBefore : {false, true}) {
            out.push_back({"", pair[0], pair[1], keyWhileDown, reportBefore, restartBefore});
          }
        }
      }
    }
    return out;
  }
  static void reconnectAs(const std::string& shows, bool reportBefore) {
    message(QM_DISCONNECTED);
    if (reportBefore) report(shows);
    connect();
    if (!reportBefore) report(shows);
  }
  static bool anyLineHolds(const std::string& text) {
    for (const Sent& line : sent) {
      if (line.bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(Characters, TheSecondNeverGetsTheFirstsDescriptionAndTheFirstGetsItsOwnBack) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second + (c.keyWhileDown ? ", key" : "") +
                 (c.reportBefore ? ", report first" : "") + (c.restartBefore ? ", restart" : ""));
    folder.files.clear();
    restart();
    connect();
    report(c.first);
    wait(220);
    const std::string firstAway = std::string(c.first) + " [AFF 0h,0m]";
    ASSERT_EQ(sent.back().bytes, "\ndesc " + firstAway + "\n");
    message(QM_DISCONNECTED);
    if (c.keyWhileDown) key();
    sent.clear();
    reconnectAs(c.second, c.reportBefore);
    wait(130);
    key();
    EXPECT_FALSE(anyLineHolds(c.first)) << "the second character wears only its own";
    if (c.keyWhileDown) {
      EXPECT_TRUE(sent.empty()) << "the second character's description needs nothing back";
    } else {
      // The away period went on, on the second one's description, and gave it back.
      EXPECT_EQ(sent.front().bytes, "\ndesc " + std::string(c.second) + " [AFF 0h,1m]\n");
      EXPECT_EQ(sent.back().bytes, "\ndesc " + std::string(c.second) + "\n");
    }
    EXPECT_EQ(folder.files.size(), 1u) << "the first one's journal is kept for it";
    if (c.restartBefore) restart();
    sent.clear();
    reconnectAs(firstAway, c.reportBefore);
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc " + std::string(c.first) + "\n"});
    EXPECT_TRUE(folder.files.empty());
  }
}

// On one connection the character stays the same: a description changed elsewhere while away is
// the one the period goes on with and the one given back, and no journal keeps the old one.
TEST_F(Characters, ADescriptionChangedElsewhereWhileAwayIsTheOneGivenBack) {
  report("A grey wolf.");
  line("@afk <desc> (eating)");
  report("A grey wolf in a hat.");
  EXPECT_TRUE(folder.files.empty()) << "nothing is owed to the old one";
  sent.clear();
  wait(60);
  EXPECT_EQ(sent.back().bytes, "\ndesc A grey wolf in a hat. (eating)\n");
  key();
  EXPECT_EQ(sent.back().bytes, "\ndesc A grey wolf in a hat.\n");
  EXPECT_FALSE(anyLineHolds("A grey wolf. ")) << "no line after the change carries the old one";
  EXPECT_TRUE(folder.files.empty());
  EXPECT_EQ(journals.foundCount, 0u);
}

// Between a dropped connection and the next report nothing goes out: no away line, no refresh, no
// restore, no "<desc>" in a reply; with no report at all the description stays in its journal.
TEST_F(Characters, NothingGoesOutBetweenADropAndTheNextReport) {
  settings.whisperTemplate = HeapString::copyOf("<desc> is out");
  resetWorkingTemplates();
  report("A grey wolf.");
  wait(220);
  message(QM_DISCONNECTED);
  sent.clear();
  connect();
  wait(130);
  std::string name = "Ann";
  message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(name.data()));
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\nwh Ann  is out\n"});
  key();
  line("@afk");
  key();
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(ownJournal().desc.view(), "A grey wolf.");
  releaseState();  // the proxy closes: the restore was never confirmed
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(folder.files.size(), 1u);
}

// Texts that two characters can share: after a reconnect, an away text that does not hold the
// owed description gets nothing back over it, and the restore stays in its journal; the
// description itself needs none.
TEST_F(Characters, ASharedAwayTextAfterAReconnectGetsNothingBack) {
  const struct {
    const char* desc;
    const char* afk;
    const char* shows;
  } shared[] = {
      {"A grey wolf.", "@afk Gone to dinner", "Gone to dinner"},
      {"", "@afk", " [AFF 0h,0m]"},
      {"A grey wolf.", "@afk Away since <min>", "Away since 0"},
  };
  for (const auto& c : shared) {
    SCOPED_TRACE(c.afk);
    folder.files.clear();
    restart();
    connect();
    report(c.desc);
    line(c.afk);
    message(QM_DISCONNECTED);
    key();
    sent.clear();
    connect();
    report(c.shows);
    wait(130);
    report(c.shows);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(ownJournal().desc.view(), c.desc) << "it stays in its journal";
    restart();  // a later start takes the journal as it always has
    connect();
    report(c.shows);
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc " + std::string(c.desc) + "\n"});
  }
  folder.files.clear();
  restart();
  connect();
  report("A grey wolf.");
  wait(220);
  message(QM_DISCONNECTED);
  key();
  sent.clear();
  connect();
  report("A grey wolf.");  // the other character has the same description, or it was set again
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(journals.foundCount, 1u) << "the restore stays in its journal, for its character";
  EXPECT_EQ(folder.files.size(), 1u);
  EXPECT_EQ(folder.files.count(own), 0u);
  reconnectAs("A grey wolf. [AFF 0h,0m]", false);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
  EXPECT_TRUE(folder.files.empty());
}

// Each hand-over is kept among the found journals; beyond JOURNALS_KEPT the one written longest
// ago goes, with its file, never the one just handed over.
TEST_F(Characters, HandedOverJournalsAreBoundedAndTheOldestGoes) {
  for (uint32_t i = 0; i < JOURNALS_KEPT; ++i) {
    folder.files[600 + i] = journalBytes(10 + i, "Old " + std::to_string(i), "<desc> [old]");
  }
  restart();
  connect();
  ASSERT_EQ(journals.foundCount, JOURNALS_KEPT);
  report("A grey wolf.");
  wait(220);
  reconnectAs("A small red fox.", false);
  EXPECT_EQ(journals.foundCount, JOURNALS_KEPT);
  EXPECT_EQ(folder.files.count(600), 0u) << "the one written longest ago";
  EXPECT_EQ(folder.files.size(), JOURNALS_KEPT);
  key();
  sent.clear();
  reconnectAs("A grey wolf. [AFF 0h,0m]", false);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
  reconnectAs("Old 1 [old]", false);
  EXPECT_EQ(sent.back().bytes, "\ndesc Old 1\n");
}

// The own journal handed over holds the newest away text even when its own write had failed, moves
// under a key of its own, and leaves the own key to the next character's journal.
TEST_F(Characters, AHandOverWritesTheNewestAwayTextAndLeavesTheOwnKeyToTheNext) {
  folder.failures = 1;
  report("A grey wolf.");
  wait(220);
  ASSERT_TRUE(folder.files.empty()) << "the write failed";
  reconnectAs("A small red fox.", false);
  ASSERT_EQ(folder.files.size(), 1u);
  EXPECT_EQ(folder.files.count(own), 0u) << "under a key of its own";
  JournalRecord handed;
  ASSERT_TRUE(decodeJournal(folder.files.begin()->second.data(),
                            folder.files.begin()->second.size(), handed));
  EXPECT_EQ(handed.desc.view(), "A grey wolf.");
  EXPECT_EQ(handed.templ.view(), DEFAULT_DESC_TEMPLATE);
  EXPECT_FALSE(journals.owed) << "nothing of the new character's is owed yet";
  wait(60);
  EXPECT_EQ(ownJournal().desc.view(), "A small red fox.") << "the away period goes on, journaled";
  EXPECT_EQ(folder.files.size(), 2u);
}

// A description claimed from an earlier run and not yet journaled again stays in that run's file
// when the connection comes back as another character: no second file, and the next character's
// journal leaves it alone.
TEST_F(Characters, AClaimedDescriptionStaysInItsFileWhenAnotherCharacterComes) {
  report("A grey wolf.");
  wait(220);
  restart();
  connect();
  ASSERT_EQ(folder.files.size(), 1u);
  const uint32_t earlier = folder.files.begin()->first;
  line("@afk");  // away before any report: no line
  report("A grey wolf. [AFF 0h,0m]");
  ASSERT_EQ(awayState.savedDesc.view(), "A grey wolf.");
  reconnectAs("A small red fox.", false);
  EXPECT_EQ(folder.files.size(), 1u);
  EXPECT_EQ(folder.files.count(earlier), 1u);
  wait(60);
  EXPECT_EQ(folder.files.count(earlier), 1u) << "another character's journal takes nothing";
  key();
  sent.clear();
  reconnectAs("A grey wolf. [AFF 0h,0m]", false);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
  EXPECT_TRUE(folder.files.empty());
}

// A folder that takes no files: the hand-over lives in this run only, and nothing is removed for
// it once its description has gone back.
TEST_F(Characters, AHandOverWithoutAFileStillGivesTheDescriptionBackInTheRun) {
  folder.writable = false;
  report("A grey wolf.");
  wait(220);
  reconnectAs("A small red fox.", false);
  ASSERT_EQ(journals.foundCount, 1u);
  key();
  sent.clear();
  const uint32_t removals = folder.removals;
  reconnectAs("A grey wolf. [AFF 0h,0m]", false);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
  EXPECT_EQ(folder.removals, removals + 1) << "only the own journal's removal";
}

// Once a found journal is claimed the character is known: on the same connection another found
// journal's away text is the player's own text.
TEST_F(Characters, AfterAClaimTheOtherFoundJournalsSleep) {
  folder.files[700] = journalBytes(1, "Ann the cat.", "<desc> (out)");
  folder.files[701] = journalBytes(1, "Bo the bear.", "<desc> (out)");
  restart();
  connect();
  report("Ann the cat. (out)");
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc Ann the cat.\n"});
  report("Bo the bear. (out)");
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(awayState.savedDesc.view(), "Bo the bear. (out)");
  EXPECT_EQ(folder.files.count(701), 1u);
}

// Two journals of one away text with different descriptions right after a reconnect: the
// description is one of them or neither, so the one known before is not built on.
TEST_F(Characters, AnAmbiguousReportAfterAReconnectLeavesTheDescriptionUnknown) {
  folder.files[700] = journalBytes(1, "Ann the cat.", "Gone to dinner");
  folder.files[701] = journalBytes(1, "Bo the bear.", "Gone to dinner");
  restart();
  connect();
  report("Kit the fox.");
  reconnectAs("Gone to dinner", false);
  line("@afk");
  key();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(shown[1], DESC_UNKNOWN_NOTICE);
}

// Ties in the order of writing: at a start an offered journal as old as the oldest kept one goes;
// in a run a journal handed over in the same second as the oldest kept one stays, as the newest.
TEST_F(Characters, JournalsOfOneSecondGoInTheOrderTheyCame) {
  for (uint32_t i = 0; i <= JOURNALS_KEPT; ++i) {
    folder.files[600 + i] = journalBytes(10, "Old " + std::to_string(i), "<desc> [old]");
  }
  restart();
  EXPECT_EQ(folder.files.count(600 + JOURNALS_KEPT), 0u) << "offered last, as old as the rest";
  EXPECT_EQ(folder.files.count(600), 1u);
  folder.files.clear();
  restart();
  connect();
  // The clock stands still: every hand-over is written in the same second.
  for (uint32_t i = 0; i <= JOURNALS_KEPT; ++i) {
    report("Character " + std::to_string(i));
    line("@afk");
    message(QM_DISCONNECTED);
    connect();
  }
  report("Character last");
  EXPECT_EQ(journals.foundCount, JOURNALS_KEPT);
  bool newest = false, first = false;
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    newest = newest ||
             journals.found[i].record.desc.view() == "Character " + std::to_string(JOURNALS_KEPT);
    first = first || journals.found[i].record.desc.view() == "Character 0";
  }
  EXPECT_TRUE(newest) << "the one just handed over stays";
  EXPECT_FALSE(first) << "the first one handed over went";
}

// A copy of the away text's template that found no memory: the working template is kept among the
// shown ones when it is replaced, so that the report after a reconnect is still this character's.
TEST_F(Characters, AnAwayTextWhoseCopyFoundNoMemoryIsStillKnownAfterAReconnect) {
  for (const bool afkAgain : {false, true}) {
    SCOPED_TRACE(afkAgain ? "a new text before the drop" : "the drop at once");
    folder.files.clear();
    restart();
    connect();
    report("A grey wolf.");
    failAllocation(3);  // after the two texts, the copy of the template for the shown ones
    line("@afk <desc> gone fishing");
    failAllocation(0);
    ASSERT_TRUE(awayState.shownLost);
    if (afkAgain) line("@afk <desc> (eating)");
    message(QM_DISCONNECTED);
    key();  // the working templates are the settings' again
    sent.clear();
    reconnectAs("A grey wolf. gone fishing", false);
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
    EXPECT_TRUE(folder.files.empty());
  }
}

// A restore owed for lack of memory on a connection that drops waits for the next one's report,
// and the report that comes just before the connection message brings it.
TEST_F(Characters, ARestoreOwedForMemoryWaitsForTheNextConnectionsReport) {
  report("A grey wolf.");
  wait(220);
  failAllocation(3);  // the restore line, after the copies of the two templates
  key();
  ASSERT_TRUE(awayState.restorePending);
  failAllocation(1);  // once more as the disconnection comes
  message(QM_DISCONNECTED);
  failAllocation(0);
  EXPECT_FALSE(awayState.restorePending);
  sent.clear();
  reconnectAs("A grey wolf. [AFF 0h,0m]", true);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A grey wolf.\n"});
}

}  // namespace
