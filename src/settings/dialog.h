// The settings dialog, opened and closed by the proxy through Beckon.
#pragma once

#include <windows.h>

extern HWND settingsDialog;

// Opens the dialog, or closes it without applying anything when it is open.
void beckon();
// Closes an open dialog and discards its edits; the settings file is not written.
void destroySettingsDialog();
