#include "reference_away_text.h"

#include <string>
#include <vector>

#include "reference_expand.h"
#include "template/tags.h"

namespace {

constexpr size_t MOST_DIGITS = 10;

// The length of the time tag that starts at `at`, or 0.
size_t timeTagAt(std::string_view text, size_t at) {
  if (text[at] != '<') return 0;
  for (const TagEntry& tag : TAG_LIST) {
    if (tag.kind == TagKind::NUMBER && text.substr(at, tag.text.size()) == tag.text) {
      return tag.text.size();
    }
  }
  return 0;
}

// The most that a number lengthens the text over the shortest time tag.
size_t longestNumberOverItsTag() {
  size_t shortest = MOST_DIGITS;
  for (const TagEntry& tag : TAG_LIST) {
    if (tag.kind == TagKind::NUMBER && tag.text.size() < shortest) shortest = tag.text.size();
  }
  return MOST_DIGITS - shortest;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// What the line carried for a character of the away text.
char asSent(char c) {
  return c == '\r' || c == '\n' ? ' ' : c;
}

struct Match {
  std::string_view away;  // the untimed form
  std::string_view text;
  bool mayBeCut;
  bool tagsMayStay;
  std::vector<size_t> tagAt;  // for each time tag's place in the away text, its number
  // For each time tag against each place in the reported text: already found to lead to no match.
  // Without it many numbers side by side would make the tries grow as ten to the power of their
  // count.
  std::vector<bool> failed;

  bool from(size_t i, size_t j) {
    for (;;) {
      if (j == text.size() && mayBeCut) return true;  // the rest was cut off
      if (i == away.size()) return j == text.size();
      if (const size_t tag = timeTagAt(away, i); tag != 0) return tagFrom(i, j, tag);
      if (j == text.size() || text[j] != asSent(away[i])) return false;
      ++i;
      ++j;
    }
  }

  bool tagFrom(size_t i, size_t j, size_t tag) {
    const size_t known = tagAt[i] * (text.size() + 1) + j;
    if (failed[known]) return false;
    for (size_t digits = 1; digits <= MOST_DIGITS && j + digits <= text.size(); ++digits) {
      if (!isDigit(text[j + digits - 1])) break;
      if (from(i + tag, j + digits)) return true;
    }
    if (tagsMayStay && writtenFrom(i, j, tag)) return true;
    failed[known] = true;
    return false;
  }

  // The tag as written, which may be cut too.
  bool writtenFrom(size_t i, size_t j, size_t tag) {
    for (size_t k = 0; k < tag; ++k, ++j) {
      if (j == text.size() && mayBeCut) return true;
      if (j == text.size() || text[j] != away[i + k]) return false;
    }
    return from(i + tag, j);
  }
};

}  // namespace

bool referenceIsAwayText(std::string_view text, const char* templ, const char* desc,
                         size_t carried) {
  if (text.size() > carried) return false;
  std::string away(EXPANSION_MAX + 1, '\0');
  away.resize(referenceExpandUntimed(templ, away.data(), desc));
  std::vector<size_t> tagAt(away.size());
  size_t timeTags = 0;
  for (size_t at = 0; at < away.size(); ++at) {
    if (timeTagAt(away, at) != 0) tagAt[at] = timeTags++;
  }
  Match match{away,
              text,
              text.size() == carried,
              away.size() + longestNumberOverItsTag() * timeTags > EXPANSION_MAX,
              tagAt,
              std::vector<bool>(timeTags * (text.size() + 1))};
  return match.from(0, 0);
}
