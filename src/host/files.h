// Win32 files as the module keeps them: read whole at once, and replaced by writing a new file
// beside the old one and then putting it in the old one's place, so that a write that fails at any
// byte leaves the old file or the new one, never a part of one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Owns a heap buffer for the length of one read or write.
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

// Another program on the machine (a scanner, a backup or sync tool, a second proxy) may hold a file
// for a moment; such a refusal is tried again, with waits that together stay within this bound,
// since every file call runs on the proxy's user-interface thread.
inline constexpr DWORD FILE_RETRY_BOUND_MS = 500;
inline constexpr DWORD FILE_RETRY_FIRST_WAIT_MS = 10;

// The errors Windows gives while another handle keeps a file from being opened, replaced or
// removed. A missing file is not among them: it will not appear by waiting.
inline bool heldByAnother(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Calls `attempt` (true on success) until it succeeds, fails for any other reason, or the waits,
// doubling from the first, have used up the bound. The last error is the last attempt's.
template <typename Attempt>
bool retryWhileHeld(Attempt attempt) {
  DWORD waited = 0;
  for (DWORD wait = FILE_RETRY_FIRST_WAIT_MS;; wait *= 2) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!heldByAnother(error) || waited >= FILE_RETRY_BOUND_MS) return false;
    const DWORD step = wait < FILE_RETRY_BOUND_MS - waited ? wait : FILE_RETRY_BOUND_MS - waited;
    Sleep(step);
    waited += step;
    SetLastError(error);
  }
}

// Opens the file for reading, existing only; other readers, and a replace or removal by another
// program, may go on meanwhile, but no writer. Refusals are retried; when it still cannot be
// opened the last error says why.
File openForReading(const char* path);
// Removes the file, retrying refusals. Returns false when it is still there (or was never
// there).
bool deleteFile(const char* path);
// Reads up to `size` bytes, as many as the file gives: a read that fails counts as its end.
size_t readUpTo(const File& file, uint8_t* into, size_t size);
// Writes `bytes` into `path` + ".new", then puts that in `path`'s place. Returns false, with the
// file at `path` as it was, when any step fails.
bool replaceFile(const char* path, const uint8_t* bytes, size_t size);
