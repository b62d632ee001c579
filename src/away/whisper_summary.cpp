#include "away/whisper_summary.h"

#include <cstring>

#include "away/services.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "template/expand.h"

static_assert(SUMMARY_NOTICE_MAX < 2048, "a notice the client takes whole");

namespace {

// A furre is known by its name as the blacklist compares names: the letters A to Z folded, and
// '|' taken for the blank it stands for. The record holds the name's first characters as they
// first came, which is what the notice shows; a longer name is told apart from others with the
// same beginning by its length and a hash of the whole of it.
struct CountedFurre {
  char start[SUMMARY_SHOWN_MAX];
  uint32_t length;
  uint64_t hash;
  uint32_t whispers;
};

struct WhisperSummary {
  CountedFurre furres[SUMMARY_FURRES];
  uint32_t furreCount;
  uint32_t others;  // whispers of the furres past the first SUMMARY_FURRES
  uint32_t total;
};

WhisperSummary summary;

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

// A name is as long as the proxy makes it: eight characters a step, not one.
uint64_t foldedHash(std::string_view name) {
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

bool sameFurre(const CountedFurre& furre, std::string_view name, uint64_t hash) {
  if (furre.length != name.size() || furre.hash != hash) return false;
  const size_t kept = name.size() < SUMMARY_SHOWN_MAX ? name.size() : SUMMARY_SHOWN_MAX;
  for (size_t i = 0; i < kept; ++i) {
    if (fold(furre.start[i]) != fold(name[i])) return false;
  }
  return true;
}

// Four thousand million whispers in one away period will not come; if they did, the count
// would stop rather than start again from nothing.
void addOne(uint32_t& count) {
  if (count != UINT32_MAX) ++count;
}

void appendNumber(LineWriter& line, uint32_t value) {
  char digits[10];
  line.appendRaw({digits, writeDecimal(value, digits)});
}

}  // namespace

void clearWhisperSummary() {
  summary.furreCount = 0;
  summary.others = 0;
  summary.total = 0;
}

void countWhisper(std::string_view displayName) {
  if (displayName.empty()) return;
  addOne(summary.total);
  const uint64_t hash = foldedHash(displayName);
  for (uint32_t i = 0; i < summary.furreCount; ++i) {
    if (sameFurre(summary.furres[i], displayName, hash)) {
      addOne(summary.furres[i].whispers);
      return;
    }
  }
  if (summary.furreCount == SUMMARY_FURRES) {
    addOne(summary.others);
    return;
  }
  CountedFurre& furre = summary.furres[summary.furreCount++];
  const size_t kept =
      displayName.size() < SUMMARY_SHOWN_MAX ? displayName.size() : SUMMARY_SHOWN_MAX;
  for (size_t i = 0; i < kept; ++i) furre.start[i] = displayName[i];
  furre.length = static_cast<uint32_t>(displayName.size());
  furre.hash = hash;
  furre.whispers = 1;
}

size_t writeWhisperSummary(char* buffer, size_t size) {
  LineWriter line(buffer, size);
  if (summary.total == 0) return 0;
  line.appendRaw("\n(<>Dozlet: ");
  appendNumber(line, summary.total);
  line.appendRaw(summary.total == 1 ? " whisper" : " whispers");
  line.appendRaw(" while you were away: ");
  for (uint32_t i = 0; i < summary.furreCount; ++i) {
    const CountedFurre& furre = summary.furres[i];
    if (i != 0) line.appendRaw(", ");
    const size_t shown = furre.length < SUMMARY_SHOWN_MAX ? furre.length : SUMMARY_SHOWN_MAX;
    // Shown as typed: the line breaks a name may hold become blanks, like its bars.
    const size_t at = line.length();
    line.appendText({furre.start, shown}, 0);
    scan::replaceEvery(buffer + at, line.length() - at, '|', ' ');
    if (furre.whispers > 1) {
      line.appendRaw(" (");
      appendNumber(line, furre.whispers);
      line.appendRaw(")");
    }
  }
  if (summary.others != 0) {
    line.appendRaw(", and ");
    appendNumber(line, summary.others);
    line.appendRaw(" from others");
  }
  line.appendRaw(".\n");
  return line.length();
}

void showWhisperSummary() {
  char notice[SUMMARY_NOTICE_MAX + 1];
  if (writeWhisperSummary(notice, sizeof notice) != 0) showToClient(notice);
}
