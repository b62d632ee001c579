// Any template, saved description, name and elapsed time: the module's expansion gives exactly
// what the straightforward one gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "input_field.h"
#include "reference_expand.h"
#include "tag_pieces.h"
#include "template/expand.h"

namespace {

void agree(const std::string& templ, const ExpansionValues& values) {
  char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
  const uint32_t n = expandTemplate(templ.c_str(), fast, values);
  const uint32_t m = referenceExpandTemplate(templ.c_str(), reference, values);
  if (n != m || n > EXPANSION_MAX || std::memcmp(fast, reference, n + 1) != 0) std::abort();
}

// Inputs that begin with BUILT are read as pieces of tags laid out near the limit, the texts that
// random bytes almost never spell: after it, two bytes give a run of plain letters (up to 2047),
// one byte where it goes and the elapsed time's low bits, then each byte picks the next piece of
// the template, or moves on to the description and then to the name.
constexpr uint8_t BUILT = 0xFE;
// The first, empty, piece ends a field.
const std::vector<std::string> PIECES = [] {
  std::vector<std::string> pieces = {""};
  for (std::string& piece : tagPieces()) pieces.push_back(std::move(piece));
  for (const char* other : {"<", ">", "ab", "d", "x"}) pieces.emplace_back(other);
  return pieces;
}();

int builtInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t run = (data[0] | (data[1] << 8)) % 2048;
  const uint8_t layout = data[2];
  std::string texts[3];
  size_t field = 0;
  for (size_t i = 3; i < size; ++i) {
    const size_t piece = data[i] % PIECES.size();
    if (piece == 0) {
      if (++field == 3) break;
    } else {
      texts[field] += PIECES[piece];
    }
  }
  const std::string letters(run, 'x');
  const std::string templ = (layout & 4) ? texts[0] + letters : letters + texts[0];
  const uint32_t elapsed = (layout >> 3) * 61u;
  const ExpansionValues values = {(layout & 1) ? nullptr : texts[1].c_str(), elapsed,
                                  (layout & 2) ? nullptr : texts[2].c_str()};
  agree(templ, values);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == BUILT) return builtInput(data + 1, size - 1);
  // The input is split at its first two 0xFF bytes into template, description and name; the last
  // four bytes give the elapsed time.
  uint32_t elapsed = 0;
  if (size >= 4) {
    std::memcpy(&elapsed, data + size - 4, 4);
    size -= 4;
  }
  const std::string templ = takeField(data, size);
  const std::string desc = takeField(data, size);
  const std::string furre = takeField(data, size);
  const ExpansionValues values = {(elapsed & 1) ? nullptr : desc.c_str(), elapsed,
                                  (elapsed & 2) ? nullptr : furre.c_str()};

  agree(templ, values);
  return 0;
}
