#include "ui/blacklist_editor.h"

#include <windowsx.h>

#include "resources/resource.h"
#include "settings/model.h"
#include "ui/module_place.h"
#include "ui/settings_dialog.h"

WNDPROC savedListProc = nullptr;

namespace {

inline constexpr char NAME_TOO_LONG[] = "Keep Furre names under 50 characters long!";
inline constexpr char NAME_TOO_LONG_CAPTION[] = "Out of bounds.";

HMENU editorMenu() {
  return GetSubMenu(modulePlace.blacklistMenu, 0);
}

void removeSelectedName(HWND list) {
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected != LB_ERR) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
}

void runEditorMenu(HWND list, LPARAM clickPoint) {
  // The menu acts on the name under the pointer, so that name is selected first; below the last
  // name the list box answers with the last one.
  const LRESULT hit = SendMessageA(list, LB_ITEMFROMPOINT, 0, clickPoint);
  SendMessageA(list, LB_SETCURSEL, LOWORD(hit), 0);
  POINT point = {GET_X_LPARAM(clickPoint), GET_Y_LPARAM(clickPoint)};
  ClientToScreen(list, &point);
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(editorMenu(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD,
                     point.x, point.y, 0, list, nullptr));
  switch (command) {
    case IDM_ADD:
      DialogBoxParamA(modulePlace.instance, MAKEINTRESOURCEA(IDD_NAME), list, nameDialogProc, 0);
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
}

// The name goes in exactly as typed; one already listed in any letter case is not added twice.
// False when the name was refused and the dialog stays open for the user to shorten it.
bool acceptName(HWND dialog) {
  const int length = GetWindowTextLengthA(GetDlgItem(dialog, IDC_NAME));
  if (length > static_cast<int>(FURRE_NAME_MAX)) {
    MessageBoxA(dialog, NAME_TOO_LONG, NAME_TOO_LONG_CAPTION, MB_OK);
    return false;
  }
  if (length > 0) {
    char name[FURRE_NAME_MAX + 1] = {};
    GetDlgItemTextA(dialog, IDC_NAME, name, sizeof name);
    const HWND list = GetDlgItem(settingsDialog, IDC_BLACKLIST);
    const LPARAM text = reinterpret_cast<LPARAM>(name);
    if (SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text) == LB_ERR) {
      SendMessageA(list, LB_ADDSTRING, 0, text);
    }
  }
  EndDialog(dialog, 1);
  return true;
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

LRESULT CALLBACK blacklistListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_RBUTTONDOWN) return CallWindowProcA(savedListProc, list, msg, wParam, lParam);
  runEditorMenu(list, lParam);
  return 0;
}

INT_PTR CALLBACK nameDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(dialog, IDC_NAME));
      return FALSE;
    case WM_COMMAND: {
      if (HIWORD(wParam) != 0) return FALSE;
      const HWND control = reinterpret_cast<HWND>(lParam);
      if (control == GetDlgItem(dialog, IDOK)) {
        return acceptName(dialog) ? TRUE : FALSE;
      }
      if (control == GetDlgItem(dialog, IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}
