#include "ui/settings_dialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "away/state.h"
#include "common/line_writer.h"
#include "resources/resource.h"
#include "settings/codec.h"
#include "settings/model.h"
#include "settings/store.h"
#include "ui/blacklist_editor.h"
#include "ui/common_controls.h"
#include "ui/module_place.h"

ModulePlace modulePlace;
HWND settingsDialog = nullptr;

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

// The dialog's keyboard (Tab, Enter, Escape, the arrows) comes from IsDialogMessage, which only a
// message loop that knows the dialog calls; the proxy's loop knows nothing of the module's
// windows. This hook on the proxy's thread sees each message its GetMessage or PeekMessage takes
// off the queue, before the loop does, for as long as the dialog is open.
HHOOK dialogKeysHook = nullptr;

// While a menu (the blacklist's, an edit's own) or a modal window of the dialog's (the name
// dialog, a box, which disable it) runs its own loop, the keys are that loop's: the hook is called
// there too, with the keys for the menu addressed to the dialog's focused control.
bool dialogTakesKeys(HWND dialog) {
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  constexpr DWORD MENU_MODES = GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;
  if (GetGUIThreadInfo(GetCurrentThreadId(), &thread) && (thread.flags & MENU_MODES) != 0) {
    return false;
  }
  return IsWindowEnabled(dialog) != FALSE;
}

LRESULT CALLBACK dialogKeys(int code, WPARAM removal, LPARAM message) {
  // A peek that leaves the message in the queue sees it again when it is taken: acting on both
  // would act twice.
  if (code == HC_ACTION && removal == PM_REMOVE) {
    MSG& taken = *reinterpret_cast<MSG*>(message);
    const HWND dialog = settingsDialog;
    // The name dialog and the boxes are owned, not children, and run loops of their own.
    if (dialog != nullptr && taken.message >= WM_KEYFIRST && taken.message <= WM_KEYLAST &&
        (taken.hwnd == dialog || IsChild(dialog, taken.hwnd)) && dialogTakesKeys(dialog) &&
        IsDialogMessageA(dialog, &taken)) {
      // Done with: the loop, and an IsDialogMessage of its own, find nothing more to do.
      taken.message = WM_NULL;
      taken.wParam = 0;
      taken.lParam = 0;
    }
  }
  return CallNextHookEx(dialogKeysHook, code, removal, message);
}

// A name as the list holds it, in the wide characters it compares; false for one too long for the
// room. No character takes more than one wide character.
bool listText(const HeapString& name, wchar_t* into, int room) {
  if (name.view().size() >= static_cast<size_t>(room)) return false;
  const int length = static_cast<int>(name.view().size());
  into[MultiByteToWideChar(CP_ACP, 0, name.c_str(), length, into, room - 1)] = L'\0';
  return true;
}

// Puts the names at the end of the list one after the other, as long as each stands after the one
// before by the list's own comparison (its locale, letter case ignored) and is not equal to it: a
// sorted list keeps them in just this order. At the first that does not, the list is emptied again
// and the answer is false. Names equal but for case are left to the list, which decides where
// each goes. The names go in as the wide text they were compared as.
bool appendInListOrder(HWND list, const NameList& names) {
  // Room for any name the editor takes; one from elsewhere that is longer goes the long way.
  constexpr int ROOM = 64;
  wchar_t texts[2][ROOM];
  const auto locale = static_cast<LCID>(SendMessageW(list, LB_GETLOCALE, 0, 0));
  size_t bytes = 0;
  for (uint32_t i = 0; i < names.count(); ++i) bytes += names[i].view().size() + 1;
  SendMessageW(list, LB_INITSTORAGE, names.count(), static_cast<LPARAM>(bytes * sizeof(wchar_t)));
  for (uint32_t i = 0; i < names.count(); ++i) {
    wchar_t* text = texts[i % 2];
    if (!listText(names[i], text, ROOM) ||
        (i > 0 && CompareStringW(locale, NORM_IGNORECASE, texts[(i + 1) % 2], -1, text, -1) !=
                      CSTR_LESS_THAN)) {
      SendMessageW(list, LB_RESETCONTENT, 0, 0);
      return false;
    }
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  }
  return true;
}

// A list box compares each name it sorts in against the names already there, and brings its
// scroll bar up to date after each one: over thousands of names, the dialog would not show for a
// noticeable moment. The file OK writes holds the names in the list's own order, so they usually
// go in at the end, each after the last, where the list would have put them; the list stays
// sorted for names added later. Names in any other order are sorted in one by one and end in the
// same order as ever. The list draws itself once, when it is shown.
void fillList(HWND list, const NameList& names) {
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  if (!appendInListOrder(list, names)) {
    for (uint32_t i = 0; i < names.count(); ++i) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i].c_str()));
    }
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
}

// Also over what the dialog shows already, when settings saved by another proxy replace it.
void fillDialog(HWND dialog) {
  SetDlgItemInt(dialog, IDC_AWAY_DELAY, settings.awayDelay, FALSE);
  SetDlgItemTextA(dialog, IDC_DESC_TEMPLATE,
                  settings.descTemplate.present() ? settings.descTemplate.c_str() : "");
  SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE,
                  settings.whisperTemplate.present() ? settings.whisperTemplate.c_str() : "");
  const auto check = [dialog](int id, uint8_t flag) {
    CheckDlgButton(dialog, id, flag == 1 ? BST_CHECKED : BST_UNCHECKED);
  };
  check(IDC_AUTO_ACTIVATE, settings.autoActivate);
  check(IDC_HIDE_BLACKLISTED, settings.hideBlacklisted);
  check(IDC_AWAY_WHEN_LOCKED, settings.awayWhenLocked);
  setInvertChecked(settings.invertBlacklist == 1);
  SendDlgItemMessageA(dialog, IDC_BLACKLIST, LB_RESETCONTENT, 0, 0);
  fillList(GetDlgItem(dialog, IDC_BLACKLIST), settings.blacklist);
  SetDlgItemTextA(dialog, IDC_HELP_TEXT, HELP_TEXT);
  // The fields take no more than OK can keep, counted in characters by a version 6 edit: on a
  // double-byte code page OK may still find a text longer in bytes, and refuses it.
  SendDlgItemMessageA(dialog, IDC_DESC_TEMPLATE, EM_LIMITTEXT, TEMPLATE_MAX, 0);
  SendDlgItemMessageA(dialog, IDC_WHISPER_TEMPLATE, EM_LIMITTEXT, TEMPLATE_MAX, 0);
  SendDlgItemMessageA(dialog, IDC_AWAY_DELAY, EM_LIMITTEXT, DELAY_DIGITS_MAX, 0);
}

// Each apply step is false when memory ran out on a copy; what it would have replaced then stays
// as it was, so that the module keeps working and no file is written from a half-taken dialog.
bool takeTemplate(std::string_view text, HeapString& to) {
  HeapString copy = HeapString::templateOf(text);
  if (!text.empty() && !copy.present()) return false;
  to = std::move(copy);
  return true;
}

// A template field's text in the ANSI code page the module works in, read as the wide characters
// a version 6 edit holds and converted as the blacklist's names are: an ANSI read would go through
// the system's conversion and could end inside a character. Its length in bytes, which is past
// TEMPLATE_MAX (and the buffer left unwritten) for a text that does not fit.
size_t fieldText(HWND dialog, int id, char* buffer) {
  const HWND field = GetDlgItem(dialog, id);
  // No character takes less than a byte.
  if (GetWindowTextLengthW(field) > static_cast<int>(TEMPLATE_MAX)) return TEMPLATE_MAX + 1;
  wchar_t wide[FIELD_BUFFER_SIZE];
  const int length = GetWindowTextW(field, wide, FIELD_BUFFER_SIZE);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (bytes > static_cast<int>(TEMPLATE_MAX)) return static_cast<size_t>(bytes);
  WideCharToMultiByte(CP_ACP, 0, wide, length, buffer, FIELD_BUFFER_SIZE, nullptr, nullptr);
  return static_cast<size_t>(bytes);
}

// A template field becomes the settings template, and the working copy unless an away period
// is using it; an empty field gives an absent template.
bool applyTemplate(HWND dialog, int id, char* buffer, HeapString& setting, HeapString& working) {
  const std::string_view text(buffer, fieldText(dialog, id, buffer));
  const bool taken = takeTemplate(text, setting);
  return (awayState.away || takeTemplate(text, working)) && taken;
}

// One name of the list, read in the list's own wide characters and handed back in the ANSI code
// page it was given in; absent when it could not be read, or `failed` when memory ran out. The
// ANSI message would go through the system's conversion into a buffer of its own, which under Wine
// holds 512 characters, too few for a name from a file the module did not write, when the list is
// one of the common controls.
HeapString listName(HWND list, LRESULT index, char* buffer, bool& failed) {
  const auto item = static_cast<WPARAM>(index);
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, item, 0);
  if (length == LB_ERR) return HeapString();
  wchar_t shortText[FURRE_NAME_MAX + 1];
  auto* wide = length < static_cast<LRESULT>(std::size(shortText))
                   ? shortText
                   : static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (wide == nullptr) {
    failed = true;
    return HeapString();
  }
  const LRESULT got = SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(wide));
  HeapString name;
  if (got != LB_ERR && got <= length) {
    const int wideLength = static_cast<int>(got);
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
    char* text = bytes < FIELD_BUFFER_SIZE ? buffer : static_cast<char*>(std::malloc(bytes + 1));
    if (text == nullptr) {
      failed = true;
    } else {
      WideCharToMultiByte(CP_ACP, 0, wide, wideLength, text, bytes, nullptr, nullptr);
      name = HeapString::copyOf(std::string_view(text, static_cast<size_t>(bytes)));
      failed = !name.present();
      if (text != buffer) std::free(text);
    }
  }
  if (wide != shortText) std::free(wide);
  return name;
}

// Rebuilt from the list box whether or not it was edited, so the list's sorted order is kept.
bool applyBlacklist(HWND list, char* buffer) {
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  NameList names;
  if (count > 0 && !names.reserve(static_cast<uint32_t>(count))) return false;
  for (LRESULT i = 0; i < count; ++i) {
    bool failed = false;
    HeapString name = listName(list, i, buffer, failed);
    if (failed) return false;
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

// The edits' own procedure, which the module's two pass on to.
WNDPROC savedEditProc = nullptr;

// A message loop that translates keys turns the same Ctrl+V into WM_CHAR 0x16 as well (0x03 for
// C, 0x18 for X), and the edit would paste, copy or cut a second time on it: that one echo of an
// action already carried out is dropped.
WPARAM pendingEcho = 0;

// On both template edits: Ctrl+C, Ctrl+V and Ctrl+X work on the clipboard; AltGr, which holds
// Ctrl and Alt, types its characters.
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

// On the delay edit: whatever way text is pasted into it, only its digits arrive.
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

void subclassControls(HWND dialog) {
  const LONG_PTR editProc = reinterpret_cast<LONG_PTR>(templateEditProc);
  savedEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(GetDlgItem(dialog, IDC_DESC_TEMPLATE), GWLP_WNDPROC, editProc));
  // The edits are all of one class, so the procedure saved from the first serves the others too.
  SetWindowLongPtrA(GetDlgItem(dialog, IDC_WHISPER_TEMPLATE), GWLP_WNDPROC, editProc);
  SetWindowLongPtrA(GetDlgItem(dialog, IDC_AWAY_DELAY), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(delayEditProc));
  attachBlacklistEditor(GetDlgItem(dialog, IDC_BLACKLIST));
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
  messageBox(modulePlace.owner, message.data(), "Warning", MB_OK | MB_ICONWARNING);
}

// The new values are already in force; the user learns only that they will not survive a
// restart, and where the file is that could not be written.
void warnSaveFailed() {
  warnAboutSettingsFile(SAVE_FAILED_HEAD, SAVE_FAILED_TAIL);
}

// Settings read from data.ini are in force as those of a load: an away period in progress keeps
// the texts it began with (an "@afk" line's too) until it ends.
void takeSettings(ModuleSettings read) {
  settings = std::move(read);
  if (!awayState.away) resetWorkingTemplates();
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
  takeSettings(std::move(read));
}

// Another proxy on this folder saved while the window was open: the player decides whether this
// window's settings replace those. False when they keep the saved ones, which the window then
// shows, in force, with nothing written.
bool mayReplaceSavedSettings(HWND dialog) {
  ModuleSettings saved;
  if (readChangedSettings(modulePlace.folder, saved) != SettingsChange::Changed) return true;
  if (messageBox(dialog, SAVED_ELSEWHERE, "Warning", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
      IDYES) {
    return true;
  }
  takeSettings(std::move(saved));
  fillDialog(dialog);
  return false;
}

// A version 6 edit counts its limit in characters, and on a double-byte code page a character
// may take two bytes: a field can hold more than a template keeps. Nothing is cut; the player is
// told, as of a long name, and shortens it.
bool templatesFit(HWND dialog, char* buffer) {
  const struct {
    int id;
    const char* refusal;
  } fields[] = {{IDC_DESC_TEMPLATE, DESC_TOO_LONG}, {IDC_WHISPER_TEMPLATE, WHISPER_TOO_LONG}};
  for (const auto& field : fields) {
    if (fieldText(dialog, field.id, buffer) <= TEMPLATE_MAX) continue;
    messageBox(dialog, field.refusal, OUT_OF_BOUNDS, MB_OK);
    return false;
  }
  return true;
}

void confirmDialog(HWND dialog) {
  if (!mayReplaceSavedSettings(dialog)) return;
  char buffer[FIELD_BUFFER_SIZE];
  if (!templatesFit(dialog, buffer)) return;
  // Memory that ran out once may be there a moment later, as at load; after a second shortage
  // what could not be taken stays as it was.
  const bool applied = applyDialog(dialog, buffer) || applyDialog(dialog, buffer);
  const bool saved = applied && saveSettings(modulePlace.folder, settings);
  // The file now holds what the player chose, and is theirs to keep.
  if (saved) settingsFileUnread = false;
  destroySettingsDialog();
  if (!saved) warnSaveFailed();
}

// Before the dialog shows, it takes the settings in force: those another proxy saved since, or
// the player's own again when data.ini could not be read at load.
void initDialog(HWND dialog) {
  if (settingsFileUnread) {
    rereadUnreadSettings();
  } else {
    takeChangedSettings();
  }
  fillDialog(dialog);
  subclassControls(dialog);
}

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      initDialog(dialog);
      // No focus yet: the dialog is still hidden, and takes it when it is shown.
      return FALSE;
    case WM_COMMAND:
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
    default:
      return FALSE;
  }
}

}  // namespace

void settingsLoaded(SettingsSource source) {
  settingsFileUnread = source == SettingsSource::Unreadable;
  if (settingsFileUnread) warnAboutSettingsFile(SETTINGS_UNREAD_HEAD, SETTINGS_UNREAD_TAIL);
}

void takeChangedSettings() {
  ModuleSettings saved;
  if (readChangedSettings(modulePlace.folder, saved) == SettingsChange::Changed) {
    takeSettings(std::move(saved));
  }
}

void beckon() {
  if (settingsDialog != nullptr) {
    destroySettingsDialog();
    return;
  }
  // The controls take their classes from the context active when the dialog makes them.
  const CommonControlsScope scope;
  const HWND dialog = CreateDialogParamA(modulePlace.instance, MAKEINTRESOURCEA(IDD_SETTINGS),
                                         modulePlace.owner, settingsDialogProc, 0);
  if (dialog == nullptr) return;
  settingsDialog = dialog;
  // The module's own code, on the thread that runs the dialog: no module handle.
  dialogKeysHook = SetWindowsHookExA(WH_GETMESSAGE, dialogKeys, nullptr, GetCurrentThreadId());
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  BringWindowToTop(dialog);
}

void destroySettingsDialog() {
  if (dialogKeysHook != nullptr) UnhookWindowsHookEx(dialogKeysHook);
  dialogKeysHook = nullptr;
  if (settingsDialog == nullptr) return;
  DestroyWindow(settingsDialog);
  settingsDialog = nullptr;
}
