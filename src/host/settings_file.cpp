// The data.ini store on Win32 files.
#include "settings/store.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/heap_string.h"
#include "common/resident.h"
#include "host/files.h"
#include "settings/codec.h"

namespace {

// A file's bytes, owned; none when memory ran out for them.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(size_t size)
      : data_(static_cast<uint8_t*>(std::malloc(size ? size : 1))), size_(data_ ? size : 0) {}
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  FileBytes(FileBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  FileBytes& operator=(FileBytes&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~FileBytes() { std::free(data_); }

  bool present() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // A read that delivered fewer bytes than there was room for.
  void keep(size_t size) { size_ = size < size_ ? size : size_; }
  bool sameAs(const uint8_t* bytes, size_t size) const {
    return present() && size_ == size && (size == 0 || std::memcmp(data_, bytes, size) == 0);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// One look at data.ini.
struct Look {
  SettingsSource source = SettingsSource::File;
  bool opened = false;
  bool room = false;   // the whole of what the read gave is in `bytes`
  bool whole = false;  // ... and the read gave the whole file
  FileBytes bytes;
};

// What this module last read from data.ini or wrote to it, so that a save by another proxy on the
// same folder shows as a difference. Unknown while the module could not see the file whole (held
// by another program, a read that failed part way, memory that ran out), when no difference can
// be told.
enum class Seen : uint8_t { Unknown, Absent, Bytes };
struct LastSeen {
  Seen seen = Seen::Unknown;
  FileBytes bytes;
};
Resident<LastSeen> residentLastSeen;
LastSeen& lastSeen = residentLastSeen.get();

// Only a file that is not there is taken for none; any other refusal that outlasted the retries
// means a file the module cannot see into, which a save would replace.
SettingsSource missingOrUnreadable(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             ? SettingsSource::NoFile
             : SettingsSource::Unreadable;
}

Look lookAtFile(const char* folder) {
  Look look;
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  if (!path.present()) return look;
  File file = openForReading(path.c_str());
  if (!file.open()) {
    look.source = missingOrUnreadable(GetLastError());
    return look;
  }
  look.opened = true;
  // One read of the whole file; whatever it fails to deliver counts as the end of the file.
  DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE) size = 0;
  look.bytes = FileBytes(size);
  look.room = look.bytes.present();
  if (look.room) {
    look.bytes.keep(readUpTo(file, look.bytes.data(), size));
    look.whole = look.bytes.size() == size;
  }
  return look;
}

void remember(Look& look) {
  if (look.source == SettingsSource::NoFile) {
    lastSeen = {Seen::Absent, FileBytes()};
  } else if (look.source == SettingsSource::File && look.whole) {
    lastSeen = {Seen::Bytes, std::move(look.bytes)};
  } else {
    lastSeen = {Seen::Unknown, FileBytes()};
  }
}

// False when memory ran out on the way, and `out` holds less than the file does.
bool loadOnce(const char* folder, ModuleSettings& out, SettingsSource& source) {
  Look look = lookAtFile(folder);
  source = look.source;
  bool complete = false;
  if (source != SettingsSource::File) {
    complete = defaultSettings(out);
  } else if (!look.opened) {
    defaultSettings(out);  // no memory for the path itself
  } else {
    complete = decodeSettings(look.bytes.data(), look.bytes.size(), out) && look.room;
  }
  remember(look);
  return complete;
}

}  // namespace

// Memory that ran out once may be there a moment later; after a second shortage the module works
// with what it could take.
SettingsSource loadSettings(const char* folder, ModuleSettings& out) {
  SettingsSource source = SettingsSource::File;
  if (!loadOnce(folder, out, source)) loadOnce(folder, out, source);
  return source;
}

SettingsChange readChangedSettings(const char* folder, ModuleSettings& out) {
  if (lastSeen.seen == Seen::Unknown) return SettingsChange::Same;
  Look look = lookAtFile(folder);
  // A read cut short is no sign of another proxy's save.
  if (look.source == SettingsSource::Unreadable || (look.opened && !look.whole)) {
    return SettingsChange::Same;
  }
  if (look.source == SettingsSource::NoFile) {
    // Removed by hand: nothing was saved that could be taken, and the settings in force stay.
    remember(look);
    return SettingsChange::Same;
  }
  if (!look.opened) return SettingsChange::Same;
  if (lastSeen.seen == Seen::Bytes && lastSeen.bytes.sameAs(look.bytes.data(), look.bytes.size())) {
    return SettingsChange::Same;
  }
  // As at load: a decoding that memory ran out on is tried once more.
  if (!decodeSettings(look.bytes.data(), look.bytes.size(), out)) {
    decodeSettings(look.bytes.data(), look.bytes.size(), out);
  }
  remember(look);
  return SettingsChange::Changed;
}

bool saveSettings(const char* folder, const ModuleSettings& in) {
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  const size_t size = encodedSettingsSize(in);
  FileBytes bytes(size);
  if (!path.present() || !bytes.present()) return false;
  encodeSettings(in, bytes.data());
  if (!replaceFile(path.c_str(), bytes.data(), size)) return false;
  lastSeen = {Seen::Bytes, std::move(bytes)};
  return true;
}

void forgetSettingsFile() {
  lastSeen = {};
}
