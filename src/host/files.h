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

// The file opened for reading, existing only and unshared.
File openForReading(const char* path);
// Reads up to `size` bytes, as many as the file gives: a read that fails counts as its end.
size_t readUpTo(const File& file, uint8_t* into, size_t size);
// Writes `bytes` into `path` + ".new", then puts that in `path`'s place. False, with the file at
// `path` as it was, when any step fails.
bool replaceFile(const char* path, const uint8_t* bytes, size_t size);
