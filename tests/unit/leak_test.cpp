#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "away/journal/journal_codec.h"
#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "core_fixture.h"

namespace {

// A data.ini with both templates and two names: five allocations to read.
constexpr uint8_t TWO_NAMES[] = {1,   0,   0, 0, 1, 0, 0, 0,   1, 0,   0, 0,
                                 'd', 'w', 0, 2, 0, 0, 0, 'A', 0, 'B', 0};

class Heap : public CoreTest {
 protected:
  // Whether the proxy has a connection, as its messages tell the module.
  static inline bool linkUp = false;

  static void message(uint32_t msg, uintptr_t wParam = 0) {
    if (msg == QM_CONNECTED || msg == QM_DISCONNECTED) linkUp = msg == QM_CONNECTED;
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
  }
  static void text(uint32_t msg, const char* t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", t);
    message(msg, reinterpret_cast<uintptr_t>(buffer));
  }
  // Switched on with the default settings, connected, the description reported.
  static void presentWith(const char* desc) {
    loadDefaultsAndSwitchOn();
    message(QM_CONNECTED);
    text(QM_PLAYERDESC, desc);
  }
  static void tick(uint32_t seconds = 1) {
    for (uint32_t i = 0; i < seconds; ++i) {
      ++clock;
      message(WM_TIMER, IDLE_TIMER_ID);
    }
  }

  // Load with a file of names, away periods with and without "@afk" texts, whispers, shutdown.
  static void session() {
    sent.clear();
    clock = 1'800'000'000;
    const uint8_t file[] = {30,  0,   0,    0, 3, 0, 0, 0,   2,   0,   0, 0,   'd', '<', '>',
                            'w', 'x', 0x05, 2, 0, 0, 0, 'A', 'n', 'n', 0, 'B', 'o', 0};
    decodeSettings(file, sizeof file, settings);
    resetWorkingTemplates();
    switchOn();
    message(QM_CONNECTED);
    text(QM_PLAYERDESC, "first");
    text(QM_PLAYERDESC, "second replaces first");
    tick(30);
    text(QM_WHISPERRECEIVED, "Ann");
    text(QM_WHISPERRECEIVED, "Some|One");
    text(QM_CLIENTLINE, "@afk gone|back at <hour>");
    text(QM_WHISPERRECEIVED, "Some|One");
    text(QM_CLIENTLINE, "@afk again");
    message(WM_KEYDOWN, 'a');
    text(QM_CLIENTLINE, "@afk last one");
    tick(61);
    message(WM_KEYDOWN, 'b');
    switchOff();
    switchOn();
    tick(31);
    releaseState();
  }
};

TEST_F(Heap, AWholeSessionLeavesNothingLiveAfterShutdown) {
  const long before = allocCounts().live();
  session();
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(allocCounts().live(), before);
}

// Whatever allocation fails, the module sends only lines it could have sent, leaks nothing, and
// the next session, with memory to spare again, is the same as one that never met a failure.
TEST_F(Heap, ASessionOutlivesTheFailureOfAnyOneAllocation) {
  const size_t first = allocCounts().allocations;
  session();
  const size_t total = allocCounts().allocations - first;
  const std::vector<std::string> normal = sentBytes();
  RecordProperty("allocations", static_cast<int>(total));
  ASSERT_GE(total, 10u);
  for (size_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " of " << total << " fails");
    SetUp();
    const long live = allocCounts().live();
    failAllocation(nth);
    session();
    failAllocation(0);
    EXPECT_EQ(allocCounts().live(), live);
    // Every text of this session is printable, so anything else in a line would be garbage.
    for (const std::string& line : sentBytes()) {
      const bool known = line.starts_with("\ndesc ") || line.starts_with("\nwh ");
      const bool printable = std::all_of(line.begin() + 1, line.end() - 1,
                                         [](char c) { return c >= ' ' && c <= '~'; });
      EXPECT_TRUE(known && printable && line.back() == '\n') << line;
    }
    EXPECT_LE(sent.size(), normal.size()) << "a failure never adds a line";
    session();
    EXPECT_EQ(sentBytes(), normal);
  }
}

// A whole session as numbered steps, each noting the lines and notices it caused. After some steps
// the module is present with a captured description: a key press, then a description report. It
// ends with a new description after a reconnection, "@afk", the return, idle away and the unload.
class Recovery : public Heap {
 protected:
  struct Noted {
    size_t step;
    std::string what;
  };
  struct Run {
    std::vector<Noted> transcript;
    std::vector<size_t> allocationsAfter;  // allocations made by the end of each step
    std::string serverShows;               // the character's description at the end
  };
  static constexpr const char* OWN = "A tall fox.";
  static constexpr const char* NEW = "A grey wolf.";
  // The character's description on the server: the last description line that reached it, or
  // what the player set.
  static inline std::string server;

  // The player sets a description: the server shows it and the proxy reports it.
  static void sets(const char* desc) {
    server = desc;
    text(QM_PLAYERDESC, desc);
  }
  static void sync() {
    message(WM_KEYDOWN, 'k');
    sets(OWN);
  }
  // 30 seconds, both templates, hiding on, two names.
  static const std::vector<uint8_t>& sessionFile() {
    static const std::vector<uint8_t> file = [] {
      const std::string desc = "<desc> [AFF <hour>h,<min>m]", whisper = "Out for <mins>m, <furre>.";
      std::vector<uint8_t> bytes;
      auto number = [&bytes](size_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
      };
      auto text = [&bytes](std::string_view piece) {
        for (const char c : piece) bytes.push_back(static_cast<uint8_t>(c));
      };
      number(30);
      number(desc.size());
      number(whisper.size());
      text(desc);
      text(whisper);
      text({"\x05\x02\0\0\0Ann\0Bo\0", 12});
      return bytes;
    }();
    return file;
  }
  // The settings dialog's OK as the core sees it, tried once more when memory ran out: a new
  // settings template, and the working one unless an away period is using it.
  static bool applyOk() {
    HeapString templ = HeapString::copyOf("<desc> (back at <hour>)");
    HeapString working = awayState.away ? HeapString() : templ.clone();
    if (!templ.present() || (!awayState.away && !working.present())) return false;
    settings.descTemplate = std::move(templ);
    if (!awayState.away) awayState.descWorking = std::move(working);
    return true;
  }
  static void settingsOk() {
    if (!applyOk()) applyOk();
  }

  static std::vector<void (*)()> steps() {
    return {
        [] {
          // As the shell loads: once more when memory ran out.
          const std::vector<uint8_t>& file = sessionFile();
          if (!decodeSettings(file.data(), file.size(), settings)) {
            decodeSettings(file.data(), file.size(), settings);
          }
          resetWorkingTemplates();
          switchOn();
        },
        [] { message(QM_CONNECTED); },
        [] { sets(OWN); },
        sync,
        [] { tick(31); },  // idle: away
        [] { tick(61); },  // a refresh
        [] { text(QM_WHISPERRECEIVED, "Ann"); },
        [] { text(QM_WHISPERRECEIVED, "Some|One"); },
        [] { text(QM_CLIENTLINE, "@afk gone <min>|back at <hour>, <furre>"); },
        [] { text(QM_WHISPERRECEIVED, "Some|One"); },
        sync,  // the return
        [] { switchOff(); },
        [] { switchOn(); },
        sync,
        [] { text(QM_CLIENTLINE, "@afk <desc> (eating)"); },
        [] { message(QM_DISCONNECTED); },  // a drop
        [] { message(WM_KEYDOWN, 'r'); },  // a return offline
        [] { message(QM_CONNECTED); },     // the reconnection
        sync,
        [] { settingsOk(); },
        [] { tick(31); },
        [] { text(QM_WHISPERRECEIVED, "Bo"); },
        sync,
        [] { text(QM_CLIENTLINE, "@afk"); },
        sync,
        [] { message(QM_DISCONNECTED); },
        [] { message(QM_CONNECTED); },  // another reconnection
        [] { sets(NEW); },
        [] { text(QM_CLIENTLINE, "@afk"); },
        [] { message(WM_KEYDOWN, 'k'); },  // the return
        [] { tick(31); },
        [] { releaseState(); },
    };
  }
  static std::vector<size_t> syncSteps() {
    std::vector<size_t> found;
    const std::vector<void (*)()> all = steps();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == sync) found.push_back(i);
    }
    return found;
  }

  Run run(size_t failing) {
    SetUp();
    sessionFile();
    linkUp = false;
    server.clear();
    ports.sendToServer = [](uint32_t id, const char* bytes, uint32_t count) {
      const std::string line(bytes, count);
      sent.push_back({id, line});
      const size_t prefix = sizeof DESC_PREFIX - 1;
      if (linkUp && line.starts_with(DESC_PREFIX) && line.ends_with('\n')) {
        server = line.substr(prefix, line.size() - prefix - 1);
      }
    };
    Run out;
    size_t seenLines = 0, seenNotices = 0;
    const size_t first = allocCounts().allocations;
    failAllocation(failing);
    const std::vector<void (*)()> all = steps();
    for (size_t i = 0; i < all.size(); ++i) {
      all[i]();
      for (; seenLines < sent.size(); ++seenLines)
        out.transcript.push_back({i, sent[seenLines].bytes});
      for (; seenNotices < shown.size(); ++seenNotices) {
        out.transcript.push_back({i, "notice " + shown[seenNotices]});
      }
      out.allocationsAfter.push_back(allocCounts().allocations - first);
    }
    failAllocation(0);
    out.serverShows = server;
    return out;
  }
  // What was noted after step `from`.
  static std::vector<std::string> after(const Run& run, size_t from) {
    std::vector<std::string> out;
    for (const Noted& n : run.transcript) {
      if (n.step > from) out.push_back(n.what);
    }
    return out;
  }
};

TEST_F(Recovery, AfterAnyOneFailedAllocationTheSessionGoesOnAsIfNoneHadFailed) {
  const Run normal = run(0);
  const size_t total = normal.allocationsAfter.back();
  ASSERT_GE(total, 20u);
  RecordProperty("allocations", static_cast<int>(total));
  ASSERT_EQ(normal.serverShows, NEW);
  const std::vector<size_t> syncs = syncSteps();
  size_t compared = 0;
  for (size_t failing = 1; failing <= total; ++failing) {
    // The step in which allocation `failing` was made, in the normal run.
    size_t step = 0;
    while (normal.allocationsAfter[step] < failing) ++step;
    SCOPED_TRACE(testing::Message()
                 << "allocation " << failing << " of " << total << " fails, in step " << step);
    const Run failed = run(failing);
    EXPECT_EQ(failed.serverShows, NEW) << "the last description the player set, never an older one";
    const auto sync =
        std::find_if(syncs.begin(), syncs.end(), [step](size_t s) { return s > step; });
    if (sync == syncs.end()) continue;  // after the last return: nothing left to compare
    EXPECT_EQ(after(failed, *sync), after(normal, *sync)) << "compared from step " << *sync;
    ++compared;
  }
  std::printf("%zu allocation points, %zu of them before the last return and compared\n", total,
              compared);
  EXPECT_GT(compared, total / 2);
}

// Whichever allocation of the return fails, the description goes back: at once, or with the very
// next message when it was the line's own buffer.
TEST_F(Heap, ARestoreWithoutItsBufferStaysOwedUntilTheNextMessage) {
  for (size_t nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    SetUp();
    presentWith("A tall fox.");
    text(QM_CLIENTLINE, "@afk");
    sent.clear();
    failAllocation(nth);
    message(WM_KEYDOWN, 'k');
    failAllocation(0);
    if (sent.empty()) {
      EXPECT_TRUE(awayState.restorePending);
    }
    message(QM_ACTIVITY);
    EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
    releaseState();
  }
}

// The player set a new description and its copy failed: the server shows a text the module does
// not have, so going away, in whichever way, sends no description line until a report is copied.
TEST_F(Heap, ADescriptionThatFindsNoMemoryLeavesTheServersTextAlone) {
  const char* const ways[] = {"@afk", "@afk Gone to dinner", "@afk <desc> (eating)|brb", "idle"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    SetUp();
    presentWith("A tall fox.");
    failAllocation(1);
    text(QM_PLAYERDESC, "A grey wolf.");
    failAllocation(0);
    if (std::string_view(way) == "idle") {
      tick(220);
    } else {
      text(QM_CLIENTLINE, way);
    }
    ASSERT_TRUE(awayState.away);
    text(QM_WHISPERRECEIVED, "Ann");
    tick(61);  // a refresh would be due
    message(WM_KEYDOWN, 'k');
    const std::string reply =
        way == ways[2] ? "\nwh Ann brb\n" : "\nwh Ann Been out for 0 hours and 0 minutes.\n";
    EXPECT_EQ(sentBytes(), std::vector<std::string>{reply}) << "whispers are answered as ever";
    EXPECT_EQ(shown,
              (std::vector<std::string>{ENTER_NOTICE, DESC_UNKNOWN_NOTICE, EXIT_NOTICE,
                                        "\n(<>Dozlet: 1 whisper while you were away: Ann.\n"}));
    sent.clear();
    text(QM_PLAYERDESC, "A grey wolf.");  // the next report brings it
    text(QM_CLIENTLINE, "@afk");
    message(WM_KEYDOWN, 'k');
    EXPECT_EQ(sentBytes(), (std::vector<std::string>{"\ndesc A grey wolf. [AFF 0h,0m]\n",
                                                     "\ndesc A grey wolf.\n"}));
    releaseState();
  }
}

// The report that is copied may come in the middle of an away period that began before it: the
// period takes it as it would a first report.
TEST_F(Heap, TheNextCopiedReportEndsTheUnknownEvenWhileAway) {
  presentWith("A tall fox.");
  failAllocation(1);
  text(QM_PLAYERDESC, "A grey wolf.");
  failAllocation(0);
  tick(220);
  ASSERT_TRUE(awayState.away);
  text(QM_PLAYERDESC, "A grey wolf.");
  EXPECT_TRUE(sent.empty());
  tick(60);
  message(WM_KEYDOWN, 'k');
  EXPECT_EQ(sentBytes(), (std::vector<std::string>{"\ndesc A grey wolf. [AFF 0h,1m]\n",
                                                   "\ndesc A grey wolf.\n"}));
  releaseState();
}

// A restore owed for lack of memory is owed to the description the module knows: it still goes
// out with the next message, even one that brings a report whose copy then fails, and nothing
// follows it.
TEST_F(Heap, ARestoreOwedBeforeTheUnknownStillGoesOut) {
  presentWith("A tall fox.");
  text(QM_CLIENTLINE, "@afk");
  sent.clear();
  failAllocation(3);  // the restore's line, after the two working templates
  message(WM_KEYDOWN, 'k');
  ASSERT_TRUE(awayState.restorePending);
  failAllocation(2);  // the report's copy, after the owed restore's line
  text(QM_PLAYERDESC, "A grey wolf.");
  failAllocation(0);
  text(QM_CLIENTLINE, "@afk");
  message(WM_KEYDOWN, 'k');
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
  releaseState();
}

// Unloaded with a restore owed for lack of memory, present or away: it is tried once more, as no
// later message will carry it.
TEST_F(Heap, AShutdownSendsARestoreThatFoundNoMemory) {
  for (const bool away : {false, true}) {
    for (size_t nth = 1; nth <= 4; ++nth) {
      SCOPED_TRACE(testing::Message() << (away ? "away" : "present") << ", allocation " << nth);
      SetUp();
      presentWith("A tall fox.");
      text(QM_CLIENTLINE, "@afk");
      sent.clear();
      failAllocation(nth);
      if (!away) message(WM_KEYDOWN, 'k');
      releaseState();
      failAllocation(0);
      EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox.\n"});
    }
  }
}

// A working template whose copy found no memory is taken again where it is next needed: the
// module goes away, idle or by "@afk", and answers whispers as if nothing had failed.
TEST_F(Heap, ALostWorkingTemplateIsTakenAgainWhenNeeded) {
  loadDefaults();
  failAllocation(1);  // the description's copy as the module is switched on
  switchOn();
  failAllocation(0);
  ASSERT_FALSE(awayState.descWorking.present());
  message(QM_CONNECTED);
  text(QM_PLAYERDESC, "A tall fox.");
  const size_t before = allocCounts().allocations;
  tick(219);
  EXPECT_EQ(allocCounts().allocations, before) << "a tick that does not go away takes nothing";
  tick(1);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc A tall fox. [AFF 0h,0m]\n"});
  message(WM_KEYDOWN, 'k');

  text(QM_CLIENTLINE, "@afk");
  failAllocation(2);  // the whisper's copy at the return, after the description's
  message(WM_KEYDOWN, 'k');
  failAllocation(0);
  ASSERT_FALSE(awayState.whisperWorking.present());
  ASSERT_TRUE(awayState.whisperLost);
  text(QM_WHISPERRECEIVED, "Ann");  // present: nobody gets the whisper anyway
  text(QM_CLIENTLINE, "@afk");
  text(QM_WHISPERRECEIVED, "Ann");
  EXPECT_EQ(sent.back().bytes, "\nwh Ann Been out for 0 hours and 0 minutes.\n");
  message(WM_KEYDOWN, 'k');

  failAllocation(2);  // the whisper text of the line, after its description text: lost, so the
  text(QM_CLIENTLINE, "@afk gone|back soon");  // whisper in force stays
  failAllocation(0);
  EXPECT_EQ(sent.back().bytes, "\ndesc gone\n");
  text(QM_WHISPERRECEIVED, "Ann");
  EXPECT_EQ(sent.back().bytes, "\nwh Ann Been out for 0 hours and 0 minutes.\n");
  text(QM_CLIENTLINE, "@afk gone|back soon");
  text(QM_WHISPERRECEIVED, "Ann");
  EXPECT_EQ(sent.back().bytes, "\nwh Ann back soon\n");
  settings.descTemplate.reset();
  message(WM_KEYDOWN, 'k');
  EXPECT_FALSE(awayState.descWorking.present());
  EXPECT_FALSE(awayState.descLost) << "a template the settings leave empty stays absent";
  releaseState();
}

TEST_F(Heap, AJournalThatFindsNoMemoryIsNotTaken) {
  const std::string desc = "Kit", templ = "Gone";
  std::vector<uint8_t> bytes(journalSize(desc, templ));
  encodeJournal(1, desc, templ, bytes.data());
  for (size_t nth = 1; nth <= 2; ++nth) {
    JournalRecord record;
    failAllocation(nth);
    EXPECT_FALSE(decodeJournal(bytes.data(), bytes.size(), record));
    failAllocation(0);
    EXPECT_FALSE(record.templ.present());
  }
}

TEST_F(Heap, ReadingSettingsTellsWhetherMemoryRanOut) {
  EXPECT_TRUE(decodeSettings(TWO_NAMES, sizeof TWO_NAMES, settings));
  EXPECT_TRUE(defaultSettings(settings));
  for (size_t nth = 1; nth <= 5; ++nth) {  // two templates, the list's room, two names
    SCOPED_TRACE(nth);
    failAllocation(nth);
    EXPECT_FALSE(decodeSettings(TWO_NAMES, sizeof TWO_NAMES, settings));
    failAllocation(0);
    // A name that could not be copied is left out, not kept as an empty one that a save writes.
    for (uint32_t i = 0; i < settings.blacklistCount(); ++i) {
      EXPECT_TRUE(settings.blacklist[i].present());
    }
    const uint32_t namesLeft[] = {2, 2, 0, 1, 1};
    EXPECT_EQ(settings.blacklistCount(), namesLeft[nth - 1]);
  }
  for (size_t nth = 1; nth <= 2; ++nth) {
    failAllocation(nth);
    EXPECT_FALSE(defaultSettings(settings));
    failAllocation(0);
  }
}

TEST_F(Heap, SettingsThatReplaceOthersFreeThem) {
  const long before = allocCounts().live();
  decodeSettings(TWO_NAMES, sizeof TWO_NAMES, settings);
  decodeSettings(TWO_NAMES, sizeof TWO_NAMES, settings);
  defaultSettings(settings);
  decodeSettings(TWO_NAMES, sizeof TWO_NAMES, settings);
  settings = ModuleSettings{};
  EXPECT_EQ(allocCounts().live(), before);
}

TEST_F(Heap, TicksAndIgnoredMessagesThatSendNothingAllocateNothing) {
  loadDefaultsAndSwitchOn();
  message(QM_CONNECTED);
  text(QM_PLAYERDESC, "desc");
  const size_t before = allocCounts().allocations;
  tick(100);
  message(0x200);
  message(WM_TIMER, 1);
  text(QM_WHISPERRECEIVED, "Stranger");  // present and not listed: no reply
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(allocCounts().allocations, before);
}

}  // namespace
