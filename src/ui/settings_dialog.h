// The settings dialog, opened and closed by the proxy through Beckon.
#pragma once

#include <windows.h>

extern HWND settingsDialog;
extern WNDPROC savedEditProc;

inline constexpr char SETTINGS_UNREAD_HEAD[] = "Dozlet could not read its settings file ";
inline constexpr char SETTINGS_UNREAD_TAIL[] =
    ": another program may be holding it. Dozlet uses its default settings for now, and OK in "
    "its settings would replace that file.";

// At load, for a data.ini that is there but could not be read: the one warning, owned by the
// proxy's main window; the dialog reads the file again before it shows the settings.
void warnSettingsUnread();
// Opens the dialog, or closes it without applying anything when it is open.
void beckon();
// Closes an open dialog and discards its edits; the settings file is not written.
void destroySettingsDialog();

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// On both template edits: Ctrl+C, Ctrl+V and Ctrl+X work on the clipboard; AltGr, which holds
// Ctrl and Alt, types its characters.
LRESULT CALLBACK templateEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam);
// On the delay edit: whatever way text is pasted into it, only its digits arrive.
LRESULT CALLBACK delayEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam);
