#include "ui/blacklist_editor.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "resources/resource.h"
#include "settings/model.h"
#include "ui/common_controls.h"
#include "ui/module_place.h"
#include "ui/settings_dialog.h"

namespace {

inline constexpr char NAME_TOO_LONG[] = "Keep Furre names under 50 characters long!";

HMENU editorMenu() {
  return GetSubMenu(modulePlace.blacklistMenu, 0);
}

// The name that moves up into the gap is selected, or the new last one, so that Delete pressed
// again goes on down the list.
void removeSelectedName(HWND list) {
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  const LRESULT left = SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
  if (left > 0)
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(std::min(selected, left - 1)), 0);
}

// Through the dialog manager, which then also keeps the default button right.
void focusList(HWND list) {
  if (IsWindow(list))
    SendMessageA(GetParent(list), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
}

// The index under a client point, in full: LB_ITEMFROMPOINT answers in 16 bits, which past 65,535
// names would point at a name near the top. Items are all one height, so the row under the point
// counts from the top index; below the last name, the last one is meant.
LRESULT itemAt(HWND list, POINT point) {
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (count <= 0) return LB_ERR;
  const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  LRESULT index = top;
  if (height > 0 && point.y > 0) index += point.y / height;
  return index < count ? index : count - 1;
}

// Where a menu opened from the keyboard stands: just below the selected name, brought into view
// first, or at the list's top-left corner when no name is selected. In client coordinates.
POINT keyboardMenuPoint(HWND list) {
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return {0, 0};
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(selected),
               reinterpret_cast<LPARAM>(&item));
  return {item.left, item.bottom};
}

// Nothing, or only blanks, which would show as an empty row. A name too long to keep is read
// whole for it, so that one of blanks is dropped before any warning about its length.
bool onlyBlanks(HWND field, int length) {
  char shortText[FURRE_NAME_MAX + 1];
  char* text = length < static_cast<int>(sizeof shortText)
                   ? shortText
                   : static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return false;
  const int got = GetWindowTextA(field, text, length + 1);
  const std::string_view name(text, got > 0 ? static_cast<size_t>(got) : 0);
  const bool blanks = name.find_first_not_of(' ') == std::string_view::npos;
  if (text != shortText) std::free(text);
  return blanks;
}

// The name goes in exactly as typed; one already listed in any letter case is not added twice
// but shown. False when the name was refused and the dialog stays open for the user to shorten it.
bool acceptName(HWND dialog, HWND list) {
  const HWND field = GetDlgItem(dialog, IDC_NAME);
  const int length = GetWindowTextLengthA(field);
  if (!onlyBlanks(field, length)) {
    if (length > static_cast<int>(FURRE_NAME_MAX)) {
      messageBox(dialog, NAME_TOO_LONG, OUT_OF_BOUNDS, MB_OK);
      return false;
    }
    char name[FURRE_NAME_MAX + 1] = {};
    GetWindowTextA(field, name, sizeof name);
    const LPARAM text = reinterpret_cast<LPARAM>(name);
    LRESULT index = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text);
    if (index == LB_ERR) index = SendMessageA(list, LB_ADDSTRING, 0, text);
    // Selected, and so scrolled into view: in a long list the player sees where it went, or that
    // it was there already.
    if (index >= 0) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  EndDialog(dialog, 1);
  return true;
}

// The list the name goes into is the dialog's init parameter, kept with the dialog.
INT_PTR CALLBACK nameDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetFocus(GetDlgItem(dialog, IDC_NAME));
      return FALSE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK: {
          const auto list = reinterpret_cast<HWND>(GetWindowLongPtrA(dialog, DWLP_USER));
          return acceptName(dialog, list) ? TRUE : FALSE;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void runNameDialog(HWND list) {
  const CommonControlsScope scope;
  DialogBoxParamA(modulePlace.instance, MAKEINTRESOURCEA(IDD_NAME), list, nameDialogProc,
                  reinterpret_cast<LPARAM>(list));
}

void runEditorMenu(HWND list, POINT point) {
  ClientToScreen(list, &point);
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(editorMenu(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD,
                     point.x, point.y, 0, list, nullptr));
  switch (command) {
    case IDM_ADD:
      runNameDialog(list);
      break;
    case IDM_REMOVE:
      removeSelectedName(list);
      break;
    case IDM_FLUSH:
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      break;
    case IDM_INVERT:
      setInvertChecked(!invertChecked());
      break;
    default:
      break;
  }
  // Whatever the menu did, the keys that follow are for the list: a Delete meant for the name
  // just added must not go to the field that had the focus before the right-click.
  focusList(list);
}

// The list's own procedure, which the editor's passes on to.
WNDPROC savedListProc = nullptr;

// A right click, Shift+F10 or the Menu key opens the editor's menu, Delete removes the selected
// name and Insert asks for a new one. It is a wide-character procedure, and looks at no text.
LRESULT CALLBACK blacklistListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_RBUTTONDOWN: {
      // The menu acts on the name under the pointer, so that name is selected first.
      const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const LRESULT hit = itemAt(list, point);
      SendMessageA(list, LB_SETCURSEL, hit == LB_ERR ? static_cast<WPARAM>(-1) : hit, 0);
      runEditorMenu(list, point);
      return 0;
    }
    case WM_CONTEXTMENU:
      // Shift+F10 and the Menu key give no position; a mouse's menu has already been shown.
      if (GET_X_LPARAM(lParam) != -1 || GET_Y_LPARAM(lParam) != -1) break;
      runEditorMenu(list, keyboardMenuPoint(list));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_DELETE) {
        removeSelectedName(list);
        return 0;
      }
      if (wParam == VK_INSERT) {
        runNameDialog(list);
        return 0;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(savedListProc, list, msg, wParam, lParam);
}

}  // namespace

bool invertChecked() {
  MENUITEMINFOA item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STATE;
  if (!GetMenuItemInfoA(editorMenu(), IDM_INVERT, FALSE, &item)) return false;
  return (item.fState & MFS_CHECKED) != 0;
}

void setInvertChecked(bool checked) {
  // The whole state is replaced, so nothing but the check mark can linger on the item.
  MENUITEMINFOA item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STATE;
  item.fState = checked ? MFS_CHECKED : 0;
  SetMenuItemInfoA(editorMenu(), IDM_INVERT, FALSE, &item);
}

void attachBlacklistEditor(HWND list) {
  // The editor reads no text, so it takes the messages as they come, in wide characters: an ANSI
  // procedure would send every name read from the list through the system's conversion.
  savedListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(blacklistListProc)));
}
