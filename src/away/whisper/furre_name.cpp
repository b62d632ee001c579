#include "away/whisper/furre_name.h"

#include <cstring>

#include "common/scan.h"

namespace {

char fold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '|' ? ' ' : c;
}

// Eight characters folded at once, as fold() folds each: the bytes that are A to Z gain the
// lower-case bit, and the bars become blanks.
uint64_t foldWord(uint64_t word) {
  constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = ONES * 0x80, LOWS = ONES * 0x7F;
  const uint64_t low = word & LOWS;
  const uint64_t atLeastA = low + ONES * (0x80 - 'A');
  const uint64_t pastZ = low + ONES * (0x80 - 'Z' - 1);
  const uint64_t upper = atLeastA & ~pastZ & ~word & HIGHS;
  const uint64_t isBar = scan::bytesEqualTo(word, '|');
  return word ^ (upper >> 2) ^ ((isBar >> 7) * ('|' ^ ' '));
}

uint64_t mix(uint64_t hash, uint64_t value) {
  hash = (hash ^ value) * 0x9E3779B97F4A7C15u;
  return hash ^ (hash >> 32);
}

size_t keptLength(std::string_view name) {
  return name.size() < FURRE_NAME_KEPT ? name.size() : FURRE_NAME_KEPT;
}

}  // namespace

// A name is as long as the proxy makes it: eight characters a step, not one.
uint64_t furreNameHash(std::string_view name) {
  uint64_t hash = name.size();
  size_t at = 0;
  for (; name.size() - at >= 8; at += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    hash = mix(hash, foldWord(word));
  }
  uint64_t tail = 0;
  for (size_t i = 0; at + i < name.size(); ++i) {
    tail |= uint64_t{static_cast<unsigned char>(fold(name[at + i]))} << (8 * i);
  }
  return mix(hash, tail);
}

void keepFurreName(KeptFurreName& kept, std::string_view name, uint64_t hash) {
  const size_t count = keptLength(name);
  for (size_t i = 0; i < count; ++i) kept.start[i] = name[i];
  kept.length = static_cast<uint32_t>(name.size());
  kept.hash = hash;
}

bool sameKeptStart(const KeptFurreName& kept, std::string_view name) {
  const size_t count = keptLength(name);
  for (size_t i = 0; i < count; ++i) {
    if (fold(kept.start[i]) != fold(name[i])) return false;
  }
  return true;
}
