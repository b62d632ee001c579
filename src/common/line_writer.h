// One bounded builder for every line that goes to the game server. The server separates commands
// by line feeds, so text that came from outside (a saved description, a furre's name, a typed
// "@afk" text) has each CR and LF turned into a blank: no line can carry a second command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/scan.h"

inline bool holdsLineBreak(std::string_view text) {
  const char* const end = text.data() + text.size();
  return scan::findEither(text.data(), end, '\n', '\r') != end;
}

// Each CR and LF of the text becomes a blank, found many bytes a step.
inline void blankLineBreaks(char* text, size_t length) {
  const char* const end = text + length;
  for (char* at = text; (at = const_cast<char*>(scan::findEither(at, end, '\n', '\r'))) != end;) {
    *at++ = ' ';
  }
}

class LineWriter {
 public:
  // The buffer keeps one byte for the terminating NUL that building leaves behind the line.
  LineWriter(char* buffer, size_t size) : buffer_(buffer), capacity_(size - 1) {
    buffer_[0] = '\0';
  }

  // Bytes that the module itself wrote: a command prefix, a blank, a line end.
  void appendRaw(std::string_view bytes) { append(bytes, false, 0); }
  // Text from outside, cut so that `keep` bytes stay free for what must follow it.
  void appendText(std::string_view text, size_t keep) { append(text, true, keep); }
  // The same for text the caller has made from pieces it found free of line breaks, as a long
  // expansion of short templates: there is nothing to blank, so the text is not scanned again.
  void appendBreakFreeText(std::string_view text, size_t keep) { append(text, false, keep); }
  // A text may already stand where it goes, at data() + length(), written there by its maker into
  // a buffer longer than the line: then it is cut and cleaned in place, not copied.

  size_t room() const { return capacity_ - length_; }
  const char* data() const { return buffer_; }
  uint32_t length() const { return static_cast<uint32_t>(length_); }

 private:
  void append(std::string_view bytes, bool clean, size_t keep) {
    size_t count = bytes.size();
    const size_t limit = room() > keep ? room() - keep : 0;
    if (count > limit) count = limit;
    char* const start = buffer_ + length_;
    if (count != 0 && bytes.data() != start) std::memcpy(start, bytes.data(), count);
    if (clean) blankLineBreaks(start, count);
    length_ += count;
    buffer_[length_] = '\0';
  }

  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};
