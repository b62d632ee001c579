// The settings dialog worked with real key presses from outside Wine: xdotool sends XTEST events
// to the X display, and Wine delivers them as a keyboard would, key state and all. This program is
// the proxy's side: it opens the dialog through the real Dozlet.dll, runs the host's message loop
// (with IsDialogMessage, as a host of a modeless dialog must) and plays a scenario of steps from a
// thread timer, which keeps ticking inside the context menu's and the name dialog's modal loops.
// What is seen is read through the Win32 API: Wine's menus show black in a grab of the X screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proxy.h"
#include "resources/resource.h"
#include "windows_support.h"

namespace {

// ---- the Unix side ----

// A Wine program runs a Unix one through CreateProcess, but gets no handle to wait on; the helper
// script (XINPUT_HELPER, a Unix path) writes xdotool's exit status into a file when it is done.
std::string unixPath(const std::string& windowsPath) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto toUnix = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return {};
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
  char* name = toUnix(wide);
  if (name == nullptr) return {};
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

std::string workFolder() {
  return standin::StandinProxy::programFolder();
}

// One run of xdotool, started at once and finished when its status file appears.
class XdoRun {
 public:
  explicit XdoRun(std::string arguments) : arguments_(std::move(arguments)) {}

  bool start() {
    static int runs = 0;
    donePath_ = workFolder() + "xinput-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++runs) + ".done";
    DeleteFileA(donePath_.c_str());
    const std::string unixDone = unixPath(donePath_);
    if (unixDone.empty()) return false;
    std::string command = "/bin/sh " XINPUT_HELPER " " + unixDone + " " + arguments_;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return false;
    }
    // A Unix program comes without handles; close whatever there is.
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    return true;
  }

  // xdotool's exit status once it has finished; what it printed is in output().
  std::optional<int> status() {
    std::ifstream done(donePath_);
    int code = -1;
    if (!(done >> code)) return std::nullopt;
    done.ignore(1);
    std::getline(done, output_);
    done.close();
    DeleteFileA(donePath_.c_str());
    return code;
  }

  const std::string& arguments() const { return arguments_; }
  const std::string& output() const { return output_; }

 private:
  std::string arguments_;
  std::string donePath_;
  std::string output_;
};

// ---- the host's message loop ----

void pumpHostLoop() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    const HWND dialog = settingsWindow();
    if (dialog != nullptr && IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// ---- scenarios ----

struct Step {
  std::string what;
  std::function<bool()> done;  // asked on every tick until it answers true
};

struct Scenario {
  std::deque<Step> steps;
  DWORD stepStarted = 0;
  bool finished = false;
  std::string failure;
  std::string lastSeen;  // what a waiting step saw last, for the report when it times out
};
Scenario scenario;
constexpr DWORD STEP_LIMIT_MS = 10000;

void fail(const std::string& why) {
  scenario.failure = why;
  scenario.steps.clear();
  scenario.finished = true;
  // Whatever modal loop waits for a step that never comes is closed, so the test fails instead
  // of hanging.
  EndMenu();
  if (HWND name = nameDialogWindow()) EndDialog(name, 0);
}

void CALLBACK scenarioTick(HWND, UINT, UINT_PTR, DWORD) {
  static bool inTick = false;
  if (inTick || scenario.finished) return;
  if (scenario.steps.empty()) {
    scenario.finished = true;
    return;
  }
  inTick = true;
  if (GetTickCount() - scenario.stepStarted > STEP_LIMIT_MS) {
    std::string why = "step timed out: " + scenario.steps.front().what;
    if (!scenario.lastSeen.empty()) why += " (saw " + scenario.lastSeen + ")";
    fail(why);
  } else if (scenario.steps.front().done()) {
    if (!scenario.steps.empty()) scenario.steps.pop_front();
    scenario.stepStarted = GetTickCount();
    scenario.lastSeen.clear();
  }
  inTick = false;
}

::testing::AssertionResult play(std::vector<Step> steps) {
  scenario = {};
  for (Step& step : steps) scenario.steps.push_back(std::move(step));
  scenario.stepStarted = GetTickCount();
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, scenarioTick);
  while (!scenario.finished) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pumpHostLoop();
  }
  KillTimer(nullptr, timer);
  pumpHostLoop();
  if (!scenario.failure.empty()) return ::testing::AssertionFailure() << scenario.failure;
  return ::testing::AssertionSuccess();
}

// One xdotool command; the step is done when xdotool is.
Step xdo(const std::string& arguments) {
  auto run = std::make_shared<XdoRun>(arguments);
  auto started = std::make_shared<bool>(false);
  return {"xdotool " + arguments, [run, started] {
            if (!*started) {
              *started = true;
              if (!run->start()) fail("cannot start xdotool " + run->arguments());
              return false;
            }
            const std::optional<int> status = run->status();
            if (!status) return false;
            if (*status != 0) {
              fail("xdotool " + run->arguments() + " ended with " + std::to_string(*status));
            }
            return true;
          }};
}

// Wine gives the X keyboard focus to the window it activates; the keys are sent only once it is
// there, so that they can go nowhere else.
Step untilXFocusOn(const std::string& title) {
  auto run = std::make_shared<std::optional<XdoRun>>();
  return {"the X keyboard focus on \"" + title + "\"", [run, title] {
            if (!run->has_value()) {
              run->emplace("getwindowfocus getwindowname");
              if (!(*run)->start()) fail("cannot start xdotool getwindowfocus");
              return false;
            }
            const std::optional<int> status = (*run)->status();
            if (!status) return false;
            const std::string seen = (*run)->output();
            scenario.lastSeen = "\"" + seen + "\"";
            run->reset();  // asked again on the next tick, until it is there
            return *status == 0 && seen == title;
          }};
}

// Real key presses, as xdotool names them: "Tab", "shift+F10", "ctrl+v", "Delete".
Step keys(const std::string& names) {
  return xdo("key " + names);
}

// Text typed key by key (no blanks: the command line is split at them).
Step type(const std::string& text) {
  return xdo("type --delay 5 " + text);
}

Step until(const std::string& what, std::function<bool()> condition) {
  return {what, std::move(condition)};
}

// Runs of steps played one after the other.
std::vector<Step> join(std::initializer_list<std::vector<Step>> runs) {
  std::vector<Step> steps;
  for (const std::vector<Step>& run : runs) steps.insert(steps.end(), run.begin(), run.end());
  return steps;
}

// The name dialog, once it is open with the focus on its field: `name` typed, then Enter.
std::vector<Step> nameEntered(const std::string& name) {
  return {until("the name dialog open",
                [] {
                  const HWND dialog = nameDialogWindow();
                  return dialog != nullptr && GetFocus() == GetDlgItem(dialog, IDC_NAME);
                }),
          type(name),
          until("the name typed",
                [name] {
                  const HWND dialog = nameDialogWindow();
                  return dialog != nullptr && windowText(GetDlgItem(dialog, IDC_NAME)) == name;
                }),
          keys("Return")};
}

Step then(const std::string& what, std::function<void()> action) {
  return {what, [action = std::move(action)] {
            action();
            return true;
          }};
}

// ---- what the dialog shows ----

int focusedId() {
  const HWND focus = GetFocus();
  return focus == nullptr ? 0 : GetDlgCtrlID(focus);
}

std::string settingsWithNames(const std::vector<std::string>& names) {
  std::string file = standin::StandinProxy::defaultSettings();
  file += little32(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) file += name + '\0';
  return file;
}

constexpr char DEFAULT_DESC[] = "<desc> [AFF <hour>h,<min>m]";

// ---- the fixture ----

class RealInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char display[256] = {};
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
      GTEST_SKIP() << "no X display to send real input to";
    }
    if (unixPath(workFolder()).empty()) GTEST_SKIP() << "not running under Wine";
    XdoRun probe("getdisplaygeometry");
    ASSERT_TRUE(probe.start()) << "cannot start " XINPUT_HELPER;
    std::optional<int> status;
    for (DWORD started = GetTickCount(); !status && GetTickCount() - started < STEP_LIMIT_MS;) {
      Sleep(10);
      status = probe.status();
    }
    ASSERT_TRUE(status.has_value()) << XINPUT_HELPER " never finished";
    if (*status == 127) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(*status, 0) << "xdotool cannot reach the display " << display;

    proxy.emplace();
    standin::LoadOptions options;
    options.settings = before_;
    proxy->load(options);
    ASSERT_TRUE(proxy->anomalies().empty()) << proxy->anomalies().front();
    openDialog();
  }

  void openDialog() {
    proxy->beckon();
    dialog = settingsWindow();
    ASSERT_NE(dialog, nullptr) << "Beckon opened no settings dialog";
    // Keys go where the system puts the focus: the dialog must be the active window first.
    ASSERT_TRUE(play({until("the dialog is active",
                            [this] {
                              return GetActiveWindow() == dialog && GetFocus() != nullptr &&
                                     IsChild(dialog, GetFocus());
                            }),
                      untilXFocusOn(SETTINGS_CAPTION)}));
  }

  void TearDown() override {
    if (proxy && proxy->loaded() && settingsWindow() != nullptr) proxy->beckon();
    for (HWND left : settingsWindows()) DestroyWindow(left);
  }

  HWND item(int id) const { return GetDlgItem(dialog, id); }
  HWND list() const { return item(IDC_BLACKLIST); }

  // As the dialog manager moves the focus, so that a field's text is selected as by Tab.
  Step focus(int id) {
    return then("focus on " + std::to_string(id), [this, id] {
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE);
    });
  }

  Step untilFocusOn(int id) {
    return until("focus on " + std::to_string(id), [id] { return focusedId() == id; });
  }

  std::string before_ = settingsWithNames({"Zed", "amy", "Bob"});
  // Made once the display is known to be there: the proxy's main window needs one.
  std::optional<standin::StandinProxy> proxy;
  HWND dialog = nullptr;
};

// ---- Tab, Enter and Escape ----

TEST_F(RealInputTest, TabAndShiftTabWalkTheControlsInTemplateOrder) {
  const int order[] = {IDOK,
                       IDCANCEL,
                       IDC_WHISPER_TEMPLATE,
                       IDC_DESC_TEMPLATE,
                       IDC_AWAY_DELAY,
                       IDC_AUTO_ACTIVATE,
                       IDC_BLACKLIST,
                       IDC_HELP_TEXT,
                       IDC_HIDE_BLACKLISTED,
                       IDC_AWAY_WHEN_LOCKED};
  const int count = static_cast<int>(std::size(order));
  std::vector<Step> steps = {focus(IDOK), untilFocusOn(IDOK)};
  // Once round and back to the start, then two steps back.
  for (int i = 1; i <= count; ++i) {
    steps.push_back(keys("Tab"));
    steps.push_back(untilFocusOn(order[i % count]));
  }
  steps.push_back(keys("shift+Tab"));
  steps.push_back(untilFocusOn(order[count - 1]));
  steps.push_back(keys("shift+Tab"));
  steps.push_back(untilFocusOn(order[count - 2]));
  EXPECT_TRUE(play(std::move(steps)));
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(RealInputTest, EnterAppliesWhatWasTypedAndEscapeDiscardsIt) {
  const struct {
    const char* key;
    bool saved;
  } cases[] = {{"Return", true}, {"Escape", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (!IsWindow(dialog)) openDialog();
    EXPECT_TRUE(
        play({focus(IDC_AWAY_DELAY), untilFocusOn(IDC_AWAY_DELAY), type("45"),
              until("the delay typed", [this] { return windowText(item(IDC_AWAY_DELAY)) == "45"; }),
              keys(c.key), until("the dialog closed", [this] { return !IsWindow(dialog); })}));
    // OK rewrites the list in its sorted order.
    std::string expected = c.saved ? settingsWithNames({"amy", "Bob", "Zed"}) : before_;
    if (c.saved) expected.replace(0, 4, little32(45));
    EXPECT_EQ(proxy->readSettings(), expected);
    before_ = expected;
  }
}

// Reached by Tab from the box above it, and the space bar sets it as the others.
TEST_F(RealInputTest, TheSpaceBarSetsTheLockBoxReachedByTabAndEnterSavesIt) {
  const HWND box = item(IDC_AWAY_WHEN_LOCKED);
  EXPECT_TRUE(play(
      {focus(IDC_HIDE_BLACKLISTED), untilFocusOn(IDC_HIDE_BLACKLISTED), keys("Tab"),
       untilFocusOn(IDC_AWAY_WHEN_LOCKED), keys("space"),
       until("the box set", [box] { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }),
       keys("Return"), until("the dialog closed", [this] { return !IsWindow(dialog); })}));
  std::string expected = settingsWithNames({"amy", "Bob", "Zed"});
  expected[12 + 27 + 44] = 1 | 8;  // the flags byte
  EXPECT_EQ(proxy->readSettings(), expected);
}

// ---- the clipboard keys ----

TEST_F(RealInputTest, CtrlVPastesOnceAndCtrlAltVTypesNothing) {
  ASSERT_TRUE(setClipboard("CLIP"));
  const HWND desc = item(IDC_DESC_TEMPLATE);
  EXPECT_TRUE(
      play({focus(IDC_DESC_TEMPLATE), untilFocusOn(IDC_DESC_TEMPLATE), keys("End"), keys("ctrl+v"),
            until("the clipboard pasted",
                  [desc] { return windowText(desc) == std::string(DEFAULT_DESC) + "CLIP"; }),
            // Ctrl and Alt together are AltGr's: no paste, and on this layout no character.
            keys("ctrl+alt+v"), keys("x"),
            until("the x typed", [desc] { return windowText(desc).back() == 'x'; })}));
  EXPECT_EQ(windowText(desc), std::string(DEFAULT_DESC) + "CLIPx");
  EXPECT_EQ(clipboardText(), "CLIP");
}

// Letters pasted into the delay change nothing; of a text with digits only the digits arrive.
TEST_F(RealInputTest, APasteIntoTheDelayKeepsOnlyDigits) {
  const HWND delay = item(IDC_AWAY_DELAY);
  EXPECT_TRUE(play({
      then("letters on the clipboard", [] { setClipboard("abc"); }),
      // The whole delay selected, as by Tab.
      focus(IDC_AWAY_DELAY),
      untilFocusOn(IDC_AWAY_DELAY),
      keys("ctrl+v"),
      then("a number among letters on the clipboard", [] { setClipboard("4 sec 5"); }),
      // Had the letters gone in, these digits would follow them.
      keys("shift+Insert"),
      until("the digits pasted over the selection", [delay] { return windowText(delay) == "45"; }),
      keys("Return"),
      until("the dialog closed", [this] { return !IsWindow(dialog); }),
  }));
  const std::optional<std::string> saved = proxy->readSettings();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->substr(0, 4), little32(45));
}

// ---- the blacklist from the keyboard ----

TEST_F(RealInputTest, ShiftF10AndTheMenuKeyOpenTheMenuAtTheSelectedName) {
  LRESULT selectedWhileOpen = -2;
  RECT menuFrame = {};
  POINT nameCorner = {};
  const HWND names = list();
  EXPECT_TRUE(play({
      focus(IDC_BLACKLIST),
      untilFocusOn(IDC_BLACKLIST),
      // The first key selects the name under the list's caret, the first one; then the second.
      keys("Home"),
      keys("Down"),
      until("the second name selected",
            [names] { return SendMessageA(names, LB_GETCURSEL, 0, 0) == 1; }),
      keys("shift+F10"),
      until("the menu open at the name",
            [&] {
              const HWND menu = visibleMenuWindow();
              if (menu == nullptr) return false;
              GetWindowRect(menu, &menuFrame);
              RECT name = {};
              SendMessageA(names, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&name));
              nameCorner = {name.left, name.bottom};
              ClientToScreen(names, &nameCorner);
              selectedWhileOpen = SendMessageA(names, LB_GETCURSEL, 0, 0);
              return true;
            }),
      keys("Escape"),
      until("the menu closed", [] { return visibleMenuWindow() == nullptr; }),
      keys("Menu"),
      until("the menu open again", [] { return visibleMenuWindow() != nullptr; }),
      // Add..., Remove.
      keys("Down Down Return"),
      until("the name removed", [names] { return SendMessageA(names, LB_GETCOUNT, 0, 0) == 2; }),
  }));
  EXPECT_EQ(selectedWhileOpen, 1);
  EXPECT_EQ(menuFrame.left, nameCorner.x);
  EXPECT_EQ(menuFrame.top, nameCorner.y);
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Zed"}));
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(RealInputTest, DeleteRemovesTheSelectedNameAndInsertAddsOne) {
  const HWND names = list();
  EXPECT_TRUE(play(join({
      {
          focus(IDC_BLACKLIST),
          untilFocusOn(IDC_BLACKLIST),
          // With nothing selected, the list's first key selects the name under its caret.
          keys("Home End"),
          until("the last name selected",
                [names] { return SendMessageA(names, LB_GETCURSEL, 0, 0) == 2; }),
          keys("Delete"),
          until("the name removed",
                [names] { return SendMessageA(names, LB_GETCOUNT, 0, 0) == 2; }),
          keys("Insert"),
      },
      nameEntered("Kit"),
      {until("the name dialog closed", [] { return nameDialogWindow() == nullptr; })},
  })));
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Bob", "Kit"}));
  EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), 2) << "the added name is not selected";
  EXPECT_TRUE(
      play({keys("Return"), until("the dialog closed", [this] { return !IsWindow(dialog); })}));
  EXPECT_EQ(proxy->readSettings(), settingsWithNames({"amy", "Bob", "Kit"}));
}

// A right-click leaves the focus where it was, in the description field; once Add... is done,
// the Delete that the player presses for the new name must take the name, not the template.
TEST_F(RealInputTest, DeleteAfterAddFromARightClickRemovesTheAddedName) {
  const HWND names = list();
  const HWND desc = item(IDC_DESC_TEMPLATE);
  RECT bob = {};
  SendMessageA(names, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&bob));
  POINT at = {(bob.left + bob.right) / 2, (bob.top + bob.bottom) / 2};
  ClientToScreen(names, &at);
  EXPECT_TRUE(play(join({
      {
          focus(IDC_DESC_TEMPLATE), untilFocusOn(IDC_DESC_TEMPLATE),
          xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3"),
          until("the menu open", [] { return visibleMenuWindow() != nullptr; }),
          keys("Down Return"),  // Add...
      },
      nameEntered("Kit"),
      {
          until("the name added and selected",
                [names] {
                  return nameDialogWindow() == nullptr &&
                         SendMessageA(names, LB_GETCURSEL, 0, 0) == 2;
                }),
          untilXFocusOn(SETTINGS_CAPTION),
          keys("Delete"),
          until("the name removed",
                [names] { return SendMessageA(names, LB_GETCOUNT, 0, 0) == 3; }),
      },
  })));
  EXPECT_EQ(focusedId(), IDC_BLACKLIST);
  EXPECT_EQ(windowText(desc), DEFAULT_DESC);
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Bob", "Zed"}));
  // "Zed" moved up into the gap and is selected.
  EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), 2);
}

TEST_F(RealInputTest, RepeatedDeleteEmptiesTheListNameByName) {
  const HWND names = list();
  const auto left = [names](LRESULT count) {
    return until(std::to_string(count) + " names left",
                 [names, count] { return SendMessageA(names, LB_GETCOUNT, 0, 0) == count; });
  };
  EXPECT_TRUE(play({
      focus(IDC_BLACKLIST),
      untilFocusOn(IDC_BLACKLIST),
      keys("Home"),
      until("the first name selected",
            [names] { return SendMessageA(names, LB_GETCURSEL, 0, 0) == 0; }),
      keys("Delete"),
      left(2),
      keys("Delete"),
      left(1),
  }));
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"Zed"}));
  EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(play({keys("Delete"), left(0)}));
  EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_TRUE(
      play({keys("Return"), until("the dialog closed", [this] { return !IsWindow(dialog); })}));
  EXPECT_EQ(proxy->readSettings(), standin::StandinProxy::defaultSettings());
}

// ---- the field limits ----

TEST_F(RealInputTest, TypingStopsAtTheFieldLimits) {
  const HWND delay = item(IDC_AWAY_DELAY);
  const HWND whisper = item(IDC_WHISPER_TEMPLATE);
  const std::string nearlyFull(2044, 'w');
  EXPECT_TRUE(play({
      focus(IDC_AWAY_DELAY),
      untilFocusOn(IDC_AWAY_DELAY),
      type("123456789012345"),
      until("the delay field full", [delay] { return windowText(delay) == "1234567890"; }),
      // Three characters short of the limit, the caret at the end.
      then("a nearly full whisper",
           [whisper, &nearlyFull] { SetWindowTextA(whisper, nearlyFull.c_str()); }),
      focus(IDC_WHISPER_TEMPLATE),
      untilFocusOn(IDC_WHISPER_TEMPLATE),
      keys("End"),
      type("abcdef"),
      until("the whisper field full", [whisper] { return GetWindowTextLengthA(whisper) == 2047; }),
      // More typing changes nothing; OK keeps the lot.
      type("gh"),
      keys("Return"),
      until("the dialog closed", [this] { return !IsWindow(dialog); }),
  }));
  const std::optional<std::string> saved = proxy->readSettings();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->substr(0, 4), little32(1234567890));
  EXPECT_NE(saved->find(nearlyFull + "abc"), std::string::npos);
  EXPECT_EQ(saved->find(nearlyFull + "abcd"), std::string::npos);
}

}  // namespace
