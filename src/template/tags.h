// Every tag a template may hold, with what it stands for. The expansion, the recognition of the
// module's own away texts and the tests all read this one list, so a tag added here is expanded,
// recognised and tried everywhere at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

enum class TagKind : uint8_t {
  BANNER,       // the banner text
  DESCRIPTION,  // the description saved when the player went away
  NUMBER,       // a count worked out from the seconds away
  NAME,         // the whisperer's name
};

struct TagEntry {
  std::string_view text;
  TagKind kind;
  // A number's value: the seconds away divided by `unit`, then taken modulo `within` unless that
  // is 0. Unused for the other kinds.
  uint32_t unit;
  uint32_t within;
};

// In the order of the expansion's passes: the banner, the description (a tag after it is expanded
// inside the player's description too), the numbers, the name last (what it brings in stays as
// text).
inline constexpr TagEntry TAG_LIST[] = {
    {"<spam>", TagKind::BANNER, 0, 0},    {"<desc>", TagKind::DESCRIPTION, 0, 0},
    {"<sec>", TagKind::NUMBER, 1, 60},    {"<min>", TagKind::NUMBER, 60, 60},
    {"<hour>", TagKind::NUMBER, 3600, 0}, {"<secs>", TagKind::NUMBER, 1, 0},
    {"<mins>", TagKind::NUMBER, 60, 0},   {"<furre>", TagKind::NAME, 0, 0},
};
inline constexpr unsigned TAG_COUNT = static_cast<unsigned>(std::size(TAG_LIST));

// The places of the passes in the list, which the order above fixes.
inline constexpr unsigned BANNER_TAG = 0, DESC_TAG = 1, FIRST_NUMBER_TAG = 2,
                          LAST_NUMBER_TAG = TAG_COUNT - 2, NAME_TAG = TAG_COUNT - 1;
inline constexpr unsigned NUMBER_TAG_COUNT = LAST_NUMBER_TAG - FIRST_NUMBER_TAG + 1;

constexpr uint32_t tagNumber(const TagEntry& tag, uint32_t elapsed) {
  const uint32_t count = elapsed / tag.unit;
  return tag.within == 0 ? count : count % tag.within;
}

namespace tag_list {

constexpr size_t shortest(bool numbersOnly) {
  size_t length = SIZE_MAX;
  for (const TagEntry& tag : TAG_LIST) {
    if ((!numbersOnly || tag.kind == TagKind::NUMBER) && tag.text.size() < length) {
      length = tag.text.size();
    }
  }
  return length;
}

constexpr size_t longest() {
  size_t length = 0;
  for (const TagEntry& tag : TAG_LIST) length = tag.text.size() > length ? tag.text.size() : length;
  return length;
}

// What the scans rely on: '<', then small letters, then '>'. So no tag holds a '<' after its
// first character, no two tags can both stand at one place, and a value that is not only small
// letters can be part of none. Each number has a unit.
constexpr bool wellFormed() {
  for (const TagEntry& tag : TAG_LIST) {
    if (tag.text.size() < 3 || tag.text.front() != '<' || tag.text.back() != '>') return false;
    for (size_t i = 1; i + 1 < tag.text.size(); ++i) {
      if (tag.text[i] < 'a' || tag.text[i] > 'z') return false;
    }
    if (tag.kind == TagKind::NUMBER && tag.unit == 0) return false;
  }
  return true;
}

constexpr bool inPassOrder() {
  if (TAG_COUNT < 3 || TAG_COUNT > 32) return false;  // a set of tags is one bit each of 32
  if (TAG_LIST[BANNER_TAG].kind != TagKind::BANNER) return false;
  if (TAG_LIST[DESC_TAG].kind != TagKind::DESCRIPTION) return false;
  if (TAG_LIST[NAME_TAG].kind != TagKind::NAME) return false;
  for (unsigned i = FIRST_NUMBER_TAG; i <= LAST_NUMBER_TAG; ++i) {
    if (TAG_LIST[i].kind != TagKind::NUMBER) return false;
  }
  for (unsigned i = 0; i < TAG_COUNT; ++i) {
    for (unsigned j = i + 1; j < TAG_COUNT; ++j) {
      if (TAG_LIST[i].text == TAG_LIST[j].text) return false;
    }
  }
  return true;
}

}  // namespace tag_list

inline constexpr size_t SHORTEST_TAG = tag_list::shortest(false);
inline constexpr size_t LONGEST_TAG = tag_list::longest();
inline constexpr size_t SHORTEST_NUMBER_TAG = tag_list::shortest(true);

static_assert(tag_list::wellFormed(), "a tag is '<', small letters and '>'");
static_assert(tag_list::inPassOrder(), "the banner, the description, the numbers, the name");
