/*
 * Expands a template in place, one whole-text pass per tag in a fixed order. A pass also sees what
 * earlier ones inserted, so a "<min>" inside the saved description becomes a number, while a
 * "<spam>" there stays. The caller's buffer must hold EXPANSION_MAX characters and the NUL.
 */
#include "reference_expand.h"

#include <cstring>
#include <string_view>

namespace {

struct Text {
  char* chars;
  uint32_t length;
};

void replaceAll(Text& text, std::string_view tag, std::string_view value) {
  // Replacing a tag by itself would never end, as the length stays the same and the tag is found
  // again.
  if (value == tag) return;
  for (;;) {
    const char* found = std::strstr(text.chars, tag.data());
    if (found == nullptr) return;
    // A full text ends the pass even for a value shorter than its tag. A value that contains its
    // tag, like "ab<desc>", is put in again and again until this stops it.
    if (text.length >= EXPANSION_MAX || text.length - tag.size() + value.size() > EXPANSION_MAX) {
      return;
    }
    char* at = text.chars + (found - text.chars);
    const size_t tail = text.length - (at - text.chars) - tag.size();
    // The extra character is the NUL that the next strstr needs.
    std::memmove(at + value.size(), at + tag.size(), tail + 1);
    std::memcpy(at, value.data(), value.size());
    text.length = static_cast<uint32_t>(text.length - tag.size() + value.size());
  }
}

// The template's first EXPANSION_MAX characters, then the passes that do not depend on the clock.
Text untimed(const char* templ, char* out, const char* savedDesc) {
  uint32_t length = 0;
  while (length < EXPANSION_MAX && templ[length] != '\0') ++length;
  std::memcpy(out, templ, length);
  out[length] = '\0';
  Text text{out, length};
  replaceAll(text, "<spam>", bannerText);
  if (savedDesc != nullptr) replaceAll(text, "<desc>", savedDesc);
  return text;
}

}  // namespace

uint32_t referenceExpandUntimed(const char* templ, char* out, const char* savedDesc) {
  return untimed(templ, out, savedDesc).length;
}

uint32_t referenceExpandTemplate(const char* templ, char* out, const ExpansionValues& values) {
  const uint32_t elapsed = values.elapsed;
  char numbers[5][10];
  // 3725 seconds give 5, 2, 1, 3725 and 62.
  const uint32_t counts[5] = {elapsed % 60, (elapsed / 60) % 60, elapsed / 3600, elapsed,
                              elapsed / 60};
  std::string_view number[5];
  for (int i = 0; i < 5; ++i) number[i] = {numbers[i], writeDecimal(counts[i], numbers[i])};

  Text text = untimed(templ, out, values.savedDesc);
  replaceAll(text, "<sec>", number[0]);
  replaceAll(text, "<min>", number[1]);
  replaceAll(text, "<hour>", number[2]);
  replaceAll(text, "<secs>", number[3]);
  replaceAll(text, "<mins>", number[4]);
  if (values.furre != nullptr) replaceAll(text, "<furre>", values.furre);
  return text.length;
}
