#include "template/expand.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/scan.h"
#include "template/tags.h"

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

constexpr unsigned SPAM = BANNER_TAG, DESC = DESC_TAG, FURRE = NAME_TAG;

constexpr std::string_view tagText(unsigned tag) {
  return TAG_LIST[tag].text;
}

// For each small letter, the tags whose second letter it is: a tag is told by its second letter
// and then compared whole.
struct Candidates {
  unsigned count;
  unsigned tags[TAG_COUNT];
};
struct BySecondLetter {
  Candidates letter[26];
};
constexpr BySecondLetter BY_SECOND_LETTER = [] {
  BySecondLetter table{};
  for (unsigned tag = 0; tag < TAG_COUNT; ++tag) {
    Candidates& c = table.letter[TAG_LIST[tag].text[1] - 'a'];
    c.tags[c.count++] = tag;
  }
  return table;
}();

// Tags are short and most candidates fail on their first letters: a plain loop beats a call.
bool startsWith(const char* at, std::string_view tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    if (at[i] != tag[i]) return false;
  }
  return true;
}

// memmove, with the short moves that most replacements make done in place rather than by a call:
// both ends are read before either is written, so the ranges may overlap.
void moveBytes(char* to, const char* from, size_t count) {
  if (count > 32) {
    std::memmove(to, from, count);
  } else if (count > 16) {
    uint64_t words[4];
    std::memcpy(words, from, 16);
    std::memcpy(words + 2, from + count - 16, 16);
    std::memcpy(to, words, 16);
    std::memcpy(to + count - 16, words + 2, 16);
  } else if (count >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count != 0) {
    const char first = from[0], middle = from[count / 2], last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
  }
}

// The first '<' in [at, end), looked for in place over the first few bytes and then by the
// module's own scan: memchr is a byte at a time in some C libraries, Wine's among them.
const char* nextOpening(const char* at, const char* end) {
  for (const char* near = end - at > 8 ? at + 8 : end; at != near; ++at) {
    if (*at == '<') return at;
  }
  if (at == end) return nullptr;
  at = scan::find(at, end, '<');
  return at == end ? nullptr : at;
}

bool holdsOpening(const char* text, size_t length) {
  return nextOpening(text, text + length) != nullptr;
}

// How far from `at` (up to `end`) each byte equals the one `period` bytes before it, compared 32
// bytes at a time: a run of one tag written over and over costs a few steps, not one per byte.
size_t periodicFrom(const char* at, const char* end, size_t period) {
  const char* const start = at;
  auto differs = [period](const char* here) {
    uint64_t a, b;
    std::memcpy(&a, here, 8);
    std::memcpy(&b, here - period, 8);
    return a ^ b;
  };
  for (; end - at >= 32; at += 32) {
    if ((differs(at) | differs(at + 8) | differs(at + 16) | differs(at + 24)) != 0) break;
  }
  for (; end - at >= 8; at += 8) {
    const uint64_t difference = differs(at);
    if (difference == 0) continue;
    // The first differing byte is the lowest one that differs.
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<size_t>(at - start) + std::countr_zero(difference) / 8;
    }
    break;
  }
  while (at != end && *at == at[-static_cast<ptrdiff_t>(period)]) ++at;
  return static_cast<size_t>(at - start);
}

// How many copies of `tag` stand one after another at `at`, the first of which is known.
uint32_t runOf(const char* at, const char* end, size_t tag) {
  return static_cast<uint32_t>(1 + periodicFrom(at + tag, end, tag) / tag);
}

// The tag at `at` (a '<' with at least one byte after it, before `end`), if any, told by its
// second letter. Its length is what a scan may skip, since no tag holds a '<' after its first
// character, and no two tags can both stand at one place.
int tagAt(const char* at, const char* end) {
  const size_t left = static_cast<size_t>(end - at);
  const unsigned letter = static_cast<unsigned char>(at[1]) - unsigned{'a'};
  if (letter >= 26) return -1;
  const Candidates& candidates = BY_SECOND_LETTER.letter[letter];
  for (unsigned i = 0; i < candidates.count; ++i) {
    const std::string_view tag = tagText(candidates.tags[i]);
    if (left >= tag.size() && startsWith(at, tag)) return static_cast<int>(candidates.tags[i]);
  }
  return -1;
}

// Which tags occur in the text, one bit each, found in one scan.
unsigned tagsIn(const char* text, size_t length) {
  unsigned found = 0;
  const char* end = text + length;
  for (const char* at = text; (at = nextOpening(at, end));) {
    if (static_cast<size_t>(end - at) < SHORTEST_TAG) break;
    const int tag = tagAt(at, end);
    if (tag < 0) {
      ++at;
      continue;
    }
    found |= 1u << tag;
    const size_t t = tagText(tag).size();
    at += static_cast<size_t>(end - at) >= 2 * t && at[t] == '<' ? t * runOf(at, end, t) : t;
  }
  return found;
}

// Fills `count` bytes at `out` with `piece` over and over, doubling what is already written. A
// piece of up to eight bytes first goes down as whole words, each starting where the piece
// starts, so that the doubling does not begin with a string of tiny copies.
void repeat(char* out, std::string_view piece, size_t count) {
  if (count == 0 || piece.empty()) return;
  const size_t p = piece.size();
  size_t done = 0;
  if (p <= 8 && count >= 8) {
    char pattern[8];
    for (size_t i = 0; i < 8; ++i) pattern[i] = piece[i % p];
    const size_t stride = 8 / p * p;
    constexpr size_t BLOCK = 64;
    for (; done + 8 <= count && done < BLOCK; done += stride) std::memcpy(out + done, pattern, 8);
  } else {
    done = p < count ? p : count;
    std::memcpy(out, piece.data(), done);
  }
  while (done < count) {
    const size_t more = done < count - done ? done : count - done;
    std::memcpy(out + done, out, more);
    done += more;
  }
}

// The working text as a gap buffer laid out in the caller's output area: chars_[0, front_) then
// chars_[back_, END). Replacements are made at the gap, so each moves only the bytes between two
// occurrences and the value itself, never the whole rest of the text; the gap never closes
// because the text never passes EXPANSION_MAX. Closing it at the end leaves the text in place.
class GapText {
 public:
  GapText(const char* templ, uint32_t length, char* area) : chars_(area), back_(END - length) {
    std::memcpy(chars_ + back_, templ, length);
  }

  uint32_t length() const { return front_ + (END - back_); }
  // Both sides of the gap are scanned where they lie, and the few bytes around it together: a
  // tag can straddle the gap by at most its length less one on either side.
  unsigned tags() const {
    if (front_ == 0) return tagsIn(chars_ + back_, END - back_);
    constexpr uint32_t REACH = LONGEST_TAG - 1;
    char around[2 * REACH];
    const uint32_t before = front_ < REACH ? front_ : REACH;
    const uint32_t after = END - back_ < REACH ? END - back_ : REACH;
    moveBytes(around, chars_ + front_ - before, before);
    moveBytes(around + before, chars_ + back_, after);
    return tagsIn(chars_, front_) | tagsIn(chars_ + back_, END - back_) |
           tagsIn(around, before + after);
  }

  // Every occurrence of `tag`, leftmost first, as long as the limit allows, with the results that
  // searching from the start of the text after each replacement would give. Returns whether
  // anything was replaced.
  //
  // A search resumes where the last replacement can first have formed a new occurrence: the
  // tag's length less one before the inserted value, which is itself searched, so that a value
  // holding its own tag feeds the pass. An `inert` value (a number, the banner) can be part of no
  // occurrence, so there the search resumes after it. A value equal to its tag ends the pass at
  // once: replacing it would find the same occurrence for ever. Adjacent occurrences of a tag
  // with an inert value are replaced together, as many of them as the limit allows.
  bool replaceAll(std::string_view tag, std::string_view value, bool inert) {
    if (value == tag) return false;
    const uint32_t t = static_cast<uint32_t>(tag.size()), v = static_cast<uint32_t>(value.size());
    bool replaced = false;
    uint32_t inserted = 0;    // where the last value went in
    int64_t lastOffset = -1;  // where, within that value, the search found the tag
    int64_t run = 0;          // how many searches in a row found it at that same place
    for (uint32_t from = 0;;) {
      moveGapTo(from);
      const char* found = find(tag);
      if (found == nullptr) return replaced;
      const uint32_t at = front_ + static_cast<uint32_t>(found - (chars_ + back_));
      const uint32_t length = this->length();
      if (length >= EXPANSION_MAX || length - t + v > EXPANSION_MAX) return replaced;
      const int64_t offset = replaced ? int64_t{at} - inserted : -1;
      run = (offset >= 0 && offset == lastOffset) ? run + 1 : 1;
      lastOffset = offset;
      // The value holds the tag at `offset`, and the bytes this search looked at before the value
      // are copies of the value's head laid down by the same replacement before: every later
      // search sees the same bytes and finds the tag at the same place, so the rest of the pass
      // can be written at once. So it is too when the head holds no '<': a tag that began before
      // the value would have to go on with copies of the head, and the rest of no tag after its
      // '<' repeats itself that way, so it would have been found there this time already.
      if (offset >= 0 && offset + t <= v &&
          (offset == 0 || (run - 1) * offset + 1 >= t ||
           !holdsOpening(value.data(), static_cast<size_t>(offset)))) {
        feedSelf(at, value, static_cast<uint32_t>(offset), t);
        return true;
      }
      moveGapTo(at);
      const uint32_t times = inert ? fittingRun(tag, v) : 1;
      back_ += times * t;
      if (times == 1) {
        moveBytes(chars_ + front_, value.data(), v);
      } else {
        repeat(chars_ + front_, value, size_t{times} * v);
      }
      inserted = front_ + (times - 1) * v;
      front_ += times * v;
      replaced = true;
      from = inert ? front_ : (at + 1 >= t ? at + 1 - t : 0);
    }
  }

  uint32_t close() {
    moveBytes(chars_ + front_, chars_ + back_, END - back_);
    const uint32_t length = this->length();
    chars_[length] = '\0';
    return length;
  }

 private:
  static constexpr uint32_t END = EXPANSION_MAX + 1;

  // The first occurrence of `tag` behind the gap; every tag begins with '<'.
  const char* find(std::string_view tag) const {
    const char* at = chars_ + back_;
    const char* last = chars_ + END - tag.size();  // the last place an occurrence can start
    while (at <= last) {
      at = nextOpening(at, last + 1);
      if (at == nullptr) return nullptr;
      if (startsWith(at, tag)) return at;
      ++at;
    }
    return nullptr;
  }

  // The occurrence at `at` is replaced as many times as the limit allows, each time by a value
  // holding the tag again at `offset`: the text before it gains that many copies of the value's
  // head, the text after it as many of the value's tail, and one tag stays between them.
  void feedSelf(uint32_t at, std::string_view value, uint32_t offset, uint32_t t) {
    const uint32_t growth = static_cast<uint32_t>(value.size()) - t;
    const uint32_t times = (EXPANSION_MAX - length()) / growth;
    const std::string_view head(value.data(), offset);
    const std::string_view tail(value.data() + offset + t, value.size() - offset - t);
    moveGapTo(at);
    repeat(chars_ + front_, head, size_t{head.size()} * times);
    front_ += static_cast<uint32_t>(head.size() * times);
    const uint32_t tailBytes = static_cast<uint32_t>(tail.size() * times);
    moveBytes(chars_ + back_ - tailBytes, chars_ + back_, t);
    repeat(chars_ + back_ - tailBytes + t, tail, tailBytes);
    back_ -= tailBytes;
  }

  // How many copies of `tag` stand one after another right behind the gap (one at least), cut to
  // as many as the limit lets a value of `v` bytes replace, each lengthening the text in turn.
  uint32_t fittingRun(std::string_view tag, uint32_t v) const {
    const uint32_t t = static_cast<uint32_t>(tag.size());
    const uint32_t count = runOf(chars_ + back_, chars_ + END, t);
    if (v <= t) return count;
    const uint32_t fitting = (EXPANSION_MAX - length()) / (v - t);
    return fitting < count ? fitting : count;
  }

  // Puts the gap at text position `at`, moving only the bytes between the old and new places.
  void moveGapTo(uint32_t at) {
    if (at < front_) {
      const uint32_t count = front_ - at;
      moveBytes(chars_ + back_ - count, chars_ + at, count);
      front_ = at;
      back_ -= count;
    } else if (at > front_) {
      const uint32_t count = at - front_ <= END - back_ ? at - front_ : END - back_;
      moveBytes(chars_ + front_, chars_ + back_, count);
      front_ += count;
      back_ += count;
    }
  }

  char* const chars_;
  uint32_t front_ = 0;
  uint32_t back_;
};

// A value that can neither form a tag with the text around it nor hold one: it has no bracket,
// and not only small letters, as the inside of every tag has. Once such a value is in, no pass
// ever finds a tag that reaches into it.
bool inertValue(std::string_view value) {
  const char* const end = value.data() + value.size();
  if (scan::findEither(value.data(), end, '<', '>') != end) return false;
  for (const char c : value) {
    if (c < 'a' || c > 'z') return true;
  }
  return false;
}

// The common template: a few tags, none repeated at once, each with an inert value, and no pass
// that the limit cuts short. Then every pass replaces exactly the occurrences of its tag that the
// template holds, in whatever order, so one pass from left to right writes the result straight
// into `out`, in pieces mostly short enough to move without a call. False when the template is not
// of that kind; what it wrote then is of no account.
bool expandInOnePass(const char* templ, uint32_t length, char* out, const ExpansionValues& values,
                     uint32_t& written) {
  constexpr uint32_t MOST = 16;
  struct Occurrence {
    uint32_t at;
    unsigned tag;
  };
  Occurrence found[MOST];
  uint32_t count = 0, perTag[TAG_COUNT] = {};
  const char* const end = templ + length;
  for (const char* at = templ; (at = nextOpening(at, end));) {
    if (static_cast<size_t>(end - at) < SHORTEST_TAG) break;
    const int tag = tagAt(at, end);
    if (tag < 0) {
      ++at;
      continue;
    }
    const size_t t = tagText(tag).size();
    // A run of one tag is the gap text's to write in one go.
    if (count == MOST ||
        (static_cast<size_t>(end - at) >= 2 * t && startsWith(at + t, tagText(tag)))) {
      return false;
    }
    found[count++] = {static_cast<uint32_t>(at - templ), static_cast<unsigned>(tag)};
    ++perTag[tag];
    at += t;
  }

  // Only the tags that occur get a value; an absent one leaves its tag as written.
  struct Value {
    const char* data;
    uint32_t size;
  };
  Value value[TAG_COUNT];
  unsigned replaced = 0;
  char digits[NUMBER_TAG_COUNT][10];
  uint32_t total = length;
  for (unsigned tag = 0; tag < TAG_COUNT; ++tag) {
    if (perTag[tag] == 0) continue;
    if (tag == SPAM) {
      value[tag] = {bannerText, sizeof bannerText - 1};
    } else if (tag == DESC || tag == FURRE) {
      const char* const text = tag == DESC ? values.savedDesc : values.furre;
      if (text == nullptr) continue;
      const std::string_view given(text);
      if (!inertValue(given)) return false;
      value[tag] = {text, static_cast<uint32_t>(given.size())};
    } else {
      char* const number = digits[tag - FIRST_NUMBER_TAG];
      value[tag] = {number, writeDecimal(tagNumber(TAG_LIST[tag], values.elapsed), number)};
    }
    replaced |= 1u << tag;
    // The passes' own limit, replacement by replacement in their order.
    const uint32_t t = static_cast<uint32_t>(tagText(tag).size()), v = value[tag].size;
    for (uint32_t i = 0; i < perTag[tag]; ++i) {
      if (total >= EXPANSION_MAX || total - t + v > EXPANSION_MAX) return false;
      total = total - t + v;
    }
  }

  char* to = out;
  uint32_t from = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Occurrence& o = found[i];
    const Value piece =
        (replaced & (1u << o.tag)) != 0
            ? value[o.tag]
            : Value{tagText(o.tag).data(), static_cast<uint32_t>(tagText(o.tag).size())};
    moveBytes(to, templ + from, o.at - from);
    to += o.at - from;
    moveBytes(to, piece.data, piece.size);
    to += piece.size;
    from = o.at + static_cast<uint32_t>(tagText(o.tag).size());
  }
  moveBytes(to, templ + from, length - from);
  out[total] = '\0';
  written = total;
  return true;
}

}  // namespace

namespace {

// The passes that do not depend on the clock: the banner and the saved description. Returns the
// tags the text holds afterwards, or 0 when it is already full and so stays as it is.
unsigned expandUntimedInto(GapText& text, const char* savedDesc) {
  unsigned present = text.tags();
  if (present & (1u << SPAM)) text.replaceAll(tagText(SPAM), bannerText, true);
  // Only the saved description can bring in tags that the template did not hold: the numbers are
  // digits and the banner is bracketed, so neither can be part of any tag.
  if ((present & (1u << DESC)) && savedDesc != nullptr &&
      text.replaceAll(tagText(DESC), savedDesc, false)) {
    present = text.tags();
  }
  return present;
}

// A full text ends every pass before it replaces anything.
bool copiedWhole(const char* templ, uint32_t length, char* out) {
  if (length < EXPANSION_MAX) return false;
  std::memcpy(out, templ, length);
  out[length] = '\0';
  return true;
}

}  // namespace

uint32_t expandTemplate(const char* templ, char* out, const ExpansionValues& values) {
  const auto length = static_cast<uint32_t>(scan::boundedLength(templ, EXPANSION_MAX));
  if (copiedWhole(templ, length, out)) return length;
  uint32_t written = 0;
  if (expandInOnePass(templ, length, out, values, written)) return written;
  GapText text(templ, length, out);
  const unsigned present = expandUntimedInto(text, values.savedDesc);
  for (unsigned tag = FIRST_NUMBER_TAG; tag <= LAST_NUMBER_TAG; ++tag) {
    if ((present & (1u << tag)) == 0) continue;
    char digits[10];
    const uint32_t count = tagNumber(TAG_LIST[tag], values.elapsed);
    text.replaceAll(tagText(tag), {digits, writeDecimal(count, digits)}, true);
  }
  // The name's pass is the last, so what it brings in stays as text.
  if ((present & (1u << FURRE)) && values.furre != nullptr) {
    text.replaceAll(tagText(FURRE), values.furre, false);
  }
  return text.close();
}

uint32_t expandUntimed(const char* templ, char* out, const char* savedDesc) {
  const auto length = static_cast<uint32_t>(scan::boundedLength(templ, EXPANSION_MAX));
  if (copiedWhole(templ, length, out)) return length;
  GapText text(templ, length, out);
  expandUntimedInto(text, savedDesc);
  return text.close();
}
