// The data.ini store on Win32 files.
#include "settings/store.h"

#include <windows.h>

#include <cstdint>

#include "common/heap_string.h"
#include "host/files.h"
#include "settings/codec.h"

namespace {

// Only a file that is not there is taken for none; any other refusal that outlasted the retries
// means a file the module cannot see into, which a save would replace.
SettingsSource missingOrUnreadable(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             ? SettingsSource::NoFile
             : SettingsSource::Unreadable;
}

// False when memory ran out on the way, and `out` holds less than the file does.
bool loadOnce(const char* folder, ModuleSettings& out, SettingsSource& source) {
  source = SettingsSource::File;
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  if (!path.present()) {
    defaultSettings(out);
    return false;
  }
  File file = openForReading(path.c_str());
  if (!file.open()) {
    source = missingOrUnreadable(GetLastError());
    return defaultSettings(out);
  }
  // One read of the whole file; whatever it fails to deliver counts as the end of the file.
  DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE) size = 0;
  Bytes bytes(size);
  const bool room = bytes.data() != nullptr;
  const size_t got = room ? readUpTo(file, bytes.data(), size) : 0;
  file.close();
  return decodeSettings(bytes.data(), got, out) && room;
}

}  // namespace

// Memory that ran out once may be there a moment later; after a second shortage the module works
// with what it could take.
SettingsSource loadSettings(const char* folder, ModuleSettings& out) {
  SettingsSource source = SettingsSource::File;
  if (!loadOnce(folder, out, source)) loadOnce(folder, out, source);
  return source;
}

bool saveSettings(const char* folder, const ModuleSettings& in) {
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  const size_t size = encodedSettingsSize(in);
  Bytes bytes(size);
  if (!path.present() || bytes.data() == nullptr) return false;
  encodeSettings(in, bytes.data());
  return replaceFile(path.c_str(), bytes.data(), size);
}
