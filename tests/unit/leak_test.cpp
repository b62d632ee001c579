#include <gtest/gtest.h>

#include <cstdio>

#include "alloc_counter.h"
#include "away/dispatch.h"
#include "away/messages.h"
#include "core_fixture.h"

namespace {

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
};

TEST_F(Heap, AWholeSessionLeavesNothingLiveAfterShutdown) {
  const long before = allocCounts().live();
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
  text(QM_CLIENTLINE, "@afk again");
  message(WM_KEYDOWN, 'a');
  text(QM_CLIENTLINE, "@afk last one");
  releaseState();
  EXPECT_FALSE(sent.empty());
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
