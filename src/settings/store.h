// Where the settings live between runs: data.ini in the module's folder. Declared here, beside the
// record, so that the load step and the settings dialog's OK reach it from their own layers; the
// Win32 shell implements it.
#pragma once

#include <cstdint>

#include "settings/model.h"

enum class SettingsSource : uint8_t {
  File,        // what data.ini holds
  NoFile,      // the defaults: there is no data.ini
  Unreadable,  // the defaults: data.ini is there, but another program kept it from being read
};

// `folder` ends with a path separator. A file that cannot be opened gives the defaults; a load
// that memory ran out on is tried once more.
SettingsSource loadSettings(const char* folder, ModuleSettings& out);
// Writes a new file beside data.ini and then puts it in data.ini's place, so that a save that
// fails at any point leaves the previous file as it was. False when the settings were not saved.
bool saveSettings(const char* folder, const ModuleSettings& in);
