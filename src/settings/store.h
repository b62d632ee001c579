// Where the settings live between runs: data.ini in the module's folder. Declared here, beside the
// record, so that the load step and the settings dialog's OK reach it from their own layers; the
// Win32 shell implements it.
#pragma once

#include "settings/model.h"

// `folder` ends with a path separator. A file that cannot be opened gives the defaults; a load
// that memory ran out on is tried once more.
void loadSettings(const char* folder, ModuleSettings& out);
// Writes a new file beside data.ini and then puts it in data.ini's place, so that a save that
// fails at any point leaves the previous file as it was. False when the settings were not saved.
bool saveSettings(const char* folder, const ModuleSettings& in);
