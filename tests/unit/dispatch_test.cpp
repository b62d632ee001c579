/*
 * Passes messages straight to dispatchMessage and checks the handled flag that comes back, the
 * server lines sent and the global state left behind. The fixture starts switched on, connected
 * and with a saved description; small helpers then take one of these away or set up idling or
 * hiding before the message goes in. A table covers the combinations of message, state and
 * incoming flag, and the tests after it follow single fields such as lastActivity and moduleId.
 * The last test holds the early filter mayDispatch to what dispatchMessage really acts on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "away/dispatch.h"
#include "away/activation.h"
#include "away/engine.h"
#include "away/messages.h"
#include "core_fixture.h"

namespace {

class Dispatch : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaultsAndSwitchOn();
    // Set directly rather than through QM_CONNECTED and QM_PLAYERDESC, so that the starting state
    // does not depend on the dispatching under test.
    awayState.connected = true;
    awayState.savedDesc = HeapString::copyOf("mine");
  }
  // Delivers a message whose datum is a text, in a writable buffer as the proxy's is.
  uint8_t deliver(uint32_t msg, const char* text, uint8_t handled = 0) {
    // strncpy fills the rest with zeros, so a shorter text leaves no tail of a longer one before
    // it. The last byte is never written and stays zero, which ends a text cut at 255 characters.
    std::strncpy(buffer, text, sizeof buffer - 1);
    dispatchMessage(msg, reinterpret_cast<uintptr_t>(buffer), &handled);
    return handled;
  }
  // For messages whose datum is a number. Callers write uintptr_t{0} because a bare 0 would fit
  // the text overload as a null pointer just as well, and the call would be ambiguous.
  uint8_t deliver(uint32_t msg, uintptr_t number, uint8_t handled = 0) {
    dispatchMessage(msg, number, &handled);
    return handled;
  }
  char buffer[256] = {};
};

// Each row: the state before, the message, what must follow.
struct Row {
  const char* what;
  void (*prepare)();
  uint32_t msg;
  const char* text;  // null: wParam is `number`
  uintptr_t number;
  uint8_t handledIn;
  uint8_t handledOut;
  size_t lines;  // server lines sent
};

void nothing() {}
void disconnected() {
  awayState.connected = false;
}
// Clears the flag alone, leaving the connection and the working templates in place, so a row that
// uses it tests nothing but the flag.
void off() {
  awayState.active = false;
}
void noWorkingDesc() {
  awayState.descWorking.reset();
}
void noWorkingWhisper() {
  awayState.whisperWorking.reset();
}
// Moves the last activity back instead of the clock forward: a jump of 60 s or more between ticks
// counts as a gap and adds no idle time. 1000 s is well past the default delay of 220 s.
void idleLong() {
  awayState.lastActivity -= 1000;
}
void hiding() {
  settings.hideBlacklisted = 1;
  settings.invertBlacklist = 1;  // with an empty list, everybody is blacklisted in effect
}

TEST_F(Dispatch, TableOfMessagesPreconditionsAndTheHandledFlag) {
  const Row rows[] = {
      {"own tick, connected, idle long enough", idleLong, WM_TIMER, nullptr, IDLE_TIMER_ID, 0, 1,
       1},
      {"own tick, nothing to do", nothing, WM_TIMER, nullptr, IDLE_TIMER_ID, 0, 1, 0},
      {"own tick, switched off", off, WM_TIMER, nullptr, IDLE_TIMER_ID, 0, 1, 0},
      {"own tick, disconnected", disconnected, WM_TIMER, nullptr, IDLE_TIMER_ID, 0, 0, 0},
      {"other timer", idleLong, WM_TIMER, nullptr, 3876, 0, 0, 0},
      {"key press never consumed", nothing, WM_KEYDOWN, nullptr, 'A', 0, 0, 0},
      {"key up is not a key press", nothing, 0x101, nullptr, 'A', 0, 0, 0},
      {"@afk enters away mode", nothing, QM_CLIENTLINE, "@afk", 0, 0, 1, 1},
      {"@afk with the flag already set", nothing, QM_CLIENTLINE, "@afk", 0, 1, 1, 1},
      {"@afk while off", off, QM_CLIENTLINE, "@afk", 0, 0, 0, 0},
      {"@afk without a working description", noWorkingDesc, QM_CLIENTLINE, "@afk", 0, 0, 0, 0},
      {"@AFK is a line", nothing, QM_CLIENTLINE, "@AFK", 0, 0, 0, 0},
      {"blank before @afk is a line", nothing, QM_CLIENTLINE, " @afk", 0, 0, 0, 0},
      {"another sign before afk is a line", nothing, QM_CLIENTLINE, "#afk", 0, 0, 0, 0},
      {"@af is a line", nothing, QM_CLIENTLINE, "@af", 0, 0, 0, 0},
      {"whisper, hidden", hiding, QM_WHISPERRECEIVED, "Ann", 0, 0, 1, 1},
      {"whisper, flag already set", hiding, QM_WHISPERRECEIVED, "Ann", 0, 1, 1, 0},
      {"whisper, disconnected", [] { hiding(), disconnected(); }, QM_WHISPERRECEIVED, "Ann", 0, 0,
       0, 0},
      {"whisper, off", [] { hiding(), off(); }, QM_WHISPERRECEIVED, "Ann", 0, 0, 0, 0},
      {"whisper, no working whisper", [] { hiding(), noWorkingWhisper(); }, QM_WHISPERRECEIVED,
       "Ann", 0, 0, 0, 0},
      {"whisper display hidden", hiding, QM_WHISPERDISPLAY, "Ann", 0, 0, 1, 0},
      {"whisper display while disconnected", [] { hiding(), disconnected(); }, QM_WHISPERDISPLAY,
       "Ann", 0, 0, 1, 0},
      {"whisper display, no working whisper", [] { hiding(), noWorkingWhisper(); },
       QM_WHISPERDISPLAY, "Ann", 0, 0, 1, 0},
      {"whisper display, hiding off", nothing, QM_WHISPERDISPLAY, "Ann", 0, 0, 0, 0},
      {"whisper display, off", [] { hiding(), off(); }, QM_WHISPERDISPLAY, "Ann", 0, 0, 0, 0},
      {"unknown code", idleLong, 0x4FF, nullptr, IDLE_TIMER_ID, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The framework calls SetUp once per test, not per row; without this call a row would inherit
    // the away mode, flags and sent lines of the rows before it.
    SetUp();
    // Must come after SetUp, which would undo it.
    row.prepare();
    const uint8_t out = row.text ? deliver(row.msg, row.text, row.handledIn)
                                 : deliver(row.msg, row.number, row.handledIn);
    EXPECT_EQ(out, row.handledOut);
    EXPECT_EQ(sent.size(), row.lines);
  }
}

TEST_F(Dispatch, FlagSetOnEntryMeansConsumedForFourMessages) {
  const uint32_t now = clock;
  // Makes an untouched lastActivity differ from a renewed one: it stays at `now` while the flag is
  // set on entry and becomes now + 30 once the same message arrives with the flag clear.
  clock += 30;
  deliver(QM_ACTIVITY, uintptr_t{0}, 1);
  deliver(QM_PLAYERDESC, "new desc", 1);
  EXPECT_EQ(awayState.lastActivity, now);
  EXPECT_EQ(awayState.savedDesc.view(), "mine");
  deliver(QM_ACTIVITY, uintptr_t{0});
  deliver(QM_PLAYERDESC, "new desc");
  EXPECT_EQ(awayState.lastActivity, clock);
  EXPECT_EQ(awayState.savedDesc.view(), "new desc");
}

TEST_F(Dispatch, OrdinaryLinesCountAsActivityOnlyWhileOnWithADescription) {
  clock += 30;
  // The flag is flipped by hand because switchOn restarts the idle time itself, which would hide
  // whether the line did.
  awayState.active = false;
  deliver(QM_CLIENTLINE, "hello");
  EXPECT_EQ(awayState.lastActivity, clock - 30);
  awayState.active = true;
  deliver(QM_CLIENTLINE, "hello");
  EXPECT_EQ(awayState.lastActivity, clock);
}

TEST_F(Dispatch, ConnectionMessagesTouchOnlyTheConnection) {
  // Set without entering away mode, so no notice or away line goes out and the empty lists below
  // speak for the two connection messages alone.
  awayState.away = true;
  deliver(QM_DISCONNECTED, uintptr_t{0});
  EXPECT_FALSE(awayState.connected);
  EXPECT_TRUE(awayState.away);
  deliver(QM_CONNECTED, uintptr_t{0});
  EXPECT_TRUE(awayState.connected);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(shown.empty());
}

TEST_F(Dispatch, ModuleIdIsTakenWhetherOnOrOff) {
  awayState.active = false;
  // The fixture starts with 7, so an id ignored while off would show as 7 on the line that "@afk"
  // sends.
  deliver(QM_MODULEID, uintptr_t{42});
  awayState.active = true;
  deliver(QM_CLIENTLINE, "@afk");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].moduleId, 42u);
}

}  // namespace

namespace {

// MessagePump turns away what mayDispatch rejects without calling dispatchMessage, so each such
// message must be one that dispatchMessage leaves alone in every way, even with the module away
// and a line in the buffer that it would act on; each message it acts on must pass.
TEST_F(Dispatch, MessagesTurnedAwayEarlyAreOnesDispatchIgnores) {
  enterAwayMode();
  // Entering away mode sends and shows lines of its own; they must go, or the final checks for
  // empty lists would fail.
  sent.clear();
  shown.clear();
  const uint32_t acted[] = {WM_KEYDOWN,        WM_TIMER,      QM_CONNECTED,       QM_DISCONNECTED,
                            QM_ACTIVITY,       QM_PLAYERDESC, QM_WHISPERRECEIVED, QM_CLIENTLINE,
                            QM_WHISPERDISPLAY, QM_MODULEID};
  for (uint32_t msg : acted) EXPECT_TRUE(mayDispatch(msg)) << std::hex << msg;
  EXPECT_FALSE(mayDispatch(0x0200));  // a mouse move
  EXPECT_FALSE(mayDispatch(0x000F));  // a paint
  const uint32_t moduleBefore = moduleId;
  for (uint32_t msg = 0; msg < 0x10000; ++msg) {
    if (mayDispatch(msg)) continue;
    // Each code is tried with a command line and then with the idle timer's number, so one
    // mistaken for either kind of message would act. ASSERT stops at the first such code instead
    // of reporting thousands.
    ASSERT_EQ(deliver(msg, "@afk x|y"), 0) << std::hex << msg;
    ASSERT_EQ(deliver(msg, IDLE_TIMER_ID), 0) << std::hex << msg;
  }
  EXPECT_TRUE(awayState.away);
  EXPECT_TRUE(awayState.connected);
  EXPECT_EQ(moduleId, moduleBefore);
  EXPECT_EQ(std::string(awayState.savedDesc.c_str()), "mine");
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(shown.empty());
}

}  // namespace
