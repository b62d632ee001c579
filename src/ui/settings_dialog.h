// The settings dialog, opened and closed by the proxy through Beckon.
#pragma once

#include <windows.h>

#include "settings/store.h"

extern HWND settingsDialog;

inline constexpr char SETTINGS_UNREAD_HEAD[] = "Dozlet could not read its settings file ";
inline constexpr char SETTINGS_UNREAD_TAIL[] =
    ": another program may be holding it. Dozlet uses its default settings for now, and OK in "
    "its settings would replace that file.";

inline constexpr char SAVED_ELSEWHERE[] =
    "data.ini was saved by another proxy while this window was open. Replace those settings with "
    "these?";

// The caption of the boxes that refuse a text too long to keep.
inline constexpr char OUT_OF_BOUNDS[] = "Out of bounds.";
inline constexpr char DESC_TOO_LONG[] = "The away description is longer than 2,047 bytes.";
inline constexpr char WHISPER_TOO_LONG[] = "The away whisper is longer than 2,047 bytes.";

// At every load, how data.ini was read. One that is there but could not be read brings the one
// warning, owned by the proxy's main window, and the dialog reads the file again before it shows
// the settings; any other load leaves nothing to read again.
void settingsLoaded(SettingsSource source);
// Settings that another proxy on the same folder saved since this module last read or wrote
// data.ini are taken, as a load takes them; a file that cannot be read leaves them as they are.
void takeChangedSettings();
// Opens the dialog, or closes it without applying anything when it is open; before it shows the
// settings, it takes those another proxy saved.
void beckon();
// Closes an open dialog and discards its edits; the settings file is not written.
void destroySettingsDialog();
