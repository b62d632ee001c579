// The blacklist editor inside the settings dialog: a context menu on its list box and a small
// modal dialog that asks for one name.
#pragma once

#include <windows.h>

// Call once on the settings dialog's list box as the dialog is made: a right click, Shift+F10 or
// the Menu key opens the editor's menu there, Delete removes the selected name and Insert asks for
// a new one.
void attachBlacklistEditor(HWND list);

// The Invert item's check mark holds the pending inversion until the settings dialog's OK.
bool invertChecked();
void setInvertChecked(bool checked);
