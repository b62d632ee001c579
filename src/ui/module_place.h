// Where the module stands in the proxy's process, as the dialogs need it. The shell fills it at
// load; the dialogs only read it.
#pragma once

#include <windows.h>

struct ModulePlace {
  HINSTANCE instance = nullptr;  // whose resources the dialogs and the menu are
  HWND owner = nullptr;          // the proxy's main window: owner of the dialog and its warning
  HMENU blacklistMenu = nullptr;
  const char* folder = "";  // ends with a path separator; data.ini lives here
};

extern ModulePlace modulePlace;
