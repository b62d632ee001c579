// Reading data.ini once at load, and replacing it whole on the settings dialog's OK.
#pragma once

// `folder` ends with a path separator. A file that cannot be opened gives the defaults.
void loadSettings(const char* folder);
// Writes a new file beside data.ini and then puts it in data.ini's place, so that a save that
// fails at any point leaves the previous file as it was. False when the settings were not saved.
bool saveSettings(const char* folder);
