// Texts of a fuzz target's input, one after another, each ended by a 0xFF byte or the input's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The next text, taken off the input, cut at its first NUL as a C string would be.
inline std::string takeField(const uint8_t*& data, size_t& size) {
  const void* end = std::memchr(data, 0xFF, size);
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
  std::string text(reinterpret_cast<const char*>(data), length);
  text.resize(std::strlen(text.c_str()));
  const size_t used = end ? length + 1 : length;
  data += used;
  size -= used;
  return text;
}
