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

// Proxies sharing one folder each keep their settings in force and each one's OK replaces the
// file: what the file holds now, against what this module last read from it or wrote to it.
enum class SettingsChange : uint8_t {
  // The same bytes, or none to take: the file could not be read now or then (held by another
  // program, memory ran out), or it was removed.
  Same,
  // Another proxy saved since: the settings that it saved.
  Changed,
};

// `folder` ends with a path separator. A file that cannot be opened gives the defaults; a load
// that memory ran out on is tried once more.
SettingsSource loadSettings(const char* folder, ModuleSettings& out);
// Reads data.ini again and compares its bytes with those last read or written. Changed: `out`
// holds the file's settings as a load would take them, and they count as read.
SettingsChange readChangedSettings(const char* folder, ModuleSettings& out);
// Writes a new file beside data.ini and then puts it in data.ini's place, so that a save that
// fails at any point leaves the previous file as it was. False when the settings were not saved.
bool saveSettings(const char* folder, const ModuleSettings& in);
// At unload: the copy of the file kept for the comparison is freed.
void forgetSettingsFile();
