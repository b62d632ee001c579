// The module's one owning string: a move-only malloc'd text, read through std::string_view.
// "Absent" is the null string and never an empty one, and a new value frees the old one, so
// neither can be forgotten at a call site. The length is kept beside the text: templates are up
// to 2 KB and are read for every away line, and a C library's strlen may look at a byte a step.
// No text given to it holds a NUL: each came from a C string or was cut at its first NUL.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

class HeapString {
 public:
  constexpr HeapString() = default;
  HeapString(const HeapString&) = delete;
  HeapString& operator=(const HeapString&) = delete;
  HeapString(HeapString&& other) noexcept
      : text_(std::exchange(other.text_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  HeapString& operator=(HeapString&& other) noexcept {
    if (this != &other) {
      std::free(text_);
      text_ = std::exchange(other.text_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~HeapString() { std::free(text_); }

  // A present copy of the text, also when it is empty; absent only if memory runs out.
  static HeapString copyOf(std::string_view text) { return concat(text, {}); }
  // A template is absent or at least one character long: an empty text gives absent.
  static HeapString templateOf(std::string_view text) {
    return text.empty() ? HeapString() : copyOf(text);
  }
  // Two texts joined, as for a folder and a file name.
  static HeapString concat(std::string_view head, std::string_view tail) {
    HeapString joined;
    joined.text_ = static_cast<char*>(std::malloc(head.size() + tail.size() + 1));
    if (joined.text_ != nullptr) {
      if (!head.empty()) std::memcpy(joined.text_, head.data(), head.size());
      if (!tail.empty()) std::memcpy(joined.text_ + head.size(), tail.data(), tail.size());
      joined.text_[head.size() + tail.size()] = '\0';
      joined.size_ = head.size() + tail.size();
    }
    return joined;
  }
  HeapString clone() const { return present() ? copyOf(view()) : HeapString(); }

  bool present() const { return text_ != nullptr; }
  const char* c_str() const { return text_; }
  std::string_view view() const {
    return text_ != nullptr ? std::string_view(text_, size_) : std::string_view();
  }
  void reset() {
    std::free(text_);
    text_ = nullptr;
    size_ = 0;
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
};
