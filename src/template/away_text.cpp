#include "template/away_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/line_writer.h"
#include "template/expand.h"
#include "template/tags.h"

namespace {

// The tags that become numbers: an away text holding one is matched by any run of digits there.
struct TimeTags {
  std::string_view tags[NUMBER_TAG_COUNT];
};
constexpr TimeTags TIME_TAGS = [] {
  TimeTags list{};
  for (unsigned i = 0; i < NUMBER_TAG_COUNT; ++i)
    list.tags[i] = TAG_LIST[FIRST_NUMBER_TAG + i].text;
  return list;
}();
constexpr size_t NUMBER_DIGITS = 10;  // the most digits a 32-bit count is written with
// The most a number lengthens the text over its tag.
constexpr size_t NUMBER_GROWTH =
    NUMBER_DIGITS > SHORTEST_NUMBER_TAG ? NUMBER_DIGITS - SHORTEST_NUMBER_TAG : 0;
constexpr size_t WORDS = (EXPANSION_MAX + 1 + 63) / 64;

// A part of a text, the caller having checked the bounds (substr would bring in the library's
// throwing path).
std::string_view slice(std::string_view text, size_t from, size_t count) {
  return {text.data() + from, count};
}

// A set of places in the reported text, 0 to its length, with the span of words that can hold
// any (every word outside it is empty): the places after a piece are a few near one another, and
// each step touches only the words around them, not the whole text's.
class Places {
 public:
  explicit Places(size_t length) : words_(length / 64 + 1), first_(words_) {
    std::memset(bits_, 0, words_ * sizeof bits_[0]);
  }
  Places(const Places& other) : words_(other.words_), first_(other.first_), end_(other.end_) {
    std::memcpy(bits_, other.bits_, words_ * sizeof bits_[0]);
  }
  // Between sets of one text, so of as many words.
  Places& operator=(const Places& other) {
    clear();
    first_ = other.first_;
    end_ = other.end_;
    for (size_t i = first_; i < end_; ++i) bits_[i] = other.bits_[i];
    return *this;
  }
  void clear() {
    for (size_t i = first_; i < end_; ++i) bits_[i] = 0;
    first_ = words_;
    end_ = 0;
  }
  // Places `bits` of the 64 in word `word`.
  void addWord(size_t word, uint64_t bits) {
    if (bits == 0) return;
    bits_[word] |= bits;
    widen(word, word + 1);
  }
  void add(size_t at) {
    const size_t word = at / 64;
    bits_[word] |= uint64_t{1} << (at % 64);
    widen(word, word + 1);
  }
  bool has(size_t at) const { return ((bits_[at / 64] >> (at % 64)) & 1) != 0; }
  bool empty() const {
    uint64_t any = 0;
    for (size_t i = first_; i < end_; ++i) any |= bits_[i];
    return any == 0;
  }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (size_t i = first_; i < end_; ++i) {
      for (uint64_t word = bits_[i]; word != 0; word &= word - 1) {
        visit(i * 64 + static_cast<size_t>(std::countr_zero(word)));
      }
    }
  }
  // Every place one on from a place of this set that is also in `through`, into `out`, which is
  // cleared first. The text's last place is its length, so nothing moves out of the words in use.
  void stepThrough(const Places& through, Places& out) const {
    out.clear();
    if (first_ >= end_) return;
    const size_t end = end_ < words_ ? end_ + 1 : words_;  // the carry out of the last word
    uint64_t carry = 0;
    for (size_t i = first_; i < end; ++i) {
      const uint64_t word = bits_[i] & through.bits_[i];
      out.bits_[i] = (word << 1) | carry;
      carry = word >> 63;
    }
    out.widen(first_, end);
  }
  void join(const Places& other) {
    for (size_t i = other.first_; i < other.end_; ++i) bits_[i] |= other.bits_[i];
    widen(other.first_, other.end_);
  }

 private:
  void widen(size_t first, size_t end) {
    if (first >= end) return;
    if (first < first_) first_ = first;
    if (end > end_) end_ = end;
  }

  size_t words_;
  size_t first_;  // the span of words that may hold places: [first_, end_)
  size_t end_ = 0;
  uint64_t bits_[WORDS];
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Which of the 64 bytes at `at` are digits, one bit each, found eight bytes a step: the reported
// text can be 2 KB, and is read once for each away text it is tested against.
uint64_t digitsOf64(const char* at) {
  constexpr uint64_t ONES = ~uint64_t{0} / 0xFF, LOWS = ONES * 0x7F, HIGHS = ONES * 0x80;
  uint64_t bits = 0;
  for (size_t k = 0; k < 8; ++k) {
    uint64_t word;
    std::memcpy(&word, at + 8 * k, 8);
    const uint64_t low = word & LOWS;
    const uint64_t atLeast0 = low + ONES * (0x80 - '0'), past9 = low + ONES * (0x80 - '9' - 1);
    uint64_t digits = (atLeast0 & ~past9 & ~word & HIGHS) >> 7;  // a 1 in each digit's byte
    digits |= digits >> 7;                                       // gathered into the low byte
    digits |= digits >> 14;
    digits |= digits >> 28;
    bits |= (digits & 0xFF) << (8 * k);
  }
  return bits;
}

// Reads the away text's pieces in order against the reported text, keeping every place in it
// that the pieces read so far can end at: numbers of a free number of digits side by side make
// several.
class Matcher {
 public:
  Matcher(std::string_view text, bool mayBeCut)
      : text_(text), mayBeCut_(mayBeCut), digits_(text.size()), at_(text.size()) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; text.size() - i >= 64; i += 64) digits_.addWord(i / 64, digitsOf64(text.data() + i));
    }
    for (; i < text.size(); ++i) {
      if (isDigit(text[i])) digits_.add(i);
    }
    at_.add(0);
  }

  // True once the text is known to be the away text, or known not to be.
  bool settled() const { return cut_ || at_.empty(); }

  void literal(std::string_view piece) {
    Places next(text_.size());
    literalInto(piece, next);
    at_ = next;
    noteCut();
  }

  void number(std::string_view tag, bool mayStayWritten) {
    Places next(text_.size()), step = at_, moved(text_.size());
    for (size_t digits = 0; digits < NUMBER_DIGITS; ++digits) {
      step.stepThrough(digits_, moved);
      if (moved.empty()) break;
      next.join(moved);
      step = moved;
    }
    if (mayStayWritten) literalInto(tag, next);
    at_ = next;
    noteCut();
  }

  bool matched() const { return cut_ || at_.has(text_.size()); }

 private:
  void literalInto(std::string_view piece, Places& next) {
    at_.forEach([&](size_t at) {
      const size_t left = text_.size() - at;
      if (left >= piece.size()) {
        if (std::memcmp(text_.data() + at, piece.data(), piece.size()) == 0) {
          next.add(at + piece.size());
        }
      } else if (mayBeCut_ && std::memcmp(text_.data() + at, piece.data(), left) == 0) {
        cut_ = true;  // the line ended inside this piece
      }
    });
  }
  // All of a cut text read: whatever the away text held further was cut off.
  void noteCut() {
    if (mayBeCut_ && at_.has(text_.size())) cut_ = true;
  }

  std::string_view text_;
  bool mayBeCut_;
  Places digits_;
  Places at_;
  bool cut_ = false;
};

// The time tag that starts at `at`, if any.
const std::string_view* timeTagAt(std::string_view text, size_t at) {
  for (const std::string_view& tag : TIME_TAGS.tags) {
    if (text.size() - at >= tag.size() &&
        std::memcmp(text.data() + at, tag.data(), tag.size()) == 0)
      return &tag;
  }
  return nullptr;
}

size_t timeTagsIn(std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (timeTagAt(text, at) != nullptr) ++count;
  }
  return count;
}

}  // namespace

bool isAwayText(std::string_view text, const char* templ, const char* desc, size_t carried) {
  if (text.size() > carried) return false;
  // Everything but the numbers is fixed by the template and the description.
  char untimed[EXPANSION_MAX + 1];
  const uint32_t length = expandUntimed(templ, untimed, desc);
  blankLineBreaks(untimed, length);  // as the line sent them
  const std::string_view away(untimed, length);
  // A time pass stops at the limit, leaving its tag, only where numbers can take the text there.
  const bool tagsMayStay = length + NUMBER_GROWTH * timeTagsIn(away) > EXPANSION_MAX;
  Matcher matcher(text, text.size() == carried);
  size_t from = 0;
  for (size_t at = away.find('<'); at != std::string_view::npos && !matcher.settled();
       at = away.find('<', at + 1)) {
    const std::string_view* tag = timeTagAt(away, at);
    if (tag == nullptr) continue;
    matcher.literal(slice(away, from, at - from));
    if (matcher.settled()) break;
    matcher.number(*tag, tagsMayStay);
    from = at + tag->size();
    at = from - 1;
  }
  if (!matcher.settled()) matcher.literal(slice(away, from, away.size() - from));
  return matcher.matched();
}

bool tellsWhose(std::string_view templ, std::string_view desc) {
  return !desc.empty() && templ.find("<desc>") != std::string_view::npos;
}
