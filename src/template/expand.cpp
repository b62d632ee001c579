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

struct Text {
  char* chars;
  uint32_t length;
};

// Replaces the leftmost occurrence of `tag` again and again, each search from the start of the
// text, so that a value holding a later tag is seen by that tag's pass. The pass ends when no
// occurrence is left, when the next replacement would pass the limit, or when it would change
// nothing (a value equal to its own tag would otherwise be found for ever).
void replaceAll(Text& text, std::string_view tag, std::string_view value) {
  if (value == tag) return;
  for (;;) {
    const char* found = std::strstr(text.chars, tag.data());
    if (found == nullptr) return;
    if (text.length >= EXPANSION_MAX || text.length - tag.size() + value.size() > EXPANSION_MAX) {
      return;
    }
    char* at = text.chars + (found - text.chars);
    const size_t tail = text.length - (at - text.chars) - tag.size();
    std::memmove(at + value.size(), at + tag.size(), tail + 1);
    std::memcpy(at, value.data(), value.size());
    text.length = static_cast<uint32_t>(text.length - tag.size() + value.size());
  }
}

}  // namespace

uint32_t expandTemplate(const char* templ, char* out, const char* furre, uint32_t timeBase) {
  const uint32_t elapsed = clockNow() - timeBase;

  char numbers[5][10];
  const uint32_t values[5] = {elapsed % 60, (elapsed / 60) % 60, elapsed / 3600, elapsed,
                              elapsed / 60};
  std::string_view number[5];
  for (int i = 0; i < 5; ++i) number[i] = {numbers[i], writeDecimal(values[i], numbers[i])};

  uint32_t length = 0;
  while (length < EXPANSION_MAX && templ[length] != '\0') ++length;
  Text text{out, length};
  std::memcpy(out, templ, text.length);
  out[text.length] = '\0';

  replaceAll(text, "<spam>", bannerText);
  if (awayState.savedDesc.present()) replaceAll(text, "<desc>", awayState.savedDesc.view());
  replaceAll(text, "<sec>", number[0]);
  replaceAll(text, "<min>", number[1]);
  replaceAll(text, "<hour>", number[2]);
  replaceAll(text, "<secs>", number[3]);
  replaceAll(text, "<mins>", number[4]);
  if (furre != nullptr) replaceAll(text, "<furre>", furre);
  return text.length;
}
