// The settings dialog and the blacklist editor, driven through the real Dozlet.dll in the stand-in
// proxy as a user would drive them: the dialog's own windows are read and clicked, the context
// menu and the name dialog (nested modal loops) are worked from a thread timer, and what counts
// is what reaches data.ini and the game server.
#include <gtest/gtest.h>
#include <windows.h>
// For BCM_GETIDEALSIZE only: nothing here links the common controls.
#include <commctrl.h>

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import_patch.h"
#include "windows_support.h"
#include "proxy.h"
#include "resources/resource.h"

namespace {

using standin::EventKind;
using standin::StandinProxy;

constexpr char DEFAULT_DESC[] = "<desc> [AFF <hour>h,<min>m]";
constexpr char DEFAULT_WHISPER[] = "Been out for <hour> hours and <min> minutes.";

// ---- data.ini, written out independently of the module's own encoder ----

struct SettingsFile {
  uint32_t delay = 220;
  std::string desc = DEFAULT_DESC;
  std::string whisper = DEFAULT_WHISPER;
  uint8_t flags = 1;  // 1 auto-activate, 2 invert, 4 hide, 8 away when the screen is locked
  std::vector<std::string> names = {};

  std::string bytes() const {
    std::string out = little32(delay) + little32(static_cast<uint32_t>(desc.size())) +
                      little32(static_cast<uint32_t>(whisper.size())) + desc + whisper;
    out += static_cast<char>(flags);
    if (!names.empty()) {
      out += little32(static_cast<uint32_t>(names.size()));
      for (const std::string& name : names) out += name + '\0';
    }
    return out;
  }
};

// ---- windows of this thread ----

std::string itemText(HWND dialog, int id) {
  return windowText(GetDlgItem(dialog, id));
}

bool checked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// ---- nested modal loops, worked from a thread timer ----

// Each step runs on a timer tick until it reports that it has done its part; the timer keeps
// ticking inside TrackPopupMenu, DialogBoxParam and the dialog's own loops.
struct Script {
  std::deque<std::function<bool()>> steps;
  int ticks = 0;
  bool timedOut = false;
};
Script script;
constexpr int SCRIPT_TICK_LIMIT = 125;  // 5 s of 40 ms ticks

void CALLBACK scriptTick(HWND, UINT, UINT_PTR, DWORD) {
  if (script.steps.empty()) return;
  if (++script.ticks > SCRIPT_TICK_LIMIT) {
    // Whatever waits for a step that never comes is closed, so the test fails instead of hanging.
    script.timedOut = true;
    script.steps.clear();
    EndMenu();
    if (HWND dialog = nameDialogWindow()) EndDialog(dialog, 0);
    return;
  }
  if (script.steps.front()()) script.steps.pop_front();
}

// Runs `action` (which enters a modal loop) while the steps are worked off; true when every step
// ran.
::testing::AssertionResult runScript(std::vector<std::function<bool()>> steps,
                                     const std::function<void()>& action) {
  script = {};
  for (auto& step : steps) script.steps.push_back(std::move(step));
  const UINT_PTR timer = SetTimer(nullptr, 0, 40, scriptTick);
  action();
  KillTimer(nullptr, timer);
  if (script.timedOut) return ::testing::AssertionFailure() << "a scripted step timed out";
  if (!script.steps.empty()) {
    return ::testing::AssertionFailure() << script.steps.size() << " scripted steps never ran";
  }
  return ::testing::AssertionSuccess();
}

enum MenuChoice { DISMISS = 0, ADD = 1, REMOVE = 2, FLUSH = 3, INVERT = 4 };

// What the context menu showed when it was open.
struct MenuSeen {
  bool shown = false;
  bool invertChecked = false;
  bool invertGrayed = true;
  LRESULT selection = -2;  // the list's selection while the menu was up
  POINT corner = {};       // the menu window's top left corner, on the screen
};

std::function<bool()> chooseFromMenu(MenuChoice choice, HWND list, MenuSeen* seen) {
  return [=] {
    const HWND menu = visibleMenuWindow();
    if (menu == nullptr) return false;
    const auto handle = reinterpret_cast<HMENU>(SendMessageA(menu, MN_GETHMENU, 0, 0));
    const UINT state = GetMenuState(handle, IDM_INVERT, MF_BYCOMMAND);
    if (seen != nullptr) {
      seen->shown = true;
      seen->invertChecked = (state & MF_CHECKED) != 0;
      seen->invertGrayed = (state & (MF_GRAYED | MF_DISABLED)) != 0;
      seen->selection = SendMessageA(list, LB_GETCURSEL, 0, 0);
      RECT placed = {};
      GetWindowRect(menu, &placed);
      seen->corner = {placed.left, placed.top};
    }
    if (choice == DISMISS) {
      PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      for (int i = 0; i < choice; ++i) PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
    return true;
  };
}

// The right-click that opens the editor's menu, at a point in the list's client area.
void rightClick(HWND list, POINT at) {
  SendMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
}

POINT itemCentre(HWND list, int index) {
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
  return {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
}

POINT belowLastItem(HWND list) {
  RECT client = {};
  GetClientRect(list, &client);
  return {client.right / 2, client.bottom - 2};
}

struct NameDialogSeen {
  bool shown = false;
  bool focusOnName = false;
  HWND owner = nullptr;
  std::string textAfterOk;
  bool stillOpenAfterOk = false;
};

// Types `name` into the name dialog and presses OK; with `thenCancel` the dialog is expected to
// stay open after OK and is cancelled on the next tick.
std::vector<std::function<bool()>> nameDialogSteps(const std::string& name, NameDialogSeen* seen,
                                                   bool thenCancel = false) {
  std::vector<std::function<bool()>> steps;
  steps.push_back([=] {
    const HWND dialog = nameDialogWindow();
    if (dialog == nullptr) return false;
    seen->shown = true;
    seen->focusOnName = GetFocus() == GetDlgItem(dialog, IDC_NAME);
    seen->owner = GetWindow(dialog, GW_OWNER);
    SetDlgItemTextA(dialog, IDC_NAME, name.c_str());
    press(dialog, IDOK);
    return true;
  });
  if (thenCancel) {
    steps.push_back([=] {
      const HWND dialog = nameDialogWindow();
      seen->stillOpenAfterOk = dialog != nullptr;
      if (dialog == nullptr) return true;
      seen->textAfterOk = itemText(dialog, IDC_NAME);
      press(dialog, IDCANCEL);
      return true;
    });
  }
  return steps;
}

// ---- the fixture ----

class DialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The dialog's procedures live in the module, which the stand-in unloads next.
    if (proxy.loaded() && settingsWindow() != nullptr) proxy.beckon();
    for (HWND left : settingsWindows()) DestroyWindow(left);
  }

  void load(std::optional<std::string> file = std::nullopt) {
    standin::LoadOptions options;
    options.settings = std::move(file);
    proxy.load(options);
    ASSERT_TRUE(proxy.anomalies().empty()) << proxy.anomalies().front();
  }

  HWND open() {
    proxy.beckon();
    const HWND dialog = settingsWindow();
    EXPECT_NE(dialog, nullptr) << "Beckon opened no settings dialog";
    return dialog;
  }

  HWND list(HWND dialog) const { return GetDlgItem(dialog, IDC_BLACKLIST); }

  // Opens the context menu over `at` and takes `choice`; what the menu showed goes to `seen`.
  void useMenu(HWND dialog, POINT at, MenuChoice choice, MenuSeen* seen = nullptr,
               std::vector<std::function<bool()>> more = {}) {
    std::vector<std::function<bool()>> steps = {chooseFromMenu(choice, list(dialog), seen)};
    for (auto& step : more) steps.push_back(std::move(step));
    EXPECT_TRUE(runScript(std::move(steps), [&] { rightClick(list(dialog), at); }));
  }

  // Whether the Invert item is checked, as the context menu shows it; the menu is dismissed.
  bool invertShown(HWND dialog) {
    MenuSeen seen;
    useMenu(dialog, itemCentre(list(dialog), 0), DISMISS, &seen);
    EXPECT_TRUE(seen.shown);
    return seen.invertChecked;
  }

  void addName(HWND dialog, const std::string& name) {
    NameDialogSeen seen;
    useMenu(dialog, belowLastItem(list(dialog)), ADD, nullptr, nameDialogSteps(name, &seen));
    EXPECT_TRUE(seen.shown);
  }

  std::vector<standin::Event> messageBoxes(size_t mark) const {
    return proxy.since(mark, EventKind::MessageBox);
  }

  StandinProxy proxy;
};

// ---- resources ----

// A template's WORD-aligned string or ordinal, as the dialog manager reads it.
struct TemplateReader {
  const uint8_t* at;

  uint16_t word() {
    uint16_t value;
    std::memcpy(&value, at, 2);
    at += 2;
    return value;
  }
  uint32_t dword() {
    uint32_t value;
    std::memcpy(&value, at, 4);
    at += 4;
    return value;
  }
  int16_t shortValue() { return static_cast<int16_t>(word()); }
  std::string text() {
    std::string out;
    for (uint16_t c = word(); c != 0; c = word()) out += static_cast<char>(c);
    return out;
  }
  // The predefined control classes are written as ordinals; either form names the same class.
  std::string classOrText() {
    uint16_t first;
    std::memcpy(&first, at, 2);
    if (first != 0xFFFF) return text();
    word();
    switch (word()) {
      case 0x80:
        return "button";
      case 0x81:
        return "edit";
      case 0x82:
        return "static";
      case 0x83:
        return "listbox";
      default:
        return "?";
    }
  }
  void alignDword(const uint8_t* base) {
    while ((at - base) % 4 != 0) ++at;
  }
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct ControlTemplate {
  int32_t id;
  std::string cls;
  std::string text;
  int16_t x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, windowClass, title, font;
  uint16_t pointSize = 0;
  std::vector<ControlTemplate> controls;
};

std::optional<DialogTemplate> readDialogTemplate(HMODULE module, int id) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (found == nullptr) return std::nullopt;
  const auto* base = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  TemplateReader in{base};
  DialogTemplate dialog;
  uint16_t count = 0;
  if (in.word() == 1 && in.word() == 0xFFFF) {
    dialog.extended = true;
    in.dword();  // help id
    dialog.exStyle = in.dword();
    dialog.style = in.dword();
  } else {
    in.at = base;
    dialog.style = in.dword();
    dialog.exStyle = in.dword();
  }
  count = in.word();
  dialog.x = in.shortValue();
  dialog.y = in.shortValue();
  dialog.cx = in.shortValue();
  dialog.cy = in.shortValue();
  dialog.menu = in.classOrText();
  dialog.windowClass = in.classOrText();
  dialog.title = in.text();
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = in.word();
    if (dialog.extended) {
      in.word();   // weight
      in.at += 2;  // italic, character set
    }
    dialog.font = in.text();
  }
  for (uint16_t i = 0; i < count; ++i) {
    in.alignDword(base);
    ControlTemplate control;
    if (dialog.extended) {
      in.dword();  // help id
      control.exStyle = in.dword();
      control.style = in.dword();
    } else {
      control.style = in.dword();
      control.exStyle = in.dword();
    }
    control.x = in.shortValue();
    control.y = in.shortValue();
    control.cx = in.shortValue();
    control.cy = in.shortValue();
    control.id =
        dialog.extended ? static_cast<int32_t>(in.dword()) : static_cast<int16_t>(in.word());
    control.cls = lower(in.classOrText());
    control.text = in.classOrText();
    const uint16_t extra = in.word();
    in.at += extra;
    dialog.controls.push_back(control);
  }
  return dialog;
}

void expectControls(const std::vector<ControlTemplate>& got,
                    const std::vector<ControlTemplate>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("control " + std::to_string(i) + " \"" + want[i].text + "\" id " +
                 std::to_string(want[i].id));
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].cls, want[i].cls);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
    EXPECT_EQ(got[i].cx, want[i].cx);
    EXPECT_EQ(got[i].cy, want[i].cy);
    EXPECT_EQ(got[i].style, want[i].style) << std::hex << got[i].style << " vs " << want[i].style;
    EXPECT_EQ(got[i].exStyle, want[i].exStyle);
  }
}

constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;
constexpr DWORD TAB = CHILD | WS_TABSTOP;
constexpr DWORD FIELD = TAB | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER;

TEST_F(DialogTest, SettingsDialogTemplateHoldsEveryControlInOrder) {
  load();
  const std::optional<DialogTemplate> dialog = readDialogTemplate(proxy.module(), IDD_SETTINGS);
  ASSERT_TRUE(dialog.has_value());
  EXPECT_TRUE(dialog->extended);
  EXPECT_EQ(dialog->style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                              DS_CENTER | DS_SETFONT))
      << std::hex << dialog->style;
  EXPECT_EQ(dialog->exStyle, static_cast<DWORD>(WS_EX_NOPARENTNOTIFY));
  EXPECT_EQ(dialog->x, 0);
  EXPECT_EQ(dialog->y, 0);
  EXPECT_EQ(dialog->cx, 269);
  EXPECT_EQ(dialog->cy, 210);
  EXPECT_EQ(dialog->menu, "");
  EXPECT_EQ(dialog->windowClass, "");
  EXPECT_EQ(dialog->title, "Dozlet Settings");
  EXPECT_EQ(dialog->pointSize, 8);
  EXPECT_EQ(dialog->font, "MS Sans Serif");
  expectControls(
      dialog->controls,
      {
          {IDOK, "button", "OK", 129, 176, 50, 14, TAB | BS_DEFPUSHBUTTON, 0},
          {IDCANCEL, "button", "Cancel", 212, 176, 50, 14, TAB | BS_PUSHBUTTON, 0},
          {-1, "static", "Away Whisper (empty to disable)", 14, 70, 103, 8, CHILD | SS_LEFT, 0},
          {IDC_WHISPER_TEMPLATE, "edit", "", 7, 82, 115, 12, FIELD, 0},
          {-1, "static", "Away Desc", 38, 42, 37, 8, CHILD | SS_LEFT, 0},
          {IDC_DESC_TEMPLATE, "edit", "", 7, 53, 114, 12, FIELD, 0},
          {-1, "static", "Away Delay in seconds (0 is never)", 7, 15, 111, 8, CHILD | SS_LEFT, 0},
          {IDC_AWAY_DELAY, "edit", "", 7, 25, 113, 12, FIELD | ES_NUMBER | ES_CENTER, 0},
          {IDC_AUTO_ACTIVATE, "button", "Auto-Activate Dozlet", 7, 178, 85, 10,
           TAB | BS_AUTOCHECKBOX, 0},
          {-1, "static", "Blacklist (right-click to modify)", 21, 99, 93, 8, CHILD | SS_LEFT, 0},
          {IDC_BLACKLIST, "listbox", "", 7, 111, 116, 51,
           TAB | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER, 0},
          {IDC_HELP_TEXT, "edit", "", 128, 7, 134, 155,
           TAB | ES_LEFT | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, 0},
          {IDC_HIDE_BLACKLISTED, "button", "Hide blacklisted whispers.", 7, 166, 97, 10,
           TAB | BS_AUTOCHECKBOX, 0},
          {IDC_AWAY_WHEN_LOCKED, "button", "Away when the screen is locked", 7, 190, 115, 10,
           TAB | BS_AUTOCHECKBOX, 0},
      });
}

TEST_F(DialogTest, NameDialogTemplateHasNoSystemMenuAndNoTitle) {
  load();
  const std::optional<DialogTemplate> dialog = readDialogTemplate(proxy.module(), IDD_NAME);
  ASSERT_TRUE(dialog.has_value());
  EXPECT_FALSE(dialog->extended);
  EXPECT_EQ(dialog->style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | DS_CENTER | DS_SETFONT))
      << std::hex << dialog->style;
  EXPECT_EQ(dialog->style & WS_SYSMENU, 0u);
  EXPECT_EQ(dialog->exStyle, 0u);
  EXPECT_EQ(dialog->cx, 167);
  EXPECT_EQ(dialog->cy, 46);
  EXPECT_EQ(dialog->title, "");
  EXPECT_EQ(dialog->pointSize, 8);
  EXPECT_EQ(dialog->font, "MS Sans Serif");
  expectControls(dialog->controls,
                 {
                     {IDOK, "button", "OK", 55, 25, 50, 14, TAB | BS_DEFPUSHBUTTON, 0},
                     {IDCANCEL, "button", "Cancel", 110, 25, 50, 14, TAB | BS_PUSHBUTTON, 0},
                     {-1, "static", "Name:", 7, 7, 22, 8, CHILD | SS_LEFT, 0},
                     {IDC_NAME, "edit", "", 35, 7, 125, 14, FIELD, 0},
                 });
}

TEST_F(DialogTest, BlacklistMenuHoldsFourPlainItems) {
  load();
  const HMENU bar = LoadMenuA(proxy.module(), MAKEINTRESOURCEA(IDR_BLACKLIST_MENU));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  char text[64] = {};
  GetMenuStringA(bar, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "BL");
  const HMENU popup = GetSubMenu(bar, 0);
  const struct {
    UINT id;
    const char* text;
  } items[] = {
      {IDM_ADD, "Add..."}, {IDM_REMOVE, "Remove"}, {IDM_FLUSH, "Flush"}, {IDM_INVERT, "&Invert"}};
  ASSERT_EQ(GetMenuItemCount(popup), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(items[i].text);
    EXPECT_EQ(GetMenuItemID(popup, i), items[i].id);
    GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, items[i].text);
    EXPECT_EQ(GetMenuState(popup, i, MF_BYPOSITION) & (MF_CHECKED | MF_GRAYED | MF_DISABLED), 0u);
  }
  DestroyMenu(bar);
}

// ---- opening ----

std::string expectedHelpText() {
  const char* lines[] = {
      "Supported tags:",
      "\"<desc>\"",
      "  Inserts whatever desc your character had before going AFF.",
      "\"<hour>\"",
      "  Inserts however many hours you've been AFF.",
      "\"<min>\"",
      "  Inserts however many minutes you've been AFF.  (Resets to 0 every 60 minutes)",
      "\"<mins>\"",
      "  Inserts however many minutes you've been AFF.  (DOES NOT reset to 0 every 60 minutes)",
      "\"<sec>\"",
      "  Inserts however many seconds you've been AFF.  (Resets to 0 every 60 seconds)  Away "
      "descs only update every 60 seconds, though, so the <sec> tag will always come up as 0 "
      "when used for the away desc.",
      "\"<secs>\"",
      "  Inserts however many seconds you've been AFF.  (DOES NOT reset to 0 every 60 seconds)",
      "\"<furre>\"",
      "  Inserts the name of the whispering furre. (Only valid in the away whisper)",
      "",
      "About the blacklist:",
      "Furres on the blacklist will always receive your AFF whisper, regardless of whether or not "
      "you're actually away.",
      "If the blacklist is inverted, people who ARE NOT on the list will receive your AFF whisper.",
      "",
      "-------",
      "Version " DOZLET_VERSION_TEXT,
  };
  static_assert(std::size(lines) == 22);
  std::string text;
  for (const char* line : lines) text += (text.empty() ? "" : "\r\n") + std::string(line);
  return text;
}

TEST_F(DialogTest, OpensWithTheDefaultsWhenThereIsNoFile) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(itemText(dialog, IDC_AWAY_DELAY), "220");
  EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), DEFAULT_DESC);
  EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), DEFAULT_WHISPER);
  EXPECT_TRUE(checked(dialog, IDC_AUTO_ACTIVATE));
  EXPECT_FALSE(checked(dialog, IDC_HIDE_BLACKLISTED));
  EXPECT_TRUE(listItems(list(dialog)).empty());
  EXPECT_EQ(itemText(dialog, IDC_HELP_TEXT), expectedHelpText());
  EXPECT_FALSE(invertShown(dialog));
}

TEST_F(DialogTest, OpensFilledFromTheSettingsFile) {
  SettingsFile file;
  file.delay = 4000000000u;  // unsigned all the way
  file.desc = "gone <hour>";
  file.whisper = "later, <furre>";
  file.flags = 2 | 4;
  file.names = {"Zed", "amy", "Bob"};
  load(file.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(itemText(dialog, IDC_AWAY_DELAY), "4000000000");
  EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), "gone <hour>");
  EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), "later, <furre>");
  EXPECT_FALSE(checked(dialog, IDC_AUTO_ACTIVATE));
  EXPECT_TRUE(checked(dialog, IDC_HIDE_BLACKLISTED));
  EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"amy", "Bob", "Zed"}));
  EXPECT_TRUE(invertShown(dialog));
}

TEST_F(DialogTest, AbsentTemplatesLeaveTheirFieldsEmpty) {
  SettingsFile file;
  file.desc.clear();
  file.whisper.clear();
  file.flags = 0;
  load(file.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), "");
  EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), "");
  EXPECT_FALSE(checked(dialog, IDC_AUTO_ACTIVATE));
}

TEST_F(DialogTest, IsAVisibleModelessDialogOwnedByTheProxyWindowAndCentred) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), proxy.hostWindow());
  EXPECT_NE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY, 0);
  // The proxy's window stays usable: the dialog is modeless.
  EXPECT_TRUE(IsWindowEnabled(proxy.hostWindow()));
  RECT frame = {}, work = {};
  GetWindowRect(dialog, &frame);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(DialogTest, BeckonTwiceClosesAndChangesNothing) {
  const std::string before = SettingsFile{.names = {"Kit"}}.bytes();
  load(before);
  HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "5");
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "changed");
  proxy.beckon();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(settingsWindows().empty());
  EXPECT_EQ(proxy.readSettings(), before);
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(itemText(dialog, IDC_AWAY_DELAY), "220");
  EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), DEFAULT_DESC);
}

// Every way of closing the dialog other than OK discards the whole opening: fields, boxes, list and
// the Invert mark.
TEST_F(DialogTest, EveryOtherWayOutDiscardsTheEdits) {
  const struct {
    const char* how;
    std::function<void(StandinProxy&, HWND)> close;
  } ways[] = {
      {"Cancel button", [](StandinProxy&, HWND dialog) { press(dialog, IDCANCEL); }},
      {"close box",
       [](StandinProxy&, HWND dialog) { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"WM_CLOSE", [](StandinProxy&, HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }},
      {"Escape key",
       [](StandinProxy&, HWND dialog) {
         // As the proxy's message loop would hand it over.
         MSG key = {GetDlgItem(dialog, IDC_AWAY_DELAY), WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, {}};
         IsDialogMessageA(dialog, &key);
       }},
      {"Beckon", [](StandinProxy& host, HWND) { host.beckon(); }},
  };
  const std::string before = SettingsFile{.names = {"Kit", "amy"}}.bytes();
  load(before);
  proxy.connect();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "9");
    SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "x");
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "y");
    CheckDlgButton(dialog, IDC_AUTO_ACTIVATE, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_HIDE_BLACKLISTED, BST_CHECKED);
    useMenu(dialog, itemCentre(list(dialog), 0), FLUSH);
    useMenu(dialog, belowLastItem(list(dialog)), INVERT);
    ASSERT_TRUE(invertShown(dialog));
    way.close(proxy, dialog);
    // The close box reaches the dialog as a posted IDCANCEL, which the proxy's loop delivers.
    proxy.processPendingMessages();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(proxy.readSettings(), before);
    EXPECT_EQ(proxy.folderFiles(), (std::vector<std::string>{"data.ini"}));

    // Reopened at once, and showing the settings as they were.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(settingsWindows().size(), 1u);
    EXPECT_EQ(itemText(dialog, IDC_AWAY_DELAY), "220");
    EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), DEFAULT_DESC);
    EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), DEFAULT_WHISPER);
    EXPECT_TRUE(checked(dialog, IDC_AUTO_ACTIVATE));
    EXPECT_FALSE(checked(dialog, IDC_HIDE_BLACKLISTED));
    EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"amy", "Kit"}));
    EXPECT_FALSE(invertShown(dialog));
    proxy.beckon();

    // The module still answers the listed furre, and only that one.
    const size_t mark = proxy.mark();
    proxy.whisper("Kit");
    proxy.whisper("Other");
    EXPECT_EQ(proxy.serverLines(mark),
              (std::vector<std::string>{"\nwh Kit Been out for 0 hours and 0 minutes.\n"}));
  }
}

// The lock box beside the others: filled from bit 3 of the flags byte, saved by OK alone, and the
// rest of the file as it was.
TEST_F(DialogTest, TheLockBoxShowsTheFileOkSavesItAndCancelDiscardsIt) {
  const struct {
    const char* what;
    uint8_t flags;
    int close;
    uint8_t saved;
  } cases[] = {
      {"set, OK", 1 | 8, IDOK, 1 | 8},
      {"set, cleared, OK", 1 | 8, IDOK, 1},
      {"clear, set, OK", 2 | 4, IDOK, 2 | 4 | 8},
      {"clear, set, Cancel", 2 | 4, IDCANCEL, 2 | 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsFile file{.flags = c.flags, .names = {"Kit"}};
    load(file.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const bool was = (c.flags & 8) != 0;
    EXPECT_EQ(checked(dialog, IDC_AWAY_WHEN_LOCKED), was);
    EXPECT_EQ(checked(dialog, IDC_HIDE_BLACKLISTED), (c.flags & 4) != 0);
    if (c.flags != c.saved || c.close == IDCANCEL) {
      CheckDlgButton(dialog, IDC_AWAY_WHEN_LOCKED, was ? BST_UNCHECKED : BST_CHECKED);
    }
    press(dialog, c.close);
    SettingsFile saved = file;
    saved.flags = c.saved;
    EXPECT_EQ(proxy.readSettings(), saved.bytes());
    const HWND again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(checked(again, IDC_AWAY_WHEN_LOCKED), (c.saved & 8) != 0);
    proxy.beckon();
  }
}

TEST_F(DialogTest, TabGoesFromTheHideBoxToTheLockBoxAndOnToOk) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const HWND hide = GetDlgItem(dialog, IDC_HIDE_BLACKLISTED);
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hide), TRUE);
  ASSERT_EQ(GetFocus(), hide);
  const int order[] = {IDC_AWAY_WHEN_LOCKED, IDOK};
  for (const int id : order) {
    MSG tab = {GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
    EXPECT_TRUE(IsDialogMessageA(dialog, &tab));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, id)) << id;
  }
}

int creationAttempts = 0;

HWND WINAPI failingCreateDialogParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) {
  ++creationAttempts;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST_F(DialogTest, ACreationFailureShowsNothingAndTheNextBeckonTriesAgain) {
  load();
  creationAttempts = 0;
  const auto real = reinterpret_cast<const void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "CreateDialogParamA"));
  ASSERT_GT(standin::patchImport(proxy.module(), "user32.dll", "CreateDialogParamA",
                                 reinterpret_cast<const void*>(&failingCreateDialogParamA)),
            0);
  proxy.beckon();
  EXPECT_EQ(creationAttempts, 1);
  EXPECT_TRUE(settingsWindows().empty());
  standin::patchImport(proxy.module(), "user32.dll", "CreateDialogParamA", real);
  // One Beckon opens it: the failed attempt left nothing behind that the next one would close.
  EXPECT_NE(open(), nullptr);
}

// ---- OK ----

TEST_F(DialogTest, OkAppliesEveryFieldAndRewritesTheFile) {
  load(SettingsFile{.names = {"Zed", "amy"}}.bytes());
  proxy.connect();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "45");
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "out <min>");
  SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "brb <furre>");
  CheckDlgButton(dialog, IDC_AUTO_ACTIVATE, BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_HIDE_BLACKLISTED, BST_CHECKED);
  addName(dialog, "Kit");
  useMenu(dialog, itemCentre(list(dialog), 0), INVERT);
  const size_t mark = proxy.mark();
  press(dialog, IDOK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(settingsWindows().empty());
  EXPECT_TRUE(messageBoxes(mark).empty());

  SettingsFile saved;
  saved.delay = 45;
  saved.desc = "out <min>";
  saved.whisper = "brb <furre>";
  saved.flags = 2 | 4;
  saved.names = {"amy", "Kit", "Zed"};  // the list box's order
  EXPECT_EQ(proxy.readSettings(), saved.bytes());
  EXPECT_EQ(proxy.folderFiles(), (std::vector<std::string>{"data.ini"}));

  // Inverted: every furre but the listed ones now gets the new whisper at once, and is hidden.
  const size_t whispers = proxy.mark();
  proxy.whisper("Kit");
  proxy.whisper("Other");
  EXPECT_EQ(proxy.serverLines(whispers), (std::vector<std::string>{"\nwh Other brb Other\n"}));
  EXPECT_EQ(proxy.display("Other").handled, 1);
  EXPECT_EQ(proxy.display("Kit").handled, 0);
}

TEST_F(DialogTest, OkWithAnUnchangedDialogRewritesTheFileInListOrder) {
  const SettingsFile file{.names = {"Zed", "amy", "Bob"}};
  load(file.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  press(dialog, IDOK);
  SettingsFile sorted = file;
  sorted.names = {"amy", "Bob", "Zed"};
  EXPECT_EQ(proxy.readSettings(), sorted.bytes());
}

TEST_F(DialogTest, OkWithNothingLoadedSavesTheDefaultsInEightyFourBytes) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  press(dialog, IDOK);
  const std::optional<std::string> saved = proxy.readSettings();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->size(), 84u);
  EXPECT_EQ(*saved, StandinProxy::defaultSettings());
}

TEST_F(DialogTest, OkTurnsFieldEdgesIntoTheirStoredForms) {
  const struct {
    const char* what;
    const char* delay;
    std::string desc;
    std::string whisper;
    uint32_t savedDelay;
    std::string savedDesc;
    std::string savedWhisper;
  } cases[] = {
      {"empty delay", "", "d", "w", 0, "d", "w"},
      {"largest delay", "4294967295", "d", "w", 4294967295u, "d", "w"},
      // Past the largest a delay is the largest, not 0, which would never go away.
      {"one past the largest delay", "4294967296", "d", "w", 4294967295u, "d", "w"},
      {"ten nines", "9999999999", "d", "w", 4294967295u, "d", "w"},
      {"twenty digits", "12345678901234567890", "d", "w", 4294967295u, "d", "w"},
      {"leading zeros", "0000000042", "d", "w", 42, "d", "w"},
      {"not a number", "abc", "d", "w", 0, "d", "w"},
      {"a number with letters after it", "99999999999x", "d", "w", 0, "d", "w"},
      {"empty templates", "7", "", "", 7, "", ""},
      {"exactly the limit", "7", std::string(2047, 'e'), "w", 7, std::string(2047, 'e'), "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_AWAY_DELAY, c.delay);
    SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, c.desc.c_str());
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, c.whisper.c_str());
    ASSERT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), c.desc);
    press(dialog, IDOK);
    SettingsFile saved;
    saved.delay = c.savedDelay;
    saved.desc = c.savedDesc;
    saved.whisper = c.savedWhisper;
    EXPECT_EQ(proxy.readSettings(), saved.bytes());
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(itemText(dialog, IDC_AWAY_DELAY), std::to_string(c.savedDelay));
    EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), c.savedDesc);
    EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), c.savedWhisper);
    proxy.beckon();
  }
}

// A template longer than it can be kept, which a paste or a text set from outside can make, is
// never cut: OK says which one and leaves the dialog open with the text as it was.
TEST_F(DialogTest, OkRefusesATemplateLongerThanItsLimitAndCutsNothing) {
  const struct {
    const char* what;
    std::string desc;
    std::string whisper;
    const char* refusal;
  } cases[] = {
      {"long description", std::string(1500, 'a') + std::string(1500, 'b'), "w",
       "The away description is longer than 2,047 bytes."},
      {"long whisper", "d", std::string(2047, 'c') + "TAIL",
       "The away whisper is longer than 2,047 bytes."},
      {"both long", std::string(2048, 'a'), std::string(2048, 'c'),
       "The away description is longer than 2,047 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = SettingsFile{}.bytes();
    load(before);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, c.desc.c_str());
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, c.whisper.c_str());
    const size_t mark = proxy.mark();
    press(dialog, IDOK);
    const auto boxes = proxy.since(mark, standin::EventKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.refusal);
    EXPECT_EQ(boxes[0].caption, "Out of bounds.");
    EXPECT_EQ(boxes[0].style, static_cast<uint32_t>(MB_OK));
    EXPECT_EQ(boxes[0].window, dialog);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), c.desc);
    EXPECT_EQ(itemText(dialog, IDC_WHISPER_TEMPLATE), c.whisper);
    EXPECT_EQ(proxy.readSettings(), before);
    // Shortened to the limit, it is taken whole.
    SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, std::string(2047, 'e').c_str());
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "w");
    press(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(proxy.readSettings(),
              (SettingsFile{.desc = std::string(2047, 'e'), .whisper = "w"}.bytes()));
  }
}

TEST_F(DialogTest, OkReadsBackNamesLongerThanTheEditorAllows) {
  // Only a file the module did not write holds such names; they go back out whole.
  for (const size_t length : {size_t{50}, size_t{300}, size_t{2047}, size_t{2048}, size_t{5000}}) {
    SCOPED_TRACE(length);
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    const SettingsFile file{.names = {name, "Kit"}};
    load(file.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    press(dialog, IDOK);
    EXPECT_EQ(proxy.readSettings(), file.bytes());
    ASSERT_TRUE(proxy.anomalies().empty()) << proxy.anomalies().front();
  }
}

TEST_F(DialogTest, OkWithAnEmptyDescriptionWhileNotAwayStopsAwayMode) {
  load();
  proxy.connect();
  proxy.playerDesc("my desc");
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "10");
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "");
  press(dialog, IDOK);
  const size_t mark = proxy.mark();
  proxy.wait(30);
  // Without a working description there is nothing to go away with.
  EXPECT_TRUE(proxy.clientTexts(mark).empty());
  EXPECT_TRUE(proxy.serverLines(mark).empty());
}

TEST_F(DialogTest, OkWhileNotAwayTakesTheTemplatesAtOnce) {
  load();
  proxy.connect();
  proxy.playerDesc("my desc");
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "10");
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "NEW <desc>");
  SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "NEW whisper");
  press(dialog, IDOK);
  const size_t mark = proxy.mark();
  proxy.wait(10);
  proxy.whisper("Someone");
  EXPECT_EQ(proxy.serverLines(mark),
            (std::vector<std::string>{"\ndesc NEW my desc\n", "\nwh Someone NEW whisper\n"}));
}

TEST_F(DialogTest, OkWhileAwayKeepsTheWorkingTemplatesUntilTheyAreRefreshed) {
  load(SettingsFile{.delay = 10}.bytes());
  proxy.connect();
  proxy.playerDesc("my desc");
  proxy.wait(10);
  ASSERT_EQ(proxy.clientTexts().size(), 1u) << "not away";
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, "NEW <desc>");
  SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "NEW whisper");
  press(dialog, IDOK);
  SettingsFile saved{.delay = 10, .desc = "NEW <desc>", .whisper = "NEW whisper"};
  EXPECT_EQ(proxy.readSettings(), saved.bytes());

  size_t mark = proxy.mark();
  proxy.wait(60);
  proxy.whisper("Someone");
  EXPECT_EQ(proxy.serverLines(mark),
            (std::vector<std::string>{"\ndesc my desc [AFF 0h,1m]\n",
                                      "\nwh Someone Been out for 0 hours and 1 minutes.\n"}));

  // Back and away again: now the new templates are the working ones.
  proxy.key();
  mark = proxy.mark();
  proxy.wait(10);
  proxy.whisper("Someone");
  EXPECT_EQ(proxy.serverLines(mark),
            (std::vector<std::string>{"\ndesc NEW my desc\n", "\nwh Someone NEW whisper\n"}));
}

// ---- a failed save ----

BOOL WINAPI failingMoveFileExA(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI failingWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  if (written != nullptr) *written = 0;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

HANDLE WINAPI failingCreateFileForWriting(LPCSTR path, DWORD access, DWORD share,
                                          LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                          DWORD flags, HANDLE templateFile) {
  if (access & GENERIC_WRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

// Answers at once like the stand-in's own, and also notes whether the settings dialog was still
// open while the box was up.
struct BoxSeen {
  std::string text;
  std::string caption;
  UINT style;
  HWND owner;
  bool settingsDialogOpen;
};
std::vector<BoxSeen> boxesSeen;

int WINAPI recordingMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  boxesSeen.push_back({text, caption, style, owner, !settingsWindows().empty()});
  return IDOK;
}

TEST_F(DialogTest, AFailedSaveWarnsKeepsTheOldFileAndTheNewValuesInForce) {
  const struct {
    const char* fails;
    const char* name;
    const void* replacement;
  } failures[] = {
      {"creating the file", "CreateFileA",
       reinterpret_cast<const void*>(&failingCreateFileForWriting)},
      {"writing it", "WriteFile", reinterpret_cast<const void*>(&failingWriteFile)},
      {"putting it in place", "MoveFileExA", reinterpret_cast<const void*>(&failingMoveFileExA)},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.fails);
    const std::string before = SettingsFile{.names = {"Kit"}}.bytes();
    load(before);
    proxy.connect();
    ASSERT_GT(
        standin::patchImport(proxy.module(), "kernel32.dll", failure.name, failure.replacement), 0);
    ASSERT_GT(standin::patchImport(proxy.module(), "user32.dll", "MessageBoxA",
                                   reinterpret_cast<const void*>(&recordingMessageBoxA)),
              0);
    boxesSeen.clear();
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "brb <furre>");
    useMenu(dialog, itemCentre(list(dialog), 0), FLUSH);
    addName(dialog, "Amy");
    ASSERT_TRUE(boxesSeen.empty());
    press(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));

    ASSERT_EQ(boxesSeen.size(), 1u);
    EXPECT_EQ(boxesSeen[0].caption, "Warning");
    EXPECT_EQ(boxesSeen[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(boxesSeen[0].owner, proxy.hostWindow());
    EXPECT_EQ(boxesSeen[0].text, "Dozlet could not save its settings to " + proxy.folder() +
                                     "data.ini. They stay in force until the proxy is closed.");
    // The dialog is gone before the box comes up, so nothing of it waits behind the box.
    EXPECT_FALSE(boxesSeen[0].settingsDialogOpen);

    EXPECT_EQ(proxy.readSettings(), before);
    EXPECT_EQ(proxy.folderFiles(), (std::vector<std::string>{"data.ini"}));

    const size_t whispers = proxy.mark();
    proxy.whisper("Kit");
    proxy.whisper("Amy");
    EXPECT_EQ(proxy.serverLines(whispers), (std::vector<std::string>{"\nwh Amy brb Amy\n"}));
    const HWND reopened = open();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(listItems(list(reopened)), (std::vector<std::string>{"Amy"}));
    EXPECT_EQ(itemText(reopened, IDC_WHISPER_TEMPLATE), "brb <furre>");
    proxy.beckon();
  }
}

// ---- Shutdown ----

TEST_F(DialogTest, ShutdownWithTheDialogOpenDestroysItAndLeavesTheFile) {
  const struct {
    const char* what;
    std::optional<std::string> file;
  } cases[] = {{"with a file", SettingsFile{.names = {"Kit"}}.bytes()},
               {"without one", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.file);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "1");
    proxy.shutdown();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(settingsWindows().empty());
    EXPECT_EQ(proxy.readSettings(), c.file);
    // Unbound now: Beckon finds nothing to open.
    proxy.beckon();
    EXPECT_TRUE(settingsWindows().empty());
  }
}

// ---- the blacklist editor ----

TEST_F(DialogTest, RightClickSelectsTheNameUnderThePointerAndRemoveDeletesIt) {
  const struct {
    const char* where;
    std::function<POINT(HWND)> point;
    LRESULT selected;
    std::vector<std::string> left;
  } cases[] = {
      {"first name", [](HWND l) { return itemCentre(l, 0); }, 0, {"Bob", "Zed"}},
      {"middle name", [](HWND l) { return itemCentre(l, 1); }, 1, {"amy", "Zed"}},
      {"below the last name", belowLastItem, 2, {"amy", "Bob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    load(SettingsFile{.names = {"Zed", "amy", "Bob"}}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    MenuSeen seen;
    useMenu(dialog, c.point(list(dialog)), REMOVE, &seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.selection, c.selected);
    EXPECT_FALSE(seen.invertGrayed);
    EXPECT_EQ(listItems(list(dialog)), c.left);
    press(dialog, IDOK);
    SettingsFile saved;
    saved.names = c.left;
    EXPECT_EQ(proxy.readSettings(), saved.bytes());
  }
}

// A list longer than the 16 bits in which the list box names the item under a point.
std::vector<std::string> manyNames(int count) {
  std::vector<std::string> names;
  char name[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "n%05d", i);
    names.push_back(name);
  }
  return names;
}

TEST_F(DialogTest, RightClickPastTheSixteenBitItemsSelectsTheNameUnderThePointer) {
  const std::vector<std::string> names = manyNames(70000);
  load(SettingsFile{.names = names}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(SendMessageA(list(dialog), LB_GETCOUNT, 0, 0), 70000);
  for (const int index : {65536, 65537, 69999}) {
    SCOPED_TRACE(index);
    SendMessageA(list(dialog), LB_SETTOPINDEX, index - 1, 0);
    MenuSeen seen;
    useMenu(dialog, itemCentre(list(dialog), index), DISMISS, &seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.selection, index);
  }
  // Name 65,537 is the one Remove deletes.
  SendMessageA(list(dialog), LB_SETTOPINDEX, 65530, 0);
  useMenu(dialog, itemCentre(list(dialog), 65536), REMOVE);
  std::vector<std::string> left = names;
  left.erase(left.begin() + 65536);
  EXPECT_EQ(listItems(list(dialog)), left);
  press(dialog, IDOK);
  EXPECT_EQ(proxy.readSettings(), SettingsFile{.names = left}.bytes());
}

// Shift+F10 and the Menu key reach the list as WM_CONTEXTMENU without a position.
void keyboardContextMenu(HWND list) {
  SendMessageA(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(-1, -1));
}

POINT screenPoint(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return client;
}

TEST_F(DialogTest, TheKeyboardOpensTheMenuAtTheSelectedNameOrTheListsCorner) {
  const struct {
    const char* what;
    LRESULT selected;
    MenuChoice choice;
    std::vector<std::string> left;
  } cases[] = {
      {"a name selected, Remove", 1, REMOVE, {"amy", "Zed"}},
      {"the last name selected, dismissed", 2, DISMISS, {"amy", "Bob", "Zed"}},
      {"nothing selected, Remove", LB_ERR, REMOVE, {"amy", "Bob", "Zed"}},
      {"nothing selected, Flush", LB_ERR, FLUSH, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(SettingsFile{.names = {"Zed", "amy", "Bob"}}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SendMessageA(list(dialog), LB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
    RECT item = {};
    SendMessageA(list(dialog), LB_GETITEMRECT, c.selected == LB_ERR ? 0 : c.selected,
                 reinterpret_cast<LPARAM>(&item));
    // Just below the selected name, so the name stays in sight; the corner without one.
    const POINT want = screenPoint(
        list(dialog), c.selected == LB_ERR ? POINT{0, 0} : POINT{item.left, item.bottom});
    MenuSeen seen;
    RECT menuFrame = {};
    std::vector<std::function<bool()>> steps = {[&] {
                                                  const HWND menu = visibleMenuWindow();
                                                  if (menu != nullptr)
                                                    GetWindowRect(menu, &menuFrame);
                                                  return menu != nullptr;
                                                },
                                                chooseFromMenu(c.choice, list(dialog), &seen)};
    EXPECT_TRUE(runScript(std::move(steps), [&] { keyboardContextMenu(list(dialog)); }));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.selection, c.selected);
    EXPECT_EQ(menuFrame.left, want.x);
    EXPECT_EQ(menuFrame.top, want.y);
    EXPECT_EQ(listItems(list(dialog)), c.left);
  }
}

TEST_F(DialogTest, TheKeyboardMenuBringsASelectedNameOutOfSightBackIntoView) {
  load(SettingsFile{.names = manyNames(300)}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(list(dialog), LB_SETCURSEL, 5, 0);
  SendMessageA(list(dialog), LB_SETTOPINDEX, 200, 0);
  MenuSeen seen;
  EXPECT_TRUE(runScript({chooseFromMenu(REMOVE, list(dialog), &seen)},
                        [&] { keyboardContextMenu(list(dialog)); }));
  EXPECT_EQ(seen.selection, 5);
  EXPECT_LE(SendMessageA(list(dialog), LB_GETTOPINDEX, 0, 0), 5);
  EXPECT_EQ(SendMessageA(list(dialog), LB_GETCOUNT, 0, 0), 299);
}

// The mouse's own WM_CONTEXTMENU, which follows the button's release, opens nothing: the press
// has already shown the menu.
TEST_F(DialogTest, AContextMenuMessageWithAPositionOpensNothing) {
  load(SettingsFile{.names = {"Kit"}}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(list(dialog), LB_SETCURSEL, 0, 0);
  const POINT at = screenPoint(list(dialog), itemCentre(list(dialog), 0));
  // On a screen left of or above the main one, a pointer's position holds -1 in one coordinate;
  // only both at -1 is the keyboard's.
  const POINT positions[] = {at, {-1, at.y}, {at.x, -1}};
  for (const POINT& position : positions) {
    SCOPED_TRACE(testing::Message() << position.x << "," << position.y);
    MenuSeen seen;
    // The step would dismiss a menu that came up; none must, so it never runs.
    EXPECT_FALSE(runScript({chooseFromMenu(REMOVE, list(dialog), &seen)}, [&] {
      SendMessageA(list(dialog), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list(dialog)),
                   MAKELPARAM(position.x, position.y));
    }));
    EXPECT_FALSE(seen.shown);
  }
  EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"Kit"}));
}

TEST_F(DialogTest, DeleteRemovesTheSelectedNameAndInsertAsksForANewOne) {
  load(SettingsFile{.names = {"Zed", "amy", "Bob"}}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const HWND names = list(dialog);
  const LPARAM deleteKey = 0x01530001, insertKey = 0x01520001;
  SendMessageA(names, LB_SETCURSEL, 1, 0);
  EXPECT_EQ(SendMessageA(names, WM_KEYDOWN, VK_DELETE, deleteKey), 0);
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Zed"}));
  // As Remove: without a selection nothing goes.
  SendMessageA(names, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessageA(names, WM_KEYDOWN, VK_DELETE, deleteKey);
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Zed"}));
  EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), LB_ERR);

  NameDialogSeen seen;
  EXPECT_TRUE(runScript(nameDialogSteps("Kit", &seen),
                        [&] { SendMessageA(names, WM_KEYDOWN, VK_INSERT, insertKey); }));
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.focusOnName);
  EXPECT_EQ(seen.owner, dialog);  // a child owns nothing: its dialog does
  EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Kit", "Zed"}));
  press(dialog, IDOK);
  EXPECT_EQ(proxy.readSettings(), (SettingsFile{.names = {"amy", "Kit", "Zed"}}.bytes()));
}

// Other keys keep the list box's own behaviour.
TEST_F(DialogTest, ArrowKeysStillMoveTheSelection) {
  load(SettingsFile{.names = {"Zed", "amy", "Bob"}}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(list(dialog), LB_SETCURSEL, 0, 0);
  SendMessageA(list(dialog), WM_KEYDOWN, VK_DOWN, 0x01500001);
  EXPECT_EQ(SendMessageA(list(dialog), LB_GETCURSEL, 0, 0), 1);
  SendMessageA(list(dialog), WM_KEYDOWN, VK_END, 0x014F0001);
  EXPECT_EQ(SendMessageA(list(dialog), LB_GETCURSEL, 0, 0), 2);
}

// A name already listed is not added again; the one there is shown instead.
TEST_F(DialogTest, AnAddedNameIsSelectedAndInView) {
  const struct {
    const char* what;
    std::string name;
    LRESULT top;  // where the list stands before the name is added
    LRESULT index;
    bool listed;
  } cases[] = {
      {"at the end, list at the top", "zzz", 0, 300, false},
      {"at the start, list at the end", "aaa", 290, 0, false},
      {"in the middle", "n00150x", 0, 150, false},
      {"listed, in other letter case, list at the end", "N00010", 290, 9, true},
      {"listed, list at the top", "n00280", 0, 279, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(SettingsFile{.names = manyNames(300)}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SendMessageA(list(dialog), LB_SETTOPINDEX, c.top, 0);
    const size_t mark = proxy.mark();
    addName(dialog, c.name);
    EXPECT_TRUE(messageBoxes(mark).empty());
    ASSERT_EQ(SendMessageA(list(dialog), LB_GETCOUNT, 0, 0), c.listed ? 300 : 301);
    EXPECT_EQ(SendMessageA(list(dialog), LB_GETCURSEL, 0, 0), c.index);
    RECT item = {}, client = {}, shown = {};
    SendMessageA(list(dialog), LB_GETITEMRECT, c.index, reinterpret_cast<LPARAM>(&item));
    GetClientRect(list(dialog), &client);
    EXPECT_TRUE(IntersectRect(&shown, &item, &client) && EqualRect(&shown, &item))
        << "the added name is not wholly in view";
  }
}

TEST_F(DialogTest, ANameListedInOtherLetterCaseIsSelectedInsteadOfAdded) {
  load(SettingsFile{.names = {"Zed", "Kit", "amy"}}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  NameDialogSeen seen;
  const size_t mark = proxy.mark();
  MenuSeen menu;
  // The right-click selects "Zed"; "KIT" then moves the selection to "Kit".
  useMenu(dialog, itemCentre(list(dialog), 2), ADD, &menu, nameDialogSteps("KIT", &seen));
  EXPECT_EQ(menu.selection, 2);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(nameDialogWindow() == nullptr);
  EXPECT_TRUE(messageBoxes(mark).empty());
  EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"amy", "Kit", "Zed"}));
  EXPECT_EQ(SendMessageA(list(dialog), LB_GETCURSEL, 0, 0), 1);
  press(dialog, IDOK);
  EXPECT_EQ(proxy.readSettings(), (SettingsFile{.names = {"amy", "Kit", "Zed"}}.bytes()));
}

// Each removal selects the name that took the removed one's place, or the new last one, so the
// same key goes on removing; an emptied list has nothing selected.
TEST_F(DialogTest, RepeatedRemovalsWorkDownTheList) {
  const std::function<void(HWND)> deleteKey = [](HWND names) {
    SendMessageA(names, WM_KEYDOWN, VK_DELETE, 0x01530001);
  };
  const std::function<void(HWND)> menuRemove = [](HWND names) {
    EXPECT_TRUE(
        runScript({chooseFromMenu(REMOVE, names, nullptr)}, [&] { keyboardContextMenu(names); }));
  };
  struct After {
    std::vector<std::string> left;
    LRESULT selected;
  };
  const struct {
    const char* what;
    std::function<void(HWND)> remove;
    LRESULT first;  // selected before the first removal
    std::vector<After> after;
  } cases[] = {
      {"Delete at the first", deleteKey, 0, {{{"Bob", "Zed"}, 0}, {{"Zed"}, 0}, {{}, LB_ERR}}},
      {"Delete in the middle", deleteKey, 1, {{{"amy", "Zed"}, 1}, {{"amy"}, 0}, {{}, LB_ERR}}},
      {"Delete at the last", deleteKey, 2, {{{"amy", "Bob"}, 1}, {{"amy"}, 0}, {{}, LB_ERR}}},
      {"Remove in the middle", menuRemove, 1, {{{"amy", "Zed"}, 1}, {{"amy"}, 0}, {{}, LB_ERR}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(SettingsFile{.names = {"Zed", "amy", "Bob"}}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const HWND names = list(dialog);
    SendMessageA(names, LB_SETCURSEL, static_cast<WPARAM>(c.first), 0);
    for (size_t i = 0; i < c.after.size(); ++i) {
      SCOPED_TRACE(i + 1);
      c.remove(names);
      EXPECT_EQ(listItems(names), c.after[i].left);
      EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), c.after[i].selected);
    }
    // Once empty, the next one has nothing to remove.
    c.remove(names);
    EXPECT_TRUE(listItems(names).empty());
    press(dialog, IDOK);
    EXPECT_EQ(proxy.readSettings(), SettingsFile{}.bytes());
  }
}

// However the menu was opened and whatever was chosen, the keys that follow go to the list: the
// focus was in the description field, and a Delete meant for a name must not empty the field.
TEST_F(DialogTest, TheFocusIsOnTheListWhenItsMenuCloses) {
  const struct {
    const char* what;
    MenuChoice choice;
    std::vector<std::string> left;
    LRESULT selected;
  } choices[] = {
      {"Add...", ADD, {"amy", "Kit", "Zed"}, 1},
      {"Remove", REMOVE, {"amy"}, 0},
      {"Flush", FLUSH, {}, LB_ERR},
      {"Invert", INVERT, {"amy", "Zed"}, 1},
      {"dismissed", DISMISS, {"amy", "Zed"}, 1},
  };
  for (const bool byKeyboard : {false, true}) {
    for (const auto& c : choices) {
      SCOPED_TRACE(std::string(c.what) + (byKeyboard ? " from the keyboard" : " from the mouse"));
      load(SettingsFile{.names = {"Zed", "amy"}}.bytes());
      const HWND dialog = open();
      ASSERT_NE(dialog, nullptr);
      const HWND names = list(dialog);
      const HWND desc = GetDlgItem(dialog, IDC_DESC_TEMPLATE);
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(desc), TRUE);
      ASSERT_EQ(GetFocus(), desc);
      NameDialogSeen seen;
      std::vector<std::function<bool()>> steps = {chooseFromMenu(c.choice, names, nullptr)};
      if (c.choice == ADD) {
        for (auto& step : nameDialogSteps("Kit", &seen)) steps.push_back(std::move(step));
      }
      SendMessageA(names, LB_SETCURSEL, 1, 0);
      EXPECT_TRUE(runScript(std::move(steps), [&] {
        if (byKeyboard) {
          keyboardContextMenu(names);
        } else {
          rightClick(names, itemCentre(names, 1));
        }
      }));
      EXPECT_EQ(GetFocus(), names);
      EXPECT_EQ(listItems(names), c.left);
      EXPECT_EQ(SendMessageA(names, LB_GETCURSEL, 0, 0), c.selected);
      // The next key goes where the focus is.
      SendMessageA(GetFocus(), WM_KEYDOWN, VK_DELETE, 0x01530001);
      EXPECT_EQ(itemText(dialog, IDC_DESC_TEMPLATE), DEFAULT_DESC);
      if (c.choice == ADD) {
        EXPECT_EQ(listItems(names), (std::vector<std::string>{"amy", "Zed"}));
      }
    }
  }
}

TEST_F(DialogTest, RemoveAndFlushOnAnEmptyListChangeNothing) {
  for (const MenuChoice choice : {REMOVE, FLUSH, DISMISS}) {
    SCOPED_TRACE(choice);
    load();
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    MenuSeen seen;
    useMenu(dialog, itemCentre(list(dialog), 0), choice, &seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.selection, LB_ERR);
    EXPECT_TRUE(listItems(list(dialog)).empty());
    EXPECT_TRUE(IsWindow(dialog));
  }
}

TEST_F(DialogTest, DismissingTheMenuChangesNothing) {
  load(SettingsFile{.names = {"Kit", "amy"}}.bytes());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  MenuSeen seen;
  const POINT at = itemCentre(list(dialog), 1);
  useMenu(dialog, at, DISMISS, &seen);
  EXPECT_TRUE(seen.shown);
  POINT onScreen = at;
  ClientToScreen(list(dialog), &onScreen);
  EXPECT_EQ(seen.corner.x, onScreen.x) << "the menu opens at the pointer";
  EXPECT_EQ(seen.corner.y, onScreen.y);
  EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"amy", "Kit"}));
  EXPECT_FALSE(invertShown(dialog));
  EXPECT_TRUE(nameDialogWindow() == nullptr);
}

TEST_F(DialogTest, AddTakesANameExactlyAsTypedUnlessItIsListedOrTooLong) {
  const std::string name49(49, 'n');
  const std::string name50 = std::string(49, 'n') + "o";
  const struct {
    const char* what;
    std::string typed;
    bool refused;  // the length warning comes and the dialog stays open
    std::vector<std::string> list;
  } cases[] = {
      {"49 characters", name49, false, {"Kit", name49}},
      {"50 characters", name50, true, {"Kit"}},
      {"300 characters", std::string(300, 'z'), true, {"Kit"}},
      {"a listed name in other letter case", "kIT", false, {"Kit"}},
      {"the listed name itself", "Kit", false, {"Kit"}},
      // Blanks alone would show as an empty row: refused silently as nothing is, and before the
      // length is looked at.
      {"blanks only", "   ", false, {"Kit"}},
      {"one blank", " ", false, {"Kit"}},
      {"sixty blanks", std::string(60, ' '), false, {"Kit"}},
      {"blanks with a dot", "  .", false, {"  .", "Kit"}},
      {"blanks kept around a name", " Amy ", false, {" Amy ", "Kit"}},
      {"nothing", "", false, {"Kit"}},
      {"one character", "q", false, {"Kit", "q"}},
      {"a new name", "amy", false, {"amy", "Kit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(SettingsFile{.names = {"Kit"}}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    NameDialogSeen seen;
    const size_t mark = proxy.mark();
    useMenu(dialog, itemCentre(list(dialog), 0), ADD, nullptr,
            nameDialogSteps(c.typed, &seen, c.refused));
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.focusOnName);
    EXPECT_EQ(seen.owner, dialog);
    EXPECT_TRUE(nameDialogWindow() == nullptr);
    const std::vector<standin::Event> boxes = messageBoxes(mark);
    if (c.refused) {
      EXPECT_TRUE(seen.stillOpenAfterOk);
      EXPECT_EQ(seen.textAfterOk, c.typed);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Keep Furre names under 50 characters long!");
      EXPECT_EQ(boxes[0].caption, "Out of bounds.");
      EXPECT_EQ(boxes[0].style, static_cast<uint32_t>(MB_OK));
      EXPECT_NE(boxes[0].window, nullptr);
      EXPECT_NE(boxes[0].window, dialog);  // the name dialog's, not the settings dialog's
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(listItems(list(dialog)), c.list);
  }
}

TEST_F(DialogTest, TheNameDialogAnswersEnterAndEscape) {
  const struct {
    const char* key;
    WPARAM vk;
    std::vector<std::string> list;
  } keys[] = {{"Enter", VK_RETURN, {"amy", "Kit"}}, {"Escape", VK_ESCAPE, {"Kit"}}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    load(SettingsFile{.names = {"Kit"}}.bytes());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const WPARAM vk = k.vk;
    useMenu(dialog, itemCentre(list(dialog), 0), ADD, nullptr, {[vk] {
              const HWND name = nameDialogWindow();
              if (name == nullptr) return false;
              SetDlgItemTextA(name, IDC_NAME, "amy");
              PostMessageA(GetDlgItem(name, IDC_NAME), WM_KEYDOWN, vk, 0x00010001);
              return true;
            }});
    EXPECT_TRUE(nameDialogWindow() == nullptr);
    EXPECT_EQ(listItems(list(dialog)), k.list);
  }
}

TEST_F(DialogTest, FlushThenOkEmptiesTheBlacklistAndTheFileEndsAfterTheFlags) {
  load(SettingsFile{.names = {"Kit", "amy"}}.bytes());
  proxy.connect();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  useMenu(dialog, itemCentre(list(dialog), 1), FLUSH);
  EXPECT_TRUE(listItems(list(dialog)).empty());
  press(dialog, IDOK);
  const std::optional<std::string> saved = proxy.readSettings();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, SettingsFile{}.bytes());
  EXPECT_EQ(saved->size(), 13u + 27u + 44u);
  const size_t mark = proxy.mark();
  proxy.whisper("Kit");
  EXPECT_TRUE(proxy.serverLines(mark).empty());
}

TEST_F(DialogTest, InvertTwiceLeavesTheMarkAsItWas) {
  for (const uint8_t flags : {uint8_t{1}, uint8_t{1 | 2}}) {
    const bool inverted = (flags & 2) != 0;
    SCOPED_TRACE(inverted ? "inverted" : "not inverted");
    const std::string before = SettingsFile{.flags = flags, .names = {"Kit"}}.bytes();
    load(before);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    MenuSeen first, second;
    useMenu(dialog, itemCentre(list(dialog), 0), INVERT, &first);
    useMenu(dialog, itemCentre(list(dialog), 0), INVERT, &second);
    EXPECT_EQ(first.invertChecked, inverted);
    EXPECT_EQ(second.invertChecked, !inverted);
    EXPECT_EQ(invertShown(dialog), inverted);
    press(dialog, IDOK);
    EXPECT_EQ(proxy.readSettings(), before);
  }
}

TEST_F(DialogTest, InvertThenOkSavesTheFlagAndTheNextOpeningShowsIt) {
  load(SettingsFile{.names = {"Kit"}}.bytes());
  proxy.connect();
  HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  useMenu(dialog, itemCentre(list(dialog), 0), INVERT);
  press(dialog, IDOK);
  EXPECT_EQ(proxy.readSettings(), (SettingsFile{.flags = 1 | 2, .names = {"Kit"}}.bytes()));
  const size_t mark = proxy.mark();
  proxy.whisper("Kit");
  proxy.whisper("Other");
  EXPECT_EQ(proxy.serverLines(mark),
            (std::vector<std::string>{"\nwh Other Been out for 0 hours and 0 minutes.\n"}));
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(invertShown(dialog));
}

// ---- Ctrl+C, Ctrl+V and Ctrl+X in the template fields ----

// Sits under the module's subclass as the edit class's own procedure, so a test sees which key
// presses reach it.
struct KeySeen {
  HWND window;
  WPARAM key;
  LPARAM data;
};
WNDPROC realEditProc = nullptr;
std::vector<KeySeen> keysAtEdit;

LRESULT CALLBACK editSpy(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN) keysAtEdit.push_back({window, wParam, lParam});
  return CallWindowProcA(realEditProc, window, msg, wParam, lParam);
}

// The Ctrl and Alt keys as the module sees them. Under Xvfb the system's asynchronous key state
// follows the X server's keyboard, which injected input does not reach, so the test sets it here
// instead.
SHORT ctrlKeyState = 0;
SHORT altKeyState = 0;
std::vector<int> keysAsked;

SHORT WINAPI scriptedAsyncKeyState(int key) {
  keysAsked.push_back(key);
  return key == VK_CONTROL ? ctrlKeyState : key == VK_MENU ? altKeyState : 0;
}

constexpr SHORT DOWN = static_cast<SHORT>(0x8000);
constexpr SHORT DOWN_AND_PRESSED_SINCE = static_cast<SHORT>(0x8001);
constexpr SHORT UP_BUT_PRESSED_SINCE = 0x0001;
constexpr SHORT UP = 0;

class TemplateKeysTest : public DialogTest {
 protected:
  void SetUp() override {
    keysAtEdit.clear();
    keysAsked.clear();
    ctrlKeyState = UP;
    altKeyState = UP;
    load();
    // The spy goes on the class the dialog's edits really are: the common controls' edit, made
    // under the module's context, not the one user32 gives the name "Edit" outside it.
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    editClass = GetClassWord(GetDlgItem(dialog, IDC_DESC_TEMPLATE), GCW_ATOM);
    proxy.beckon();
    realEditProc = reinterpret_cast<WNDPROC>(setEditClassProc(reinterpret_cast<LONG_PTR>(editSpy)));
    ASSERT_GT(standin::patchImport(proxy.module(), "user32.dll", "GetAsyncKeyState",
                                   reinterpret_cast<const void*>(&scriptedAsyncKeyState)),
              0);
  }
  void TearDown() override {
    DialogTest::TearDown();
    if (realEditProc != nullptr) setEditClassProc(reinterpret_cast<LONG_PTR>(realEditProc));
    realEditProc = nullptr;
  }

  // What a window of the edits' class is made with from now on; the one it replaces.
  LONG_PTR setEditClassProc(LONG_PTR proc) const {
    const HWND probe = CreateWindowA(MAKEINTATOM(editClass), "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
    const LONG_PTR previous = SetClassLongPtrA(probe, GCLP_WNDPROC, proc);
    DestroyWindow(probe);
    return previous;
  }

  bool reachedEdit(HWND edit, WPARAM key, LPARAM data) const {
    for (const KeySeen& seen : keysAtEdit) {
      if (seen.window == edit && seen.key == key && seen.data == data) return true;
    }
    return false;
  }

  ATOM editClass = 0;
};

TEST_F(TemplateKeysTest, CtrlKeysWorkOnTheClipboardInBothTemplateFieldsOnly) {
  const struct {
    const char* what;
    int field;
    WPARAM key;
    SHORT ctrl;
    bool handled;  // the module acted and the key stayed away from the edit's own procedure
    std::string textAfter;
    std::string clipboardAfter;
  } cases[] = {
      {"Ctrl+V in the description", IDC_DESC_TEMPLATE, 'V', DOWN, true, "abcCLIP", "CLIP"},
      {"Ctrl+V in the whisper", IDC_WHISPER_TEMPLATE, 'V', DOWN, true, "abcCLIP", "CLIP"},
      {"Ctrl+C in the description", IDC_DESC_TEMPLATE, 'C', DOWN, true, "abc", "abc"},
      {"Ctrl+C in the whisper", IDC_WHISPER_TEMPLATE, 'C', DOWN, true, "abc", "abc"},
      {"Ctrl+X in the description", IDC_DESC_TEMPLATE, 'X', DOWN, true, "", "abc"},
      {"Ctrl+X in the whisper", IDC_WHISPER_TEMPLATE, 'X', DOWN_AND_PRESSED_SINCE, true, "", "abc"},
      {"V alone", IDC_DESC_TEMPLATE, 'V', UP, false, "abc", "CLIP"},
      {"C alone", IDC_WHISPER_TEMPLATE, 'C', UP, false, "abc", "CLIP"},
      {"X alone", IDC_DESC_TEMPLATE, 'X', UP, false, "abc", "CLIP"},
      // The low bit only says the key went down at some time since the last query: Ctrl is up.
      {"V after Ctrl was let go", IDC_DESC_TEMPLATE, 'V', UP_BUT_PRESSED_SINCE, false, "abc",
       "CLIP"},
      {"X after Ctrl was let go", IDC_WHISPER_TEMPLATE, 'X', UP_BUT_PRESSED_SINCE, false, "abc",
       "CLIP"},
      {"Ctrl+A, not one of the three", IDC_DESC_TEMPLATE, 'A', DOWN, false, "abc", "CLIP"},
      {"Ctrl+V in the delay field", IDC_AWAY_DELAY, 'V', DOWN, false, "abc", "CLIP"},
      {"Ctrl+V in the help text", IDC_HELP_TEXT, 'V', DOWN, false, "abc", "CLIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const HWND edit = GetDlgItem(dialog, c.field);
    SetWindowTextA(edit, "abc");
    if (c.key == 'V') {
      SendMessageA(edit, EM_SETSEL, 3, 3);
    } else {
      SendMessageA(edit, EM_SETSEL, 0, -1);
    }
    ASSERT_TRUE(setClipboard("CLIP"));
    keysAtEdit.clear();
    keysAsked.clear();
    ctrlKeyState = c.ctrl;
    const LPARAM data = 0x002F0001;
    const LRESULT result = SendMessageA(edit, WM_KEYDOWN, c.key, data);
    ctrlKeyState = UP;
    if (c.handled) {
      EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(reachedEdit(edit, c.key, data), !c.handled);
    EXPECT_EQ(windowText(edit), c.textAfter);
    EXPECT_EQ(clipboardText(), c.clipboardAfter);
    // Ctrl is looked at for the three keys in the template fields, and nowhere else; Alt only
    // when Ctrl is down.
    const bool subclassed = c.field == IDC_DESC_TEMPLATE || c.field == IDC_WHISPER_TEMPLATE;
    const bool clipboardKey = c.key == 'C' || c.key == 'V' || c.key == 'X';
    const std::vector<int> asked = !subclassed || !clipboardKey ? std::vector<int>{}
                                   : (c.ctrl & DOWN) != 0 ? std::vector<int>{VK_CONTROL, VK_MENU}
                                                          : std::vector<int>{VK_CONTROL};
    EXPECT_EQ(keysAsked, asked);
    proxy.beckon();
  }
}

// AltGr holds Ctrl and Alt: on Hungarian, Polish or Czech layouts it types '@', '&' or '#' with
// these letters, and the field must get the character, not a clipboard action.
TEST_F(TemplateKeysTest, AltGrTypesItsCharacterAndLeavesTheClipboardAlone) {
  const struct {
    const char* what;
    int field;
    WPARAM key;
    char typed;  // the character the layout makes of AltGr and the key
    SHORT ctrl;
    SHORT alt;
    std::string textAfter;
    std::string clipboardAfter;
  } cases[] = {
      {"AltGr+V as '@'", IDC_DESC_TEMPLATE, 'V', '@', DOWN, DOWN, "@", "CLIP"},
      {"AltGr+V in the whisper", IDC_WHISPER_TEMPLATE, 'V', '@', DOWN, DOWN_AND_PRESSED_SINCE, "@",
       "CLIP"},
      {"AltGr+C as '&'", IDC_DESC_TEMPLATE, 'C', '&', DOWN_AND_PRESSED_SINCE, DOWN, "&", "CLIP"},
      {"AltGr+X as '#'", IDC_WHISPER_TEMPLATE, 'X', '#', DOWN, DOWN, "#", "CLIP"},
      // Alt let go before the key: only the high bit counts, so this is Ctrl+V again.
      {"Ctrl+V after Alt was let go", IDC_DESC_TEMPLATE, 'V', 0, DOWN, UP_BUT_PRESSED_SINCE, "CLIP",
       "CLIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const HWND edit = GetDlgItem(dialog, c.field);
    SetWindowTextA(edit, "abc");
    SendMessageA(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(setClipboard("CLIP"));
    keysAtEdit.clear();
    keysAsked.clear();
    ctrlKeyState = c.ctrl;
    altKeyState = c.alt;
    const LPARAM data = 0x20380001;  // Alt held: the context bit is set
    SendMessageA(edit, WM_KEYDOWN, c.key, data);
    if (c.typed != 0) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c.typed), data);
    ctrlKeyState = UP;
    altKeyState = UP;
    EXPECT_EQ(reachedEdit(edit, c.key, data), c.typed != 0);
    EXPECT_EQ(windowText(edit), c.textAfter);
    EXPECT_EQ(clipboardText(), c.clipboardAfter);
    EXPECT_EQ(keysAsked, (std::vector<int>{VK_CONTROL, VK_MENU}));
    proxy.beckon();
  }
}

// Each template field stops at what OK keeps, whether the text is typed or pasted; the delay field
// at the ten digits of the longest delay.
TEST_F(TemplateKeysTest, TheFieldsTakeNoMoreThanTheyCanHold) {
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const struct {
    int field;
    size_t limit;
    char fill;
  } fields[] = {
      {IDC_DESC_TEMPLATE, 2047, 'd'}, {IDC_WHISPER_TEMPLATE, 2047, 'w'}, {IDC_AWAY_DELAY, 10, '7'}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    const HWND edit = GetDlgItem(dialog, f.field);
    EXPECT_EQ(static_cast<size_t>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0)), f.limit);
    // Typed one character at a time, past the limit.
    SetWindowTextA(edit, "");
    for (size_t i = 0; i < f.limit + 5; ++i) SendMessageA(edit, WM_CHAR, f.fill, 0x00010001);
    EXPECT_EQ(windowText(edit), std::string(f.limit, f.fill));
    // Pasted, through the module's own Ctrl+V in the template fields.
    SetWindowTextA(edit, "");
    ASSERT_TRUE(setClipboard(std::string(f.limit + 100, '9')));
    ctrlKeyState = DOWN;
    SendMessageA(edit, WM_KEYDOWN, 'V', 0x002F0001);
    ctrlKeyState = UP;
    if (f.field == IDC_AWAY_DELAY) SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(windowText(edit), std::string(f.limit, '9'));
  }
  press(dialog, IDOK);
  SettingsFile saved;
  saved.delay = 4294967295u;  // ten nines are more than the longest delay
  saved.desc = std::string(2047, '9');
  saved.whisper = std::string(2047, '9');
  EXPECT_EQ(proxy.readSettings(), saved.bytes());
}

TEST_F(TemplateKeysTest, OtherMessagesPassThroughTheTemplateFieldsUnchanged) {
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  for (const int field : {IDC_DESC_TEMPLATE, IDC_WHISPER_TEMPLATE}) {
    SCOPED_TRACE(field);
    const HWND edit = GetDlgItem(dialog, field);
    SetWindowTextA(edit, "abc");
    SendMessageA(edit, EM_SETSEL, 3, 3);
    SendMessageA(edit, WM_CHAR, 'z', 0x002C0001);
    EXPECT_EQ(windowText(edit), "abcz");
    ctrlKeyState = DOWN;
    keysAtEdit.clear();
    SendMessageA(edit, WM_KEYDOWN, VK_HOME, 0x01470001);
    ctrlKeyState = UP;
    EXPECT_TRUE(reachedEdit(edit, VK_HOME, 0x01470001));
    DWORD start = 99, end = 99;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
  }
}

// A translating message loop delivers Ctrl+V twice over: as the key press and as the control
// character 0x16 that follows it. The clipboard action happens once.
TEST_F(TemplateKeysTest, ClipboardKeysActOnceThroughATranslatingLoop) {
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const HWND edit = GetDlgItem(dialog, IDC_DESC_TEMPLATE);
  struct Case {
    const char* what;
    WPARAM key;
    SHORT ctrl;
    const char* textAfter;
  } cases[] = {
      {"Ctrl+V", 'V', DOWN, "abcCLIP"},
      {"Ctrl+X", 'X', DOWN, ""},
      // Without the module's own action the control character is the edit's business.
      {"0x16 with Ctrl seen up", 'V', UP, "abcCLIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextA(edit, "abc");
    SendMessageA(edit, EM_SETSEL, c.key == 'V' ? 3 : 0, c.key == 'V' ? 3 : -1);
    ASSERT_TRUE(setClipboard("CLIP"));
    ctrlKeyState = c.ctrl;
    if (c.ctrl == DOWN) SendMessageA(edit, WM_KEYDOWN, c.key, 0x002F0001);
    SendMessageA(edit, WM_CHAR, c.key - 'A' + 1, 0x002F0001);
    ctrlKeyState = UP;
    EXPECT_EQ(windowText(edit), c.textAfter);
  }
  // The echo is dropped once only: a later control character is the edit's again.
  SetWindowTextA(edit, "abc");
  SendMessageA(edit, EM_SETSEL, 3, 3);
  ctrlKeyState = DOWN;
  SendMessageA(edit, WM_KEYDOWN, 'V', 0x002F0001);
  ctrlKeyState = UP;
  SendMessageA(edit, WM_CHAR, 0x16, 0x002F0001);
  SendMessageA(edit, WM_CHAR, 0x16, 0x002F0001);
  EXPECT_EQ(windowText(edit), "abcCLIPCLIP");
}

TEST_F(TemplateKeysTest, AKeyTypedThroughTheMessageLoopReachesTheField) {
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const HWND edit = GetDlgItem(dialog, IDC_DESC_TEMPLATE);
  SetWindowTextA(edit, "ab");
  SetForegroundWindow(dialog);
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 2, 2);
  keybd_event('V', 0, 0, 0);
  keybd_event('V', 0, KEYEVENTF_KEYUP, 0);
  proxy.processPendingMessages();
  EXPECT_EQ(windowText(edit), "abv");
}

// ---- pasting into the delay ----

bool emptyClipboard() {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  CloseClipboard();
  return true;
}

// Keys pressed through the system's input and then let go in reverse order, and the proxy's loop
// run, so that the focused window sees them as from a keyboard, translated into characters.
void pressThroughTheLoop(StandinProxy& proxy, std::vector<BYTE> keys) {
  const auto flags = [](BYTE key) {
    return key == VK_INSERT ? static_cast<DWORD>(KEYEVENTF_EXTENDEDKEY) : 0;
  };
  for (const BYTE key : keys) keybd_event(key, 0, flags(key), 0);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    keybd_event(*key, 0, flags(*key) | KEYEVENTF_KEYUP, 0);
  }
  proxy.processPendingMessages();
}

// Paste, chosen from the edit's own context menu with the keyboard; the menu is dismissed when
// it offers no Paste.
std::function<bool()> pasteFromEditMenu(bool* offered) {
  return [offered] {
    const HWND menu = visibleMenuWindow();
    if (menu == nullptr) return false;
    const auto handle = reinterpret_cast<HMENU>(SendMessageA(menu, MN_GETHMENU, 0, 0));
    const UINT state = GetMenuState(handle, WM_PASTE, MF_BYCOMMAND);
    *offered = state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
    if (!*offered) {
      PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    // The arrow keys pass over separators only.
    for (int i = 0; i < GetMenuItemCount(handle); ++i) {
      if ((GetMenuState(handle, i, MF_BYPOSITION) & MF_SEPARATOR) == 0) {
        PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
      }
      if (GetMenuItemID(handle, i) == WM_PASTE) break;
    }
    PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
    return true;
  };
}

// The delay holds digits only, however the text comes in: a paste keeps the digits of the
// clipboard, where the paste goes and up to the field's ten, and one without a digit changes
// nothing. A delay of letters would be read as 0 and switch the idle timer off.
TEST_F(DialogTest, APasteIntoTheDelayKeepsOnlyItsDigits) {
  const struct {
    const char* what;
    std::function<void(StandinProxy&, HWND)> paste;
  } routes[] = {
      {"WM_PASTE", [](StandinProxy&, HWND edit) { SendMessageA(edit, WM_PASTE, 0, 0); }},
      {"Ctrl+V",
       [](StandinProxy& host, HWND) {
         pressThroughTheLoop(host, {VK_CONTROL, 'V'});
       }},
      {"Shift+Insert",
       [](StandinProxy& host, HWND) {
         pressThroughTheLoop(host, {VK_SHIFT, VK_INSERT});
       }},
      {"the field's menu",
       [](StandinProxy&, HWND edit) {
         bool offered = false;
         EXPECT_TRUE(runScript({pasteFromEditMenu(&offered)}, [&] {
           SendMessageA(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), MAKELPARAM(-1, -1));
         }));
         EXPECT_EQ(offered, !clipboardText().empty());
       }},
  };
  const struct {
    const char* what;
    std::optional<std::string> clipboard;  // none: an empty clipboard
    const char* before;
    int selStart, selEnd;  // -1 to the end
    const char* after;
    uint32_t saved;
  } cases[] = {
      {"letters over the whole field", "abc", "220", 0, -1, "220", 220},
      {"digits then letters", "12abc", "220", 0, -1, "12", 12},
      {"a blank between digits", "4 2", "220", 0, -1, "42", 42},
      {"twelve digits, cut at ten", "987654321098", "220", 0, -1, "9876543210", 4294967295u},
      {"an empty clipboard", std::nullopt, "220", 0, -1, "220", 220},
      {"letters into an emptied field", "abc", "", 0, 0, "", 0},
      {"digits among letters at the caret", "x5y", "220", 1, 1, "2520", 2520},
      {"over a part selected", "-7-", "220", 1, 2, "270", 270},
      {"digits past the room left", "123456789012", "220", 3, 3, "2201234567", 2201234567u},
      {"into a full field", "5", "1234567890", 10, 10, "1234567890", 1234567890},
  };
  load();
  for (const auto& route : routes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(route.what) + ", " + c.what);
      const HWND dialog = open();
      ASSERT_NE(dialog, nullptr);
      const HWND edit = GetDlgItem(dialog, IDC_AWAY_DELAY);
      SetForegroundWindow(dialog);
      SetFocus(edit);
      SetWindowTextA(edit, c.before);
      SendMessageA(edit, EM_SETSEL, c.selStart, c.selEnd);
      ASSERT_TRUE(c.clipboard ? setClipboard(*c.clipboard) : emptyClipboard());
      route.paste(proxy, edit);
      EXPECT_EQ(windowText(edit), c.after);
      // The clipboard is read, never changed.
      EXPECT_EQ(clipboardText(), c.clipboard.value_or(""));
      press(dialog, IDOK);
      const std::optional<std::string> saved = proxy.readSettings();
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(saved->substr(0, 4), little32(c.saved));
    }
  }
}

// ---- what a screen reader reads, and the controls of today's Windows ----

// The static text right before a window among its dialog's children: the name Windows gives a
// field that has no text of its own. Empty when that window is no static.
std::string labelBefore(HWND field) {
  const HWND before = GetWindow(field, GW_HWNDPREV);
  if (before == nullptr || lower(className(before)) != "static") return {};
  return windowText(before);
}

// Version 6 buttons tell the size they would like; user32's own answer 0.
bool answersIdealSize(HWND button) {
  SIZE size = {};
  return SendMessageA(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&size)) != 0 &&
         size.cx > 0 && size.cy > 0;
}

// This program built with a manifest of its own that asks for version 6, as many proxies are.
bool hostAsksForVersionSix() {
  return FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) != nullptr;
}

// The dialog's focusable controls in Tab order, from OK round to the last before OK again.
std::vector<int> tabOrder(HWND dialog) {
  std::vector<int> ids;
  const HWND first = GetDlgItem(dialog, IDOK);
  HWND at = first;
  do {
    ids.push_back(GetDlgCtrlID(at));
    at = GetNextDlgTabItem(dialog, at, FALSE);
  } while (at != nullptr && at != first && ids.size() < 50);
  return ids;
}

// ---- the dialog's keys in any host ----

// How a host runs its message loop: the stand-in's own knows nothing of the module's dialog and
// never calls IsDialogMessage; a host that knows the dialog calls it; a third peeks at each
// message before it takes it.
enum class Loop { WithoutIsDialogMessage, WithIsDialogMessage, PeekingFirst };

void runLoop(StandinProxy& proxy, Loop loop) {
  if (loop == Loop::WithoutIsDialogMessage) return proxy.processPendingMessages();
  MSG message;
  for (;;) {
    if (loop == Loop::PeekingFirst && !PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
    const HWND dialog = settingsWindow();
    if (loop == Loop::WithIsDialogMessage && dialog != nullptr &&
        IsDialogMessageA(dialog, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Keys pressed through the system's input, so that they pass the loop (a sent message never
// does), let go in reverse order, then the loop run.
void pressKeys(StandinProxy& proxy, Loop loop, std::initializer_list<BYTE> keys) {
  for (const BYTE key : keys) keybd_event(key, 0, 0, 0);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    keybd_event(*key, 0, KEYEVENTF_KEYUP, 0);
  }
  runLoop(proxy, loop);
}

int focusedId() {
  return GetDlgCtrlID(GetFocus());
}

class DialogKeys : public DialogTest, public ::testing::WithParamInterface<Loop> {
 protected:
  HWND openWithFocusOn(int id) {
    const HWND dialog = open();
    if (dialog == nullptr) return nullptr;
    SetForegroundWindow(dialog);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
    runLoop(proxy, GetParam());
    return dialog;
  }
};

TEST_P(DialogKeys, TabAndShiftTabWalkTheTabOrderOneControlAtATime) {
  load();
  const HWND dialog = openWithFocusOn(IDOK);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(focusedId(), IDOK);
  const std::vector<int> order = tabOrder(dialog);
  ASSERT_EQ(order.size(), 10u);
  for (size_t i = 1; i <= order.size(); ++i) {
    pressKeys(proxy, GetParam(), {VK_TAB});
    EXPECT_EQ(focusedId(), order[i % order.size()]) << "after Tab " << i;
  }
  pressKeys(proxy, GetParam(), {VK_SHIFT, VK_TAB});
  EXPECT_EQ(focusedId(), order.back());
  pressKeys(proxy, GetParam(), {VK_SHIFT, VK_TAB});
  EXPECT_EQ(focusedId(), order[order.size() - 2]);
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_P(DialogKeys, EnterIsOkAndEscapeIsCancel) {
  const std::string before = SettingsFile{.names = {"Kit"}}.bytes();
  load(before);
  HWND dialog = openWithFocusOn(IDC_AWAY_DELAY);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "45");
  pressKeys(proxy, GetParam(), {VK_ESCAPE});
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(proxy.readSettings(), before);

  dialog = openWithFocusOn(IDC_AWAY_DELAY);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "45");
  pressKeys(proxy, GetParam(), {VK_RETURN});
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(proxy.readSettings(), (SettingsFile{.delay = 45, .names = {"Kit"}}.bytes()));
}

// Characters reach the field once, and a click, which is no key, still works as ever.
TEST_P(DialogKeys, TypingReachesTheFieldOnceAndAClickStillWorks) {
  load();
  const HWND dialog = openWithFocusOn(IDC_DESC_TEMPLATE);
  ASSERT_NE(dialog, nullptr);
  const HWND edit = GetDlgItem(dialog, IDC_DESC_TEMPLATE);
  SetWindowTextA(edit, "ab");
  SendMessageA(edit, EM_SETSEL, 2, 2);
  pressKeys(proxy, GetParam(), {'V'});
  EXPECT_EQ(windowText(edit), "abv");
  const HWND cancel = GetDlgItem(dialog, IDCANCEL);
  PostMessageA(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageA(cancel, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  runLoop(proxy, GetParam());
  EXPECT_FALSE(IsWindow(dialog));
}

// The blacklist's menu opened from the keyboard runs its own loop, where the hook is called too:
// its keys stay the menu's, and an Escape for it does not cancel the dialog.
TEST_P(DialogKeys, TheMenuOpenedByShiftF10KeepsItsOwnKeys) {
  load(SettingsFile{.names = {"amy", "Kit"}}.bytes());
  const HWND dialog = openWithFocusOn(IDC_BLACKLIST);
  ASSERT_NE(dialog, nullptr);
  SendMessageA(list(dialog), LB_SETCURSEL, 1, 0);
  bool menuSeen = false;
  EXPECT_TRUE(runScript({[&] {
                          if (visibleMenuWindow() == nullptr) return false;
                          menuSeen = true;
                          for (const BYTE key : {VK_DOWN, VK_DOWN}) {
                            keybd_event(key, 0, 0, 0);
                            keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
                          }
                          keybd_event(VK_RETURN, 0, 0, 0);
                          keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
                          return true;
                        }},
                        [&] {
                          pressKeys(proxy, GetParam(), {VK_SHIFT, VK_F10});
                        }));
  EXPECT_TRUE(menuSeen);
  runLoop(proxy, GetParam());
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(visibleMenuWindow(), nullptr);
  // The first Down highlights Add..., the second Remove.
  EXPECT_EQ(listItems(list(dialog)), (std::vector<std::string>{"amy"})) << "Remove took Kit";
}

INSTANTIATE_TEST_SUITE_P(Loops, DialogKeys,
                         ::testing::Values(Loop::WithoutIsDialogMessage, Loop::WithIsDialogMessage,
                                           Loop::PeekingFirst),
                         [](const ::testing::TestParamInfo<Loop>& row) {
                           switch (row.param) {
                             case Loop::WithoutIsDialogMessage:
                               return std::string("WithoutIsDialogMessage");
                             case Loop::WithIsDialogMessage:
                               return std::string("WithIsDialogMessage");
                             case Loop::PeekingFirst:
                               break;
                           }
                           return std::string("PeekingFirst");
                         });

struct NameDialogLooks {
  bool shown = false;
  std::string nameLabel;
  std::vector<int> tabOrder;
  bool okIsVersionSix = false;
};

// The name dialog as Insert on the list opens it, cancelled at once.
NameDialogLooks lookAtNameDialog(HWND list) {
  NameDialogLooks looks;
  EXPECT_TRUE(runScript({[&] {
                          const HWND name = nameDialogWindow();
                          if (name == nullptr) return false;
                          looks.shown = true;
                          looks.nameLabel = labelBefore(GetDlgItem(name, IDC_NAME));
                          looks.tabOrder = tabOrder(name);
                          looks.okIsVersionSix = answersIdealSize(GetDlgItem(name, IDOK));
                          press(name, IDCANCEL);
                          return true;
                        }},
                        [&] { SendMessageA(list, WM_KEYDOWN, VK_INSERT, 0); }));
  return looks;
}

TEST_F(DialogTest, EveryFieldIsNamedByTheLabelRightBeforeIt) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const struct {
    int field;
    const char* label;
  } fields[] = {
      {IDC_AWAY_DELAY, "Away Delay in seconds (0 is never)"},
      {IDC_DESC_TEMPLATE, "Away Desc"},
      {IDC_WHISPER_TEMPLATE, "Away Whisper (empty to disable)"},
      {IDC_BLACKLIST, "Blacklist (right-click to modify)"},
      // The help text reads itself out; the window before it is the list.
      {IDC_HELP_TEXT, ""},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    EXPECT_EQ(labelBefore(GetDlgItem(dialog, f.field)), f.label);
  }
  const NameDialogLooks looks = lookAtNameDialog(list(dialog));
  EXPECT_TRUE(looks.shown);
  EXPECT_EQ(looks.nameLabel, "Name:");
}

TEST_F(DialogTest, TheTabOrderIsTheFieldsOwnWithTheLabelsBetweenThem) {
  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(tabOrder(dialog),
            (std::vector<int>{IDOK, IDCANCEL, IDC_WHISPER_TEMPLATE, IDC_DESC_TEMPLATE,
                              IDC_AWAY_DELAY, IDC_AUTO_ACTIVATE, IDC_BLACKLIST, IDC_HELP_TEXT,
                              IDC_HIDE_BLACKLISTED, IDC_AWAY_WHEN_LOCKED}));
  const NameDialogLooks looks = lookAtNameDialog(list(dialog));
  EXPECT_TRUE(looks.shown);
  EXPECT_EQ(looks.tabOrder, (std::vector<int>{IDOK, IDCANCEL, IDC_NAME}));
}

TEST_F(DialogTest, BothDialogsAreMadeOfVersionSixControlsWhateverTheHostUses) {
  // A button of the program's own, made outside the module: version 6 only when the program's
  // manifest asks for it. It shows that the answer below tells the two apart.
  const HWND own = CreateWindowA("Button", "own", WS_POPUP | BS_PUSHBUTTON, 0, 0, 60, 20, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(answersIdealSize(own), hostAsksForVersionSix());
  DestroyWindow(own);

  load();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  for (const int button : {IDOK, IDCANCEL, IDC_AUTO_ACTIVATE}) {
    SCOPED_TRACE(button);
    EXPECT_TRUE(answersIdealSize(GetDlgItem(dialog, button)));
  }
  const NameDialogLooks looks = lookAtNameDialog(list(dialog));
  EXPECT_TRUE(looks.shown);
  EXPECT_TRUE(looks.okIsVersionSix);
  // Opened again, after the context was used once: the same.
  proxy.beckon();
  const HWND again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(answersIdealSize(GetDlgItem(again, IDOK)));
}

HMODULE WINAPI noCommonControlsLoadLibraryA(LPCSTR name) {
  if (lstrcmpiA(name, "comctl32.dll") == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryA(name);
}

// Where comctl32 cannot be loaded, no window of the context could be made on Windows XP: the
// module makes its windows without the context, of user32's own controls, and they still work.
TEST_F(DialogTest, WithoutComctl32TheDialogIsMadeOfUser32sControls) {
  standin::LoadOptions options;
  options.redirects = {{"kernel32.dll", "LoadLibraryA",
                        reinterpret_cast<const void*>(&noCommonControlsLoadLibraryA)}};
  proxy.load(options);
  for (const auto& call : proxy.systemCalls()) {
    EXPECT_NE(call.text, "InitCommonControlsEx") << "looked up in a library it has not got";
  }
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(answersIdealSize(GetDlgItem(dialog, IDOK)), hostAsksForVersionSix());
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "30");
  press(dialog, IDOK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(proxy.readSettings()->substr(0, 4), little32(30));
}

// The module's message boxes, shown for real: the box's button is read while it is up, and the
// box is closed with its OK.
struct RealBoxSeen {
  int shown = 0;
  bool okIsVersionSix = false;
  std::string caption;
};
RealBoxSeen realBoxSeen;

int WINAPI realMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  int answer = 0;
  const std::string wanted = caption;
  const auto found = runScript({[&] {
                                 for (HWND box : threadDialogs()) {
                                   if (!IsWindowVisible(box) || windowText(box) != wanted) continue;
                                   ++realBoxSeen.shown;
                                   realBoxSeen.caption = wanted;
                                   realBoxSeen.okIsVersionSix =
                                       answersIdealSize(GetDlgItem(box, IDOK));
                                   press(box, IDOK);
                                   return true;
                                 }
                                 return false;
                               }},
                               [&] { answer = MessageBoxA(owner, text, caption, style); });
  EXPECT_TRUE(found);
  return answer;
}

TEST_F(DialogTest, TheMessageBoxesAreMadeOfVersionSixControls) {
  const auto realBox = reinterpret_cast<const void*>(&realMessageBoxA);
  {
    SCOPED_TRACE("the old proxy's warning at load");
    realBoxSeen = {};
    standin::LoadOptions options;
    options.version = 1299;
    options.redirects = {{"user32.dll", "MessageBoxA", realBox}};
    proxy.load(options);
    EXPECT_EQ(realBoxSeen.shown, 1);
    EXPECT_EQ(realBoxSeen.caption, "Warning");
    EXPECT_TRUE(realBoxSeen.okIsVersionSix);
  }
  {
    SCOPED_TRACE("a failed save, after the modeless dialog is gone");
    load();
    ASSERT_GT(standin::patchImport(proxy.module(), "kernel32.dll", "MoveFileExA",
                                   reinterpret_cast<const void*>(&failingMoveFileExA)),
              0);
    ASSERT_GT(standin::patchImport(proxy.module(), "user32.dll", "MessageBoxA", realBox), 0);
    realBoxSeen = {};
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    press(dialog, IDOK);
    EXPECT_EQ(realBoxSeen.shown, 1);
    EXPECT_EQ(realBoxSeen.caption, "Warning");
    EXPECT_TRUE(realBoxSeen.okIsVersionSix);
  }
}

// The module's activation contexts as it makes, activates and releases them.
struct ContextCalls {
  std::vector<HANDLE> made;
  std::vector<HANDLE> released;
  int activations = 0;
  int depth = 0;  // activated and not yet deactivated
};
ContextCalls contextCalls;

HANDLE WINAPI recordingCreateActCtxA(const ACTCTXA* request) {
  const HANDLE context = CreateActCtxA(request);
  contextCalls.made.push_back(context);
  return context;
}
void WINAPI recordingReleaseActCtx(HANDLE context) {
  contextCalls.released.push_back(context);
  ReleaseActCtx(context);
}
BOOL WINAPI recordingActivateActCtx(HANDLE context, ULONG_PTR* cookie) {
  ++contextCalls.activations;
  ++contextCalls.depth;
  return ActivateActCtx(context, cookie);
}
BOOL WINAPI recordingDeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
  --contextCalls.depth;
  return DeactivateActCtx(flags, cookie);
}

TEST_F(DialogTest, TheContextIsMadeAtLoadActiveWhileAWindowIsMadeAndReleasedAtShutdown) {
  contextCalls = {};
  standin::LoadOptions options;
  options.redirects = {
      {"kernel32.dll", "CreateActCtxA", reinterpret_cast<const void*>(&recordingCreateActCtxA)},
      {"kernel32.dll", "ReleaseActCtx", reinterpret_cast<const void*>(&recordingReleaseActCtx)},
      {"kernel32.dll", "ActivateActCtx", reinterpret_cast<const void*>(&recordingActivateActCtx)},
      {"kernel32.dll", "DeactivateActCtx",
       reinterpret_cast<const void*>(&recordingDeactivateActCtx)},
  };
  proxy.load(options);
  ASSERT_EQ(contextCalls.made.size(), 1u);
  ASSERT_NE(contextCalls.made[0], INVALID_HANDLE_VALUE);
  EXPECT_EQ(contextCalls.activations, 1) << "once at load, to set up comctl32 under it";
  EXPECT_EQ(contextCalls.depth, 0);

  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(contextCalls.activations, 2);
  EXPECT_EQ(contextCalls.depth, 0) << "still active after Beckon returned";
  int depthWhileNameDialogRuns = -1;
  EXPECT_TRUE(runScript({[&] {
                          const HWND name = nameDialogWindow();
                          if (name == nullptr) return false;
                          depthWhileNameDialogRuns = contextCalls.depth;
                          press(name, IDCANCEL);
                          return true;
                        }},
                        [&] { SendMessageA(list(dialog), WM_KEYDOWN, VK_INSERT, 0); }));
  EXPECT_EQ(depthWhileNameDialogRuns, 1);
  EXPECT_EQ(contextCalls.depth, 0);
  proxy.beckon();
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(contextCalls.activations, 4);
  EXPECT_TRUE(contextCalls.released.empty());

  proxy.shutdown();
  EXPECT_EQ(contextCalls.made.size(), 1u) << "made once, at load";
  EXPECT_EQ(contextCalls.released, contextCalls.made);
  EXPECT_EQ(contextCalls.depth, 0);
}

// ---- the list's order over any file ----

// The names as a list of the dialog's own list's class and style shows them when each is sorted
// in on its own: the order the dialog has always shown.
std::vector<std::string> sortedInOneByOne(HWND like, const std::vector<std::string>& names) {
  const auto atom = static_cast<ATOM>(GetClassWord(like, GCW_ATOM));
  const HWND reference = CreateWindowA(
      MAKEINTATOM(atom), "", WS_POPUP | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL,
      0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  for (const std::string& name : names) {
    SendMessageA(reference, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  std::vector<std::string> items = listItems(reference);
  DestroyWindow(reference);
  return items;
}

TEST_F(DialogTest, AFileInAnyOrderOpensInTheOrderTheListSortsInto) {
  std::vector<std::string> many;
  uint32_t seed = 7;
  for (int i = 0; i < 300; ++i) {
    std::string name;
    for (int c = 0; c < 3 + i % 9; ++c) {
      seed = seed * 1103515245u + 12345u;
      name += "aBcDeF-_'[x]Zz09 "[(seed >> 16) % 17];
    }
    many.push_back(name + std::to_string(i));
  }
  const struct {
    const char* what;
    std::vector<std::string> names;
    // Names equal but for case go where the list's search for their place meets the others, so
    // the order it gives them depends on the order they come in.
    bool caseTwins = false;
  } cases[] = {
      {"in the list's order", {"amy", "Bob", "kit", "Zed"}},
      {"backwards", {"Zed", "kit", "Bob", "amy"}},
      // Ascending byte by byte, not in the list's order, which ignores case.
      {"in byte order", {"Bob", "Zed", "amy", "kit"}},
      {"names equal but for case", {"bob", "Bob", "amy", "BOB", "Kit"}, true},
      {"in order but for a name equal to the one before", {"amy", "Bob", "bob", "kit"}, true},
      // The list's comparison weighs a hyphen or an apostrophe less than a letter.
      {"hyphens and apostrophes", {"a-c", "ab", "co-op", "coop", "o'neil", "oneil"}},
      {"brackets and underscores", {"[x]", "_y", "zed", "Zed_", "0", "9z"}},
      {"three hundred made-up names", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(SettingsFile{.names = c.names}.bytes());
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> sorted = sortedInOneByOne(list(dialog), c.names);
    ASSERT_EQ(sorted.size(), c.names.size());
    EXPECT_EQ(listItems(list(dialog)), sorted);
    // OK writes the list's order. Opened again from that file, the list shows it as it stands.
    press(dialog, IDOK);
    load(proxy.readSettings());
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(listItems(list(dialog)), sortedInOneByOne(list(dialog), sorted));
    if (!c.caseTwins) {
      EXPECT_EQ(listItems(list(dialog)), sorted);
    }
    // A name added later is still sorted in.
    addName(dialog, "Kim");
    std::vector<std::string> withKim = sorted;
    withKim.push_back("Kim");
    EXPECT_EQ(listItems(list(dialog)), sortedInOneByOne(list(dialog), withKim));
    proxy.beckon();
  }
}

}  // namespace
