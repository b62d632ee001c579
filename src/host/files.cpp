/*
 * Opening, moving and deleting go through retryWhileHeld and may sleep on the calling thread,
 * while reads, writes and flushes are tried once. replaceFile joins them in a fixed order: write,
 * flush, close, move.
 */
#include "host/files.h"

#include "common/heap_string.h"

namespace {

constexpr char NEW_FILE_SUFFIX[] = ".new";

bool writeAll(HANDLE file, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // One call may take only part of the bytes, so the loop goes on behind them; success with 0
    // bytes counts as failure, or the loop would never end.
    if (!WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

HANDLE openRetrying(const char* path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  retryWhileHeld([&] {
    handle = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

}  // namespace

File openForReading(const char* path) {
  return File(openRetrying(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
}

bool deleteFile(const char* path) {
  return retryWhileHeld([&] { return DeleteFileA(path) != 0; });
}

size_t readUpTo(const File& file, uint8_t* into, size_t size) {
  DWORD got = 0;
  if (size > 0) ReadFile(file.get(), into, static_cast<DWORD>(size), &got, nullptr);
  return got > size ? size : got;
}

bool replaceFile(const char* path, const uint8_t* bytes, size_t size) {
  const HeapString newPath = HeapString::concat(path, NEW_FILE_SUFFIX);
  if (!newPath.present()) return false;
  File file(openRetrying(newPath.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
  if (!file.open()) return false;
  bool written = writeAll(file.get(), bytes, size) && FlushFileBuffers(file.get());
  // close() stands first so that it runs even after a failed write: this handle shares nothing,
  // and while open it would block both the move and the removal below.
  written = file.close() && written;
  if (written && retryWhileHeld([&] {
        return MoveFileExA(newPath.c_str(), path,
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      })) {
    return true;
  }
  deleteFile(newPath.c_str());
  return false;
}
