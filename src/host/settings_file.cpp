// The data.ini store on Win32 files.
#include "settings/store.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "common/heap_string.h"
#include "settings/codec.h"

namespace {

constexpr char NEW_FILE_SUFFIX[] = ".new";

// Owns a heap buffer for the length of one load or save.
class Bytes {
 public:
  explicit Bytes(size_t size) : data_(static_cast<uint8_t*>(std::malloc(size ? size : 1))) {}
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool close() {
    if (!open()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

bool writeAll(HANDLE file, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

// False when memory ran out on the way, and `out` holds less than the file does.
bool loadOnce(const char* folder, ModuleSettings& out) {
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  if (!path.present()) {
    defaultSettings(out);
    return false;
  }
  File file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.open()) return defaultSettings(out);
  // One read of the whole file; whatever it fails to deliver counts as the end of the file.
  DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE) size = 0;
  Bytes bytes(size);
  const bool room = bytes.data() != nullptr;
  DWORD got = 0;
  if (room && size > 0)
    ReadFile(file.get(), bytes.data(), size, &got, nullptr);  // a failure stops it short
  if (got > size) got = size;
  file.close();
  return decodeSettings(bytes.data(), got, out) && room;
}

}  // namespace

// Memory that ran out once may be there a moment later; after a second shortage the module works
// with what it could take.
void loadSettings(const char* folder, ModuleSettings& out) {
  if (!loadOnce(folder, out)) loadOnce(folder, out);
}

bool saveSettings(const char* folder, const ModuleSettings& in) {
  const HeapString path = HeapString::concat(folder, SETTINGS_FILE_NAME);
  const HeapString newPath = HeapString::concat(path.view(), NEW_FILE_SUFFIX);
  const size_t size = encodedSettingsSize(in);
  Bytes bytes(size);
  if (!path.present() || !newPath.present() || bytes.data() == nullptr) return false;
  encodeSettings(in, bytes.data());

  File file(CreateFileA(newPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.open()) return false;
  bool written = writeAll(file.get(), bytes.data(), size) && FlushFileBuffers(file.get());
  written = file.close() && written;
  if (written && MoveFileExA(newPath.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  DeleteFileA(newPath.c_str());
  return false;
}
