// The blacklist editor inside the settings dialog: a context menu on its list box and a small
// modal dialog that asks for one name.
#pragma once

#include <windows.h>

extern WNDPROC savedListProc;

// Put on the settings dialog's list box; a right click, Shift+F10 or the Menu key opens the
// editor's menu there, Delete removes the selected name and Insert asks for a new one.
// It is a wide-character procedure, and looks at no text.
LRESULT CALLBACK blacklistListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK nameDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The Invert item's check mark holds the pending inversion until the settings dialog's OK.
bool invertChecked();
void setInvertChecked(bool checked);
