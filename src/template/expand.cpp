#include "template/expand.h"

#include <cstring>
#include <string_view>

#include "away/services.h"
#include "away/state.h"

uint32_t writeDecimal(uint32_t value, char* out) {
  char digits[10];
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint32_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

namespace {

// The working text as a gap buffer: chars_[0, front_) then chars_[back_, END), NUL-terminated at
// END. A replacement is made at the gap, so it moves only the bytes between two occurrences and
// the value itself, never the whole rest of the text; the gap is never smaller than one byte
// because the text never passes EXPANSION_MAX.
class GapText {
 public:
  explicit GapText(const char* templ) {
    uint32_t length = 0;
    while (length < EXPANSION_MAX && templ[length] != '\0') ++length;
    back_ = END - length;
    std::memcpy(chars_ + back_, templ, length);
    chars_[END] = '\0';
  }

  // Every occurrence of `tag`, leftmost first, as long as the limit allows. A search resumes
  // where the last replacement can first have formed a new occurrence: the tag's length less one
  // before the inserted value, which is itself searched, so a value holding its own tag feeds the
  // pass as it would if every search began at the start. A value equal to its tag ends the pass
  // at once, since replacing it would find the same occurrence for ever.
  void replaceAll(std::string_view tag, std::string_view value) {
    if (value == tag) return;
    moveGapTo(0);
    for (;;) {
      const char* found = std::strstr(chars_ + back_, tag.data());
      if (found == nullptr) return;
      const uint32_t length = this->length();
      if (length >= EXPANSION_MAX || length - tag.size() + value.size() > EXPANSION_MAX) return;
      moveGapTo(front_ + static_cast<uint32_t>(found - (chars_ + back_)));
      back_ += static_cast<uint32_t>(tag.size());
      std::memcpy(chars_ + front_, value.data(), value.size());
      front_ += static_cast<uint32_t>(value.size());
      const uint32_t reach = static_cast<uint32_t>(value.size() + tag.size() - 1);
      moveGapTo(front_ > reach ? front_ - reach : 0);
    }
  }

  uint32_t length() const { return front_ + (END - back_); }

  uint32_t copyTo(char* out) const {
    std::memcpy(out, chars_, front_);
    std::memcpy(out + front_, chars_ + back_, END - back_);
    out[length()] = '\0';
    return length();
  }

 private:
  static constexpr uint32_t END = EXPANSION_MAX + 1;

  // Puts the gap at text position `at`, moving only the bytes between the old and new places.
  void moveGapTo(uint32_t at) {
    if (at < front_) {
      const uint32_t count = front_ - at;
      std::memmove(chars_ + back_ - count, chars_ + at, count);
      front_ = at;
      back_ -= count;
    } else if (at > front_) {
      const uint32_t count = at - front_;
      std::memmove(chars_ + front_, chars_ + back_, count);
      front_ = at;
      back_ += count;
    }
  }

  char chars_[END + 1];
  uint32_t front_ = 0;
  uint32_t back_ = END;
};

}  // namespace

uint32_t expandTemplate(const char* templ, char* out, const char* furre, uint32_t timeBase) {
  const uint32_t elapsed = clockNow() - timeBase;

  char numbers[5][10];
  const uint32_t values[5] = {elapsed % 60, (elapsed / 60) % 60, elapsed / 3600, elapsed,
                              elapsed / 60};
  std::string_view number[5];
  for (int i = 0; i < 5; ++i) number[i] = {numbers[i], writeDecimal(values[i], numbers[i])};

  GapText text(templ);
  text.replaceAll("<spam>", bannerText);
  if (awayState.savedDesc.present()) text.replaceAll("<desc>", awayState.savedDesc.view());
  text.replaceAll("<sec>", number[0]);
  text.replaceAll("<min>", number[1]);
  text.replaceAll("<hour>", number[2]);
  text.replaceAll("<secs>", number[3]);
  text.replaceAll("<mins>", number[4]);
  if (furre != nullptr) text.replaceAll("<furre>", furre);
  return text.copyTo(out);
}
