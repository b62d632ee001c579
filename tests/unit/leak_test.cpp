#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "alloc_counter.h"
#include "away/dispatch.h"
#include "away/messages.h"
#include "core_fixture.h"

namespace {

// A data.ini with both templates and two names: five allocations to read.
constexpr uint8_t TWO_NAMES[] = {1,   0,   0, 0, 1, 0, 0, 0,   1, 0,   0, 0,
                                 'd', 'w', 0, 2, 0, 0, 0, 'A', 0, 'B', 0};

class Heap : public CoreTest {
 protected:
  static void message(uint32_t msg, uintptr_t wParam = 0) {
    uint8_t handled = 0;
    dispatchMessage(msg, wParam, &handled);
  }
  static void text(uint32_t msg, const char* t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", t);
    message(msg, reinterpret_cast<uintptr_t>(buffer));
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
