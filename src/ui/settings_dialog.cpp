#include "ui/settings_dialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "away/state.h"
#include "common/line_writer.h"
#include "resources/resource.h"
#include "settings/codec.h"
#include "settings/model.h"
#include "settings/store.h"
#include "ui/blacklist_editor.h"
#include "ui/module_place.h"

ModulePlace modulePlace;
HWND settingsDialog = nullptr;
WNDPROC savedEditProc = nullptr;

namespace {

// Both template fields are read through one buffer of this size, which is what caps a template.
inline constexpr int FIELD_BUFFER_SIZE = TEMPLATE_MAX + 1;
// The longest delay, 4294967295 seconds, has ten digits.
inline constexpr int DELAY_DIGITS_MAX = 10;

inline constexpr char HELP_TEXT[] =
    "Supported tags:\r\n"
    "\"<desc>\"\r\n"
    "  Inserts whatever desc your character had before going AFF.\r\n"
    "\"<hour>\"\r\n"
    "  Inserts however many hours you've been AFF.\r\n"
    "\"<min>\"\r\n"
    "  Inserts however many minutes you've been AFF.  (Resets to 0 every 60 minutes)\r\n"
    "\"<mins>\"\r\n"
    "  Inserts however many minutes you've been AFF.  (DOES NOT reset to 0 every 60 minutes)\r\n"
    "\"<sec>\"\r\n"
    "  Inserts however many seconds you've been AFF.  (Resets to 0 every 60 seconds)  Away descs "
    "only update every 60 seconds, though, so the <sec> tag will always come up as 0 when used "
    "for the away desc.\r\n"
    "\"<secs>\"\r\n"
    "  Inserts however many seconds you've been AFF.  (DOES NOT reset to 0 every 60 seconds)\r\n"
    "\"<furre>\"\r\n"
    "  Inserts the name of the whispering furre. (Only valid in the away whisper)\r\n"
    "\r\n"
    "About the blacklist:\r\n"
    "Furres on the blacklist will always receive your AFF whisper, regardless of whether or not "
    "you're actually away.\r\n"
    "If the blacklist is inverted, people who ARE NOT on the list will receive your AFF "
    "whisper.\r\n"
    "\r\n"
    "-------\r\n"
    "Version " DOZLET_VERSION_TEXT;

inline constexpr char SAVE_FAILED_HEAD[] = "Dozlet could not save its settings to ";
inline constexpr char SAVE_FAILED_TAIL[] = ". They stay in force until the proxy is closed.";
// Room for the longest folder the proxy can report (1023 characters) with the texts around it; a
// longer one would only be cut.
inline constexpr size_t SETTINGS_WARNING_SIZE = 2048;

bool settingsFileUnread = false;

void fillDialog(HWND dialog) {
  SetDlgItemInt(dialog, IDC_AWAY_DELAY, settings.awayDelay, FALSE);
  if (settings.descTemplate.present()) {
    SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE, settings.descTemplate.c_str());
  }
  if (settings.whisperTemplate.present()) {
    SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, settings.whisperTemplate.c_str());
  }
  if (settings.autoActivate == 1) CheckDlgButton(dialog, IDC_AUTO_ACTIVATE, BST_CHECKED);
  if (settings.hideBlacklisted == 1) CheckDlgButton(dialog, IDC_HIDE_BLACKLISTED, BST_CHECKED);
  if (settings.awayWhenLocked == 1) CheckDlgButton(dialog, IDC_AWAY_WHEN_LOCKED, BST_CHECKED);
  setInvertChecked(settings.invertBlacklist == 1);
  const HWND list = GetDlgItem(dialog, IDC_BLACKLIST);
  for (uint32_t i = 0; i < settings.blacklist.count(); ++i) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(settings.blacklist[i].c_str()));
  }
  SetDlgItemTextA(dialog, IDC_HELP_TEXT, HELP_TEXT);
  // The fields take no more than OK can keep, so nothing typed is cut off unseen.
  SendDlgItemMessageA(dialog, IDC_DESC_TEMPLATE, EM_LIMITTEXT, TEMPLATE_MAX, 0);
  SendDlgItemMessageA(dialog, IDC_WHISPER_TEMPLATE, EM_LIMITTEXT, TEMPLATE_MAX, 0);
  SendDlgItemMessageA(dialog, IDC_AWAY_DELAY, EM_LIMITTEXT, DELAY_DIGITS_MAX, 0);
}

void subclassControls(HWND dialog) {
  const LONG_PTR editProc = reinterpret_cast<LONG_PTR>(templateEditProc);
  savedEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(GetDlgItem(dialog, IDC_DESC_TEMPLATE), GWLP_WNDPROC, editProc));
  // The edits are all of one class, so the procedure saved from the first serves the others too.
  SetWindowLongPtrA(GetDlgItem(dialog, IDC_WHISPER_TEMPLATE), GWLP_WNDPROC, editProc);
  SetWindowLongPtrA(GetDlgItem(dialog, IDC_AWAY_DELAY), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(delayEditProc));
  savedListProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(GetDlgItem(dialog, IDC_BLACKLIST), GWLP_WNDPROC,
                                                  reinterpret_cast<LONG_PTR>(blacklistListProc)));
}

// Each apply step is false when memory ran out on a copy; what it would have replaced then stays
// as it was, so that the module keeps working and no file is written from a half-taken dialog.
bool takeTemplate(std::string_view text, HeapString& to) {
  HeapString copy = HeapString::templateOf(text);
  if (!text.empty() && !copy.present()) return false;
  to = std::move(copy);
  return true;
}

// A template field becomes the settings template, and the working copy unless an away period
// is using it; an empty field gives an absent template.
bool applyTemplate(HWND dialog, int id, char* buffer, HeapString& setting, HeapString& working) {
  const UINT length = GetDlgItemTextA(dialog, id, buffer, FIELD_BUFFER_SIZE);
  const std::string_view text(buffer, length);
  const bool taken = takeTemplate(text, setting);
  return (awayState.away || takeTemplate(text, working)) && taken;
}

// Rebuilt from the list box whether or not it was edited, so the list's sorted order is kept.
bool applyBlacklist(HWND list, char* buffer) {
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  NameList names;
  if (count > 0 && !names.reserve(static_cast<uint32_t>(count))) return false;
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length == LB_ERR) continue;
    // A name from a file the module did not write can exceed the field buffer; it gets its own.
    char* text = length < FIELD_BUFFER_SIZE ? buffer : static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) return false;
    const LRESULT got =
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    const bool read = got != LB_ERR && got <= length;
    HeapString name = read ? HeapString::copyOf(std::string_view(text, got)) : HeapString();
    if (text != buffer) std::free(text);
    if (read && !name.present()) return false;
    names.push(std::move(name));
  }
  settings.blacklist = std::move(names);
  return true;
}

// A number past the 32-bit range does not convert, and 0 would mean "never go away": the player
// asked for a very long delay, so the longest one is kept instead.
uint32_t readDelay(HWND dialog, char* buffer) {
  BOOL converted = FALSE;
  const UINT delay = GetDlgItemInt(dialog, IDC_AWAY_DELAY, &converted, FALSE);
  if (converted) return delay;
  const UINT length = GetDlgItemTextA(dialog, IDC_AWAY_DELAY, buffer, FIELD_BUFFER_SIZE);
  if (length == 0) return 0;
  for (UINT i = 0; i < length; ++i) {
    if (buffer[i] < '0' || buffer[i] > '9') return 0;
  }
  return UINT32_MAX;
}

// The clipboard text's digits in order, as many as `room` takes; how many were taken.
size_t clipboardDigits(HWND owner, char* digits, size_t room) {
  size_t taken = 0;
  if (!OpenClipboard(owner)) return 0;
  if (const HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* text = static_cast<const char*>(GlobalLock(data))) {
      for (; *text != '\0' && taken < room; ++text) {
        if (*text >= '0' && *text <= '9') digits[taken++] = *text;
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return taken;
}

// A paste keeps what typing would: the digits, where the selection is, no more than the field
// holds. The edit's own paste takes any text, and a delay of letters would be read as 0, which
// switches the idle timer off without a word.
void pasteDigits(HWND edit) {
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const size_t length = static_cast<size_t>(GetWindowTextLengthA(edit));
  const size_t kept = length - (end > start ? end - start : 0);
  const size_t limit = static_cast<size_t>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
  const size_t room = std::min(kept < limit ? limit - kept : 0, size_t{DELAY_DIGITS_MAX});
  char digits[DELAY_DIGITS_MAX + 1] = {};
  if (clipboardDigits(edit, digits, room) == 0) return;
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits));
}

bool applyDialog(HWND dialog, char* buffer) {
  bool complete = applyTemplate(dialog, IDC_DESC_TEMPLATE, buffer, settings.descTemplate,
                                awayState.descWorking);
  complete = applyTemplate(dialog, IDC_WHISPER_TEMPLATE, buffer, settings.whisperTemplate,
                           awayState.whisperWorking) &&
             complete;
  settings.awayDelay = readDelay(dialog, buffer);
  settings.autoActivate = IsDlgButtonChecked(dialog, IDC_AUTO_ACTIVATE) == BST_CHECKED ? 1 : 0;
  settings.hideBlacklisted =
      IsDlgButtonChecked(dialog, IDC_HIDE_BLACKLISTED) == BST_CHECKED ? 1 : 0;
  settings.awayWhenLocked = IsDlgButtonChecked(dialog, IDC_AWAY_WHEN_LOCKED) == BST_CHECKED ? 1 : 0;
  settings.invertBlacklist = invertChecked() ? 1 : 0;
  return applyBlacklist(GetDlgItem(dialog, IDC_BLACKLIST), buffer) && complete;
}

// A warning that names data.ini by its full path between `head` and `tail`.
void warnAboutSettingsFile(const char* head, const char* tail) {
  char text[SETTINGS_WARNING_SIZE];
  LineWriter message(text, sizeof text);
  message.appendRaw(head);
  message.appendRaw(modulePlace.folder);
  message.appendRaw(SETTINGS_FILE_NAME);
  message.appendRaw(tail);
  MessageBoxA(modulePlace.owner, message.data(), "Warning", MB_OK | MB_ICONWARNING);
}

// The new values are already in force; the user learns only that they will not survive a
// restart, and where the file is that could not be written.
void warnSaveFailed() {
  warnAboutSettingsFile(SAVE_FAILED_HEAD, SAVE_FAILED_TAIL);
}

// data.ini was there at load but could not be read. Whatever kept it may have let go since: what
// the dialog shows, and OK saves, is then the player's own settings again, never the defaults
// over them.
void rereadUnreadSettings() {
  ModuleSettings read;
  const SettingsSource source = loadSettings(modulePlace.folder, read);
  if (source == SettingsSource::Unreadable) return;
  settingsFileUnread = false;
  if (source == SettingsSource::NoFile) return;  // nothing left to keep: the defaults stay
  settings = std::move(read);
  if (!awayState.away) resetWorkingTemplates();
}

void confirmDialog(HWND dialog) {
  char buffer[FIELD_BUFFER_SIZE];
  // Memory that ran out once may be there a moment later, as at load; after a second shortage
  // what could not be taken stays as it was.
  const bool applied = applyDialog(dialog, buffer) || applyDialog(dialog, buffer);
  const bool saved = applied && saveSettings(modulePlace.folder, settings);
  // The file now holds what the player chose, and is theirs to keep.
  if (saved) settingsFileUnread = false;
  destroySettingsDialog();
  if (!saved) warnSaveFailed();
}

}  // namespace

void settingsLoaded(SettingsSource source) {
  settingsFileUnread = source == SettingsSource::Unreadable;
  if (settingsFileUnread) warnAboutSettingsFile(SETTINGS_UNREAD_HEAD, SETTINGS_UNREAD_TAIL);
}

void beckon() {
  if (settingsDialog != nullptr) {
    destroySettingsDialog();
    return;
  }
  const HWND dialog = CreateDialogParamA(modulePlace.instance, MAKEINTRESOURCEA(IDD_SETTINGS),
                                         modulePlace.owner, settingsDialogProc, 0);
  if (dialog == nullptr) return;
  settingsDialog = dialog;
  if (settingsFileUnread) rereadUnreadSettings();
  fillDialog(dialog);
  subclassControls(dialog);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  BringWindowToTop(dialog);
}

void destroySettingsDialog() {
  if (settingsDialog == nullptr) return;
  DestroyWindow(settingsDialog);
  settingsDialog = nullptr;
}

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      confirmDialog(dialog);
      return TRUE;
    case IDCANCEL:
      destroySettingsDialog();
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

// A message loop that translates keys turns the same Ctrl+V into WM_CHAR 0x16 as well (0x03 for
// C, 0x18 for X), and the edit would paste, copy or cut a second time on it: that one echo of an
// action already carried out is dropped.
WPARAM pendingEcho = 0;

}  // namespace

LRESULT CALLBACK templateEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHAR && pendingEcho != 0 && wParam == pendingEcho) {
    pendingEcho = 0;
    return 0;
  }
  if (msg == WM_KEYDOWN) pendingEcho = 0;
  const UINT action = msg != WM_KEYDOWN ? 0
                      : wParam == 'C'   ? WM_COPY
                      : wParam == 'V'   ? WM_PASTE
                      : wParam == 'X'   ? WM_CUT
                                        : 0;
  // Only the high bit says a key is down now; the low bit says it went down at some time since the
  // last query, which would turn a plain V typed later into a paste. AltGr reports Ctrl and Alt
  // together, and on many layouts types '@', '#' or '&' with these letters: with Alt down the key
  // is the field's own.
  if (action != 0 && (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0 &&
      (GetAsyncKeyState(VK_MENU) & 0x8000) == 0) {
    SendMessageA(edit, action, 0, 0);
    pendingEcho = wParam - 'A' + 1;
    return 0;
  }
  return CallWindowProcA(savedEditProc, edit, msg, wParam, lParam);
}

LRESULT CALLBACK delayEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Ctrl+V and the field's own menu paste through WM_PASTE; Wine's edit takes Shift+Insert (with
  // or without Ctrl) straight to its own paste, so that key is caught before it gets there. The
  // key state is the one of this key press, as the edit itself reads it.
  const bool shiftInsert =
      msg == WM_KEYDOWN && wParam == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (msg == WM_PASTE || shiftInsert) {
    pasteDigits(edit);
    return 0;
  }
  return CallWindowProcA(savedEditProc, edit, msg, wParam, lParam);
}
