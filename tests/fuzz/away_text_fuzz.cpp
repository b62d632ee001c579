// Any template, saved description and reported text, or a text made from the template's own
// expansion: the module's recognition of its away texts answers exactly as the plain reading does.
//
// The input: a byte of switches, a small number, a padding and an elapsed time, then template,
// description and text split at 0xFF. The switches: bit 0 no description; bits 1-2 the line's
// limit (the description line's, the expansion's, or the small number); bit 5 the padding after
// the template rather than before it; bits 3-4 where the text comes from: as given, the line an
// expansion makes, its untimed form with each time tag given the count of digits the text's bytes
// say (0 leaves the tag as written), or that line with the edits the text's bytes say.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "away/state.h"
#include "common/line_writer.h"
#include "input_field.h"
#include "reference_away_text.h"
#include "tag_pieces.h"
#include "template/away_text.h"
#include "template/expand.h"

namespace {

std::string carriedOf(std::string text, size_t carried) {
  blankLineBreaks(text.data(), text.size());
  if (text.size() > carried) text.resize(carried);
  return text;
}

// Each time tag gets as many digits as the next byte says, up to 10, the digits from the bytes
// after it; 0 leaves the tag as written. Bytes that run out give one digit.
std::string numbered(const std::string& untimed, const std::string& bytes) {
  std::string text;
  size_t next = 0;
  auto byte = [&]() -> uint8_t { return next < bytes.size() ? bytes[next++] : 1; };
  for (size_t at = 0; at < untimed.size();) {
    const size_t tag = timeTagAt(untimed, at).size();
    const size_t digits = tag == 0 ? 0 : byte() % 11;
    if (digits == 0) {
      text += untimed[at++];
      continue;
    }
    for (size_t i = 0; i < digits; ++i) text += static_cast<char>('0' + byte() % 10);
    at += tag;
  }
  return text;
}

// Each pair of bytes is one edit: where, and which of a changed, an added or a removed character.
std::string edited(std::string text, const std::string& bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint8_t where = static_cast<uint8_t>(bytes[i]), what = static_cast<uint8_t>(bytes[i + 1]);
    const size_t at = text.empty() ? 0 : (where * 8 + what) % text.size();
    const char c = "09x<> "[what % 6];
    switch (what % 3) {
      case 0:
        if (!text.empty()) text[at] = c;
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      default:
        if (!text.empty()) text.erase(at, 1);
        break;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t switches = data[0], small = data[1], pad = data[2], time = data[3];
  data += 4;
  size -= 4;
  std::string templ = takeField(data, size);
  const std::string desc = takeField(data, size);
  const std::string given = takeField(data, size);
  const std::string padding(size_t{pad} * 8, 'x');  // up to 2,040 characters: near the limit
  templ = (switches & 0x20) ? templ + padding : padding + templ;
  if (templ.empty()) return 0;  // a template is absent or at least one character long
  const char* const saved = (switches & 1) ? nullptr : desc.c_str();
  const size_t limits[] = {DESC_LINE_TEXT_MAX, EXPANSION_MAX, small, small};
  const size_t carried = limits[(switches >> 1) & 3];

  std::string text = given;
  char out[EXPANSION_MAX + 1];
  const uint32_t elapsed = time * 3607u + small;
  switch ((switches >> 3) & 3) {
    case 0:
      break;
    case 1:
      text =
          carriedOf({out, expandTemplate(templ.c_str(), out, {saved, elapsed, nullptr})}, carried);
      break;
    case 2:
      text = carriedOf(numbered({out, expandUntimed(templ.c_str(), out, saved)}, given), carried);
      break;
    default:
      text = edited(
          carriedOf({out, expandTemplate(templ.c_str(), out, {saved, elapsed, nullptr})}, carried),
          given);
      break;
  }
  if (isAwayText(text, templ.c_str(), saved, carried) !=
      referenceIsAwayText(text, templ.c_str(), saved, carried)) {
    std::abort();
  }
  return 0;
}
