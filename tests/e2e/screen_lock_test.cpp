// "Away when the screen is locked" through the real Dozlet.dll: the stand-in answers the module's
// look at the input desktop and at the screen saver, patched in its import table, and tells the
// window the module registered for the session's notices of a lock or another user's turn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "proxy.h"

namespace {

using standin::EventKind;
using standin::Screen;
using standin::SessionNotices;
using standin::StandinProxy;
using Lines = std::vector<std::string>;

constexpr char ENTER[] = "\n(<>Dozlet: Entering Away Mode...\n";
constexpr char EXIT[] = "\n(<>Dozlet: Exiting Away Mode...\n";
constexpr char UNKNOWN[] =
    "\n(<>Dozlet: Your description is left as it is: Dozlet does not know it yet.\n";
constexpr char AWAY_LINE[] = "\ndesc Wearing a blue cloak. [AFF 0h,0m]\n";
constexpr char RESTORE_LINE[] = "\ndesc Wearing a blue cloak.\n";
constexpr char FLAG_AWAY_WHEN_LOCKED = 8;

// The default settings' file with the lock setting on, and with the delay and the description
// template as a row asks.
std::string lockSettings(uint32_t delay = 220, bool withDesc = true) {
  std::string file = StandinProxy::defaultSettings();
  file.back() = static_cast<char>(file.back() | FLAG_AWAY_WHEN_LOCKED);
  for (int i = 0; i < 4; ++i) file[i] = static_cast<char>(delay >> (8 * i));
  if (!withDesc) {
    const size_t length = static_cast<uint8_t>(file[4]);
    file.erase(12, length);
    file.replace(4, 4, std::string(4, '\0'));
  }
  return file;
}

class ScreenLock : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{}); }

  // Loaded, switched on by the proxy, connected and with a description captured; a module loaded
  // before is shut down first, as a proxy closes it.
  void start(const std::string& settings = lockSettings(),
             SessionNotices notices = SessionNotices::Given) {
    if (proxy.loaded()) proxy.shutdown();
    proxy.setScreen(Screen::Open);
    standin::LoadOptions options;
    options.settings = settings;
    options.notices = notices;
    proxy.load(options);
    proxy.connect();
    proxy.playerDesc("Wearing a blue cloak.");
  }

  StandinProxy proxy;
};

TEST_F(ScreenLock, ALockedScreenOrARunningSaverSendsAPresentPlayerAwayOnTheNextTick) {
  // A lock is told to the module by its notice; the saver and an open screen it asks about.
  const struct {
    const char* what;
    Screen screen;
    bool away;
    bool asks;
  } cases[] = {
      {"locked", Screen::Locked, true, false},
      {"screen saver", Screen::Saver, true, true},
      {"open", Screen::Open, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    proxy.wait(10);
    proxy.setScreen(c.screen);
    proxy.clearScreenAsked();
    size_t mark = proxy.mark();
    const uint32_t handled = proxy.ticks().handled;
    proxy.wait(1);
    EXPECT_EQ(proxy.screenAsked(), c.asks);
    EXPECT_EQ(proxy.ticks().handled, handled + 1);
    if (!c.away) {
      EXPECT_EQ(proxy.clientTexts(mark), Lines{});
      EXPECT_EQ(proxy.serverLines(mark), Lines{});
      continue;
    }
    // As the idle delay enters away mode: the notice, the away text, its journal, the replies.
    EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
    EXPECT_EQ(proxy.serverLines(mark), Lines{AWAY_LINE});
    EXPECT_EQ(proxy.folderFiles().size(), 2u) << "data.ini and the restore journal";
    proxy.whisper("Ann");
    EXPECT_EQ(proxy.serverLines(mark).back(), "\nwh Ann Been out for 0 hours and 0 minutes.\n");
    proxy.wait(60);
    EXPECT_EQ(proxy.serverLines(mark).back(), "\ndesc Wearing a blue cloak. [AFF 0h,1m]\n");

    mark = proxy.mark();
    proxy.key();
    EXPECT_EQ(proxy.clientTexts(mark),
              (Lines{EXIT, "\n(<>Dozlet: 1 whisper while you were away: Ann.\n"}));
    EXPECT_EQ(proxy.serverLines(mark), Lines{RESTORE_LINE});
    EXPECT_EQ(proxy.folderFiles(), Lines{"data.ini"});
  }
}

// Each signal as Windows gives it, with the session's notices and without them. A locked session,
// another user's turn at the console and the saver send the player away; a secure desktop (a UAC
// prompt, the Ctrl+Alt+Del screen) is no lock, and only where the input desktop is all the module
// can look at does it look like one.
TEST_F(ScreenLock, EachSignalWithTheSessionsNoticesAndWithout) {
  const struct {
    const char* what;
    SessionNotices notices;
    Screen screen;
    bool away;
  } cases[] = {
      {"notices, locked", SessionNotices::Given, Screen::Locked, true},
      {"notices, console disconnected", SessionNotices::Given, Screen::Disconnected, true},
      {"notices, saver", SessionNotices::Given, Screen::Saver, true},
      {"notices, secure desktop", SessionNotices::Given, Screen::Secure, false},
      {"notices, open", SessionNotices::Given, Screen::Open, false},
      {"no notices, locked", SessionNotices::Missing, Screen::Locked, true},
      {"no notices, console disconnected", SessionNotices::Missing, Screen::Disconnected, true},
      {"no notices, saver", SessionNotices::Missing, Screen::Saver, true},
      {"no notices, secure desktop", SessionNotices::Missing, Screen::Secure, true},
      {"registration refused, locked", SessionNotices::Refused, Screen::Locked, true},
      {"registration refused, secure desktop", SessionNotices::Refused, Screen::Secure, true},
      {"registration refused, open", SessionNotices::Refused, Screen::Open, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(lockSettings(), c.notices);
    EXPECT_EQ(proxy.sessionWindows().size(), c.notices == SessionNotices::Given ? 1u : 0u);
    proxy.wait(10);
    const size_t mark = proxy.mark();
    proxy.setScreen(c.screen);
    proxy.wait(1);
    EXPECT_EQ(proxy.clientTexts(mark), c.away ? Lines{ENTER} : Lines{});
    EXPECT_EQ(proxy.serverLines(mark), c.away ? Lines{AWAY_LINE} : Lines{});
    // The end of a lock or of the other user's turn is no return; the key press is.
    proxy.setScreen(Screen::Open);
    proxy.wait(30);
    EXPECT_EQ(proxy.clientTexts(mark).size(), c.away ? 1u : 0u);
    if (c.away) {
      proxy.key();
      EXPECT_EQ(proxy.clientTexts(mark).back(), EXIT);
    }
    proxy.shutdown();
    EXPECT_EQ(proxy.sessionWindows(), std::vector<HWND>{}) << "unregistered by Shutdown";
  }
}

// The module's window for the notices: message-only, registered for its own session alone, and
// gone with the registration in Shutdown; nothing is registered where the calls are not found.
TEST_F(ScreenLock, TheNoticesWindowIsTheModulesOwnAndGoesInShutdown) {
  start();
  ASSERT_EQ(proxy.sessionWindows().size(), 1u);
  const HWND window = proxy.sessionWindows().front();
  EXPECT_TRUE(IsWindow(window));
  // Message-only: its parent is the one a window made under HWND_MESSAGE gets.
  const HWND own =
      CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetAncestor(own, GA_PARENT));
  DestroyWindow(own);
  EXPECT_EQ(reinterpret_cast<HMODULE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), proxy.module());
  const auto registrations = [&] {
    std::vector<uint32_t> flags;
    for (const auto& call : proxy.systemCalls()) {
      if (call.kind == EventKind::RegisterSession) flags.push_back(call.value);
    }
    return flags;
  };
  EXPECT_EQ(registrations(), std::vector<uint32_t>{0}) << "NOTIFY_FOR_THIS_SESSION";
  proxy.shutdown();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(proxy.systemCalls().back().kind, EventKind::UnregisterSession);

  start(lockSettings(), SessionNotices::Missing);
  EXPECT_EQ(registrations(), std::vector<uint32_t>{});
}

// Until a notice says otherwise the session is not locked: a lock that began before the load is
// not seen, since the module cannot tell it from a secure desktop.
TEST_F(ScreenLock, ALockFromBeforeTheLoadIsNotSeenUntilItsNotice) {
  start();
  proxy.shutdown();
  proxy.setScreen(Screen::Locked);
  standin::LoadOptions options;
  options.settings = lockSettings();
  proxy.load(options);
  proxy.connect();
  proxy.playerDesc("Wearing a blue cloak.");
  const size_t mark = proxy.mark();
  proxy.wait(30);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  proxy.setScreen(Screen::Open);
  proxy.setScreen(Screen::Locked);
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
}

// However the screen stands, these players stay where they are, and only a tick that could send
// the player away looks at the screen at all.
TEST_F(ScreenLock, NobodyButAConnectedSwitchedOnPresentPlayerIsSentAway) {
  const struct {
    const char* what;
    std::string settings;
    std::function<void(StandinProxy&)> situation;
  } cases[] = {
      {"the setting off", StandinProxy::defaultSettings(), [](StandinProxy&) {}},
      {"switched off", lockSettings(), [](StandinProxy& host) { host.activate(0); }},
      {"disconnected", lockSettings(), [](StandinProxy& host) { host.disconnect(); }},
      {"no working description", lockSettings(220, false), [](StandinProxy&) {}},
  };
  for (const auto& c : cases) {
    for (const Screen screen : {Screen::Locked, Screen::Saver}) {
      SCOPED_TRACE(std::string(c.what) + (screen == Screen::Locked ? ", locked" : ", saver"));
      start(c.settings);
      c.situation(proxy);
      proxy.setScreen(screen);
      proxy.clearScreenAsked();
      const size_t mark = proxy.mark();
      proxy.wait(30);
      EXPECT_FALSE(proxy.screenAsked());
      EXPECT_EQ(proxy.clientTexts(mark), Lines{});
      EXPECT_EQ(proxy.serverLines(mark), Lines{});
    }
  }
}

TEST_F(ScreenLock, WhileAwayTheScreenIsNotAskedAndUnlockingIsNoReturn) {
  start();
  proxy.line("@afk");
  proxy.setScreen(Screen::Locked);
  proxy.clearScreenAsked();
  size_t mark = proxy.mark();
  proxy.wait(60);
  EXPECT_FALSE(proxy.screenAsked());
  EXPECT_EQ(proxy.clientTexts(mark), Lines{}) << "no second entry";
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Wearing a blue cloak. [AFF 0h,1m]\n"});

  proxy.setScreen(Screen::Open);
  proxy.wait(60);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{});
  EXPECT_EQ(proxy.serverLines(mark).size(), 2u) << "still away: the refresh goes on";
  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.clientTexts(mark), Lines{EXIT});
  EXPECT_EQ(proxy.serverLines(mark), Lines{RESTORE_LINE});
  proxy.wait(219);
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u) << "back, the idle delay alone counts again";
}

// The delay of 0 keeps only idling from sending the player away: the lock still does, and its
// period counts the minutes on, the description and a whisper alike.
TEST_F(ScreenLock, AnIdleDelayOfZeroDoesNotStopTheLockNorItsRefreshes) {
  start(lockSettings(0));
  proxy.wait(600);
  EXPECT_EQ(proxy.clientTexts(), Lines{});
  proxy.setScreen(Screen::Saver);
  const size_t mark = proxy.mark();
  proxy.wait(1);
  EXPECT_EQ(proxy.clientTexts(mark), Lines{ENTER});
  EXPECT_EQ(proxy.serverLines(mark), Lines{AWAY_LINE});
  proxy.wait(3660);
  const Lines lines = proxy.serverLines(mark);
  ASSERT_EQ(lines.size(), 62u) << "the first line and one a minute";
  EXPECT_EQ(lines.back(), "\ndesc Wearing a blue cloak. [AFF 1h,1m]\n");
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark).back(), "\nwh Ann Been out for 1 hours and 1 minutes.\n");
}

// Locked before the proxy reported any description: the player is told, and nothing but the
// replies goes out until a report comes.
TEST_F(ScreenLock, ALockBeforeAnyReportLeavesTheDescriptionAlone) {
  proxy.setScreen(Screen::Open);
  standin::LoadOptions options;
  options.settings = lockSettings();
  proxy.load(options);
  proxy.connect();
  proxy.setScreen(Screen::Locked);
  size_t mark = proxy.mark();
  proxy.wait(61);
  EXPECT_EQ(proxy.clientTexts(mark), (Lines{ENTER, UNKNOWN}));
  proxy.whisper("Ann");
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\nwh Ann Been out for 0 hours and 1 minutes.\n"});
  proxy.playerDesc("Wearing a blue cloak.");
  proxy.wait(60);
  EXPECT_EQ(proxy.serverLines(mark).back(), "\ndesc Wearing a blue cloak. [AFF 0h,2m]\n");
  mark = proxy.mark();
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark), Lines{RESTORE_LINE});
}

}  // namespace
