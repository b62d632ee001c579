#include "host/journal_file.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "away/journal/journal.h"
#include "away/ports.h"
#include "common/heap_string.h"
#include "host/files.h"
#include "host/quil.h"

namespace {

constexpr char PREFIX[] = "restore-";
constexpr char JOURNAL_SUFFIX[] = ".journal";
constexpr char TEMPORARY_SUFFIX[] = ".journal.new";
constexpr char LOCK_SUFFIX[] = ".lock";
constexpr size_t KEY_DIGITS = 8;
constexpr size_t NAME_MAX = sizeof PREFIX - 1 + KEY_DIGITS + sizeof TEMPORARY_SUFFIX;
constexpr uint32_t KEY_TRIES = 64;

struct JournalFiles {
  const char* folder = nullptr;  // the module's, which lasts as long as the module
  bool keyed = false;
  uint32_t key = 0;
  HANDLE lock = INVALID_HANDLE_VALUE;
};
JournalFiles files;

const char HEX[] = "0123456789abcdef";

// The folder and "restore-KKKKKKKK" with `suffix`, built in place: removing a journal must not
// depend on memory being there.
class Path {
 public:
  Path(uint32_t key, const char* suffix) {
    const size_t folder = std::strlen(files.folder);
    if (folder >= MODULE_FOLDER_SIZE) return;
    std::memcpy(text_, files.folder, folder);
    char* at = text_ + folder;
    std::memcpy(at, PREFIX, sizeof PREFIX - 1);
    at += sizeof PREFIX - 1;
    for (size_t i = 0; i < KEY_DIGITS; ++i) *at++ = HEX[(key >> (4 * (KEY_DIGITS - 1 - i))) & 0xF];
    std::memcpy(at, suffix, std::strlen(suffix) + 1);
    made_ = true;
  }
  bool made() const { return made_; }
  const char* c_str() const { return text_; }

 private:
  char text_[MODULE_FOLDER_SIZE + NAME_MAX];
  bool made_ = false;
};

// The key of a name of exactly the form "restore-KKKKKKKK" `suffix`, in lower-case hex.
bool keyOf(const char* name, const char* suffix, uint32_t& key) {
  if (std::strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) return false;
  name += sizeof PREFIX - 1;
  uint32_t value = 0;
  for (size_t i = 0; i < KEY_DIGITS; ++i) {
    const char* digit = std::strchr(HEX, name[i]);
    if (name[i] == '\0' || digit == nullptr) return false;
    value = value << 4 | static_cast<uint32_t>(digit - HEX);
  }
  if (std::strcmp(name + KEY_DIGITS, suffix) != 0) return false;
  key = value;
  return true;
}

bool exists(const Path& path) {
  return path.made() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A running instance holds its lock open and unshared, so the lock cannot be removed; a lock that
// can be, or none, means its instance has closed. Its refusal is the answer, and is not retried.
bool ownerRunning(uint32_t key) {
  const Path lock(key, LOCK_SUFFIX);
  if (!lock.made()) return true;  // unknown: never taken for a closed instance's
  if (DeleteFileA(lock.c_str())) return false;
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

void removeFile(uint32_t key, const char* suffix) {
  const Path path(key, suffix);
  if (path.made()) deleteFile(path.c_str());
}

void offerJournal(uint32_t key) {
  const Path path(key, JOURNAL_SUFFIX);
  if (!path.made()) return;
  File file = openForReading(path.c_str());
  if (!file.open()) return;
  // A file longer than any journal is none, and is not read.
  DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE || size > JOURNAL_SIZE_MAX) return;
  Bytes bytes(size);
  if (bytes.data() == nullptr) return;
  const size_t got = readUpTo(file, bytes.data(), size);
  file.close();
  offerFoundJournal(bytes.data(), got, key);
}

// Every journal of a closed instance, and what such an instance left half written.
void takeClosedInstances() {
  const HeapString pattern = HeapString::concat(files.folder, "restore-*");
  if (!pattern.present()) return;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    uint32_t key = 0;
    if (keyOf(found.cFileName, JOURNAL_SUFFIX, key)) {
      if (!ownerRunning(key)) offerJournal(key);
    } else if (keyOf(found.cFileName, TEMPORARY_SUFFIX, key)) {
      if (!ownerRunning(key)) removeFile(key, TEMPORARY_SUFFIX);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// A key of this instance's own: its lock made anew, and no closed instance's journal under it.
void takeKey() {
  const uint32_t first = GetCurrentProcessId();
  for (uint32_t i = 0; i < KEY_TRIES; ++i) {
    const uint32_t key = first + i;
    if (exists(Path(key, JOURNAL_SUFFIX))) continue;
    const Path lock(key, LOCK_SUFFIX);
    if (!lock.made()) return;
    const HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return;  // a folder that takes no files
    }
    files.lock = held;
    files.key = key;
    files.keyed = true;
    return;
  }
}

bool saveOwn(const uint8_t* bytes, size_t size) {
  if (!files.keyed) return false;
  const Path path(files.key, JOURNAL_SUFFIX);
  return path.made() && replaceFile(path.c_str(), bytes, size);
}

void removeOwn() {
  if (files.keyed) removeFile(files.key, JOURNAL_SUFFIX);
}

void removeFound(uint32_t key) {
  removeFile(key, JOURNAL_SUFFIX);
}

// The own journal moves to a key that no running instance holds and no journal has: its lock is
// made for the move, so that a proxy starting meanwhile cannot take the key, and goes with it, so
// that a later start reads the journal as a closed instance's.
bool handOver(uint32_t* key) {
  if (!files.keyed) return false;
  const Path own(files.key, JOURNAL_SUFFIX);
  if (!own.made()) return false;
  for (uint32_t i = 1; i <= KEY_TRIES; ++i) {
    const uint32_t candidate = files.key + i;
    const Path lock(candidate, LOCK_SUFFIX), journal(candidate, JOURNAL_SUFFIX);
    if (!lock.made() || exists(journal)) continue;
    const HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    const bool moved = retryWhileHeld(
        [&] { return MoveFileExA(own.c_str(), journal.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
    CloseHandle(held);
    if (moved) *key = candidate;
    return moved;
  }
  return false;
}

}  // namespace

const JournalPort journalFiles = {saveOwn, removeOwn, removeFound, handOver};

void openJournals(const char* folder) {
  files.folder = folder;
  takeClosedInstances();
  takeKey();
}

void closeJournals() {
  releaseJournalLock();
  files = JournalFiles{};
}

void releaseJournalLock() {
  if (files.lock != INVALID_HANDLE_VALUE) CloseHandle(files.lock);
  files.lock = INVALID_HANDLE_VALUE;
}
