#include "template/shape.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "template/expand.h"

namespace {

constexpr std::string_view DESC_TAG = "<desc>";
constexpr std::string_view SPAM_TAG = "<spam>";
constexpr std::string_view TIME_TAGS[] = {"<hour>", "<min>", "<mins>", "<sec>", "<secs>"};
constexpr std::string_view BANNER = bannerText;
constexpr size_t NUMBER_DIGITS = 10;  // the most digits a 32-bit count is written with

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A part of a text, the caller having checked the bounds (substr would bring in the library's
// throwing path).
std::string_view slice(std::string_view text, size_t from, size_t count) {
  return {text.data() + from, count};
}

// One piece of a template: a character standing for itself, the banner, or a number.
enum class Piece { Char, Banner, Number };
struct Token {
  Piece piece;
  char c;       // for Char
  size_t size;  // template characters it takes
};

// A part of a template read a token at a time, from its start forwards or from its end backwards.
// No tag holds '<' or '>' inside, so occurrences never overlap and both directions cut the same
// tokens.
class Pattern {
 public:
  Pattern(std::string_view text, bool backward) : text_(text), backward_(backward) {}
  bool empty() const { return done_ == text_.size(); }
  Token peek() const {
    const std::string_view rest = backward_ ? slice(text_, 0, text_.size() - done_)
                                            : slice(text_, done_, text_.size() - done_);
    const char edge = backward_ ? rest.back() : rest.front();
    if (edge == (backward_ ? '>' : '<')) {
      auto at = [&](std::string_view tag) {
        return backward_ ? rest.ends_with(tag) : rest.starts_with(tag);
      };
      if (at(SPAM_TAG)) return {Piece::Banner, 0, SPAM_TAG.size()};
      for (std::string_view tag : TIME_TAGS) {
        if (at(tag)) return {Piece::Number, 0, tag.size()};
      }
    }
    return {Piece::Char, edge, 1};
  }
  void take(const Token& token) { done_ += token.size; }

 private:
  std::string_view text_;
  bool backward_;
  size_t done_ = 0;
};

// The text seen from one of its ends.
class Reader {
 public:
  Reader(std::string_view text, bool backward) : text_(text), backward_(backward) {}
  size_t size() const { return text_.size(); }
  bool backward() const { return backward_; }
  char at(size_t i) const { return backward_ ? text_[text_.size() - 1 - i] : text_[i]; }
  bool holds(size_t from, std::string_view piece) const {
    if (text_.size() - from < piece.size()) return false;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (at(from + i) != (backward_ ? piece[piece.size() - 1 - i] : piece[i])) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  bool backward_;
};

// Counts of digits from 0 up to what a run of numbers and digits in a template of EXPANSION_MAX
// characters can stand for: ten digits for a five-character tag.
constexpr size_t COUNT_MAX = 2 * EXPANSION_MAX;
class Counts {
 public:
  Counts() { reset(0); }
  Counts(const Counts&) = delete;
  Counts& operator=(const Counts&) = delete;
  // Only the count 0, out of 0 to `most`.
  void reset(size_t most) {
    words_ = most / 64 + 1;
    most_ = most;
    for (size_t i = 0; i < words_; ++i) bits_[i] = 0;
    bits_[0] = 1;
  }
  bool has(size_t n) const { return n <= most_ && ((bits_[n / 64] >> (n % 64)) & 1) != 0; }
  bool any() const {
    for (size_t i = 0; i < words_; ++i) {
      if (bits_[i] != 0) return true;
    }
    return false;
  }
  // Every count n + 1 to n + 10: a number written after what is already counted.
  void addNumber() {
    for (size_t i = words_; i-- > 0;) {
      uint64_t word = 0;
      for (unsigned shift = 1; shift <= NUMBER_DIGITS; ++shift) {
        word |= bits_[i] << shift;
        if (i > 0) word |= bits_[i - 1] >> (64 - shift);
      }
      bits_[i] = word;
    }
    trim();
  }
  // Every count n + 1 where the digit after the first n is `digit`.
  void addDigit(char digit, const Reader& text, size_t from) {
    for (size_t i = words_; i-- > 0;) {
      uint64_t here = 0;
      for (uint64_t word = bits_[i]; word != 0; word &= word - 1) {
        const size_t n = i * 64 + static_cast<size_t>(std::countr_zero(word));
        if (n >= most_ || text.at(from + n) != digit) continue;
        // The word above is already done, so a count that moves into it is simply added there.
        if ((n + 1) % 64 == 0) {
          bits_[i + 1] |= 1;
        } else {
          here |= uint64_t{1} << ((n + 1) % 64);
        }
      }
      bits_[i] = here;
    }
  }
  // The largest count that is at most `limit`, or none.
  bool highestAtMost(size_t limit, size_t& out) const {
    for (size_t n = limit < most_ ? limit : most_;; --n) {
      if (has(n)) {
        out = n;
        return true;
      }
      if (n == 0) return false;
    }
  }

 private:
  void trim() {
    const size_t top = most_ % 64;
    if (top != 63) bits_[words_ - 1] &= (uint64_t{1} << (top + 1)) - 1;
  }

  uint64_t bits_[COUNT_MAX / 64 + 1];
  size_t words_;
  size_t most_;
};

// Where a part of a template, matched from one end of the text, can end: after `fixed`
// characters, plus one of `tail` when the part ends, towards "<desc>", in numbers or digits that
// the text's own digits may continue.
struct Reach {
  size_t fixed = 0;
  Counts tail;
};

bool isDigitToken(const Token& token) {
  return token.piece == Piece::Number || (token.piece == Piece::Char && isDigit(token.c));
}

// `open`: the part ends towards "<desc>"; otherwise the text must end with it.
bool matchPart(std::string_view part, const Reader& text, bool open, Reach& out) {
  Pattern pattern(part, text.backward());
  size_t pos = 0;
  while (!pattern.empty()) {
    const Token token = pattern.peek();
    if (token.piece == Piece::Banner) {
      if (!text.holds(pos, BANNER)) return false;
      pos += BANNER.size();
      pattern.take(token);
      continue;
    }
    if (!isDigitToken(token)) {
      if (pos >= text.size() || text.at(pos) != token.c) return false;
      ++pos;
      pattern.take(token);
      continue;
    }
    // Numbers and digits side by side take the text's whole run of digits between them, unless
    // the run goes on into the player's text.
    Pattern probe = pattern;
    size_t most = 0;
    for (Token t = token; isDigitToken(t); t = probe.peek()) {
      most += t.piece == Piece::Number ? NUMBER_DIGITS : 1;
      probe.take(t);
      if (probe.empty()) break;
    }
    const bool towardsDesc = open && probe.empty();
    size_t run = 0;
    while (run <= most && pos + run < text.size() && isDigit(text.at(pos + run))) ++run;
    if (run > most) {
      if (!towardsDesc) return false;
      run = most;
    }
    Counts& counts = out.tail;
    counts.reset(run);
    while (!pattern.empty() && isDigitToken(pattern.peek())) {
      const Token t = pattern.peek();
      if (t.piece == Piece::Number) {
        counts.addNumber();
      } else {
        counts.addDigit(t.c, text, pos);
      }
      pattern.take(t);
    }
    if (towardsDesc) {
      out.fixed = pos;
      return counts.any();
    }
    if (!counts.has(run)) return false;
    pos += run;
  }
  if (!open && pos != text.size()) return false;
  out.fixed = pos;
  out.tail.reset(0);
  return true;
}

// A template cut at its "<desc>" into the parts matched at the text's two ends: analysed once per
// report, matched once per layer.
struct Split {
  AwayShape shape = AwayShape::Other;  // Whole: no "<desc>"; Wrapped: one; Other: no usable shape
  std::string_view before;             // all of the template for Whole
  std::string_view after;
};

Split split(std::string_view templ) {
  if (templ.size() > EXPANSION_MAX) templ = slice(templ, 0, EXPANSION_MAX);
  const size_t first = templ.find(DESC_TAG);
  if (first == std::string_view::npos) return {AwayShape::Whole, templ, {}};
  const size_t afterAt = first + DESC_TAG.size();
  if (templ.find(DESC_TAG, afterAt) != std::string_view::npos) return {};
  if (templ.size() == DESC_TAG.size()) return {};
  return {AwayShape::Wrapped, slice(templ, 0, first),
          slice(templ, afterAt, templ.size() - afterAt)};
}

ShapeMatch match(std::string_view text, const Split& shape) {
  if (shape.shape == AwayShape::Other) return {};
  if (shape.shape == AwayShape::Whole) {
    Reach whole;
    if (matchPart(shape.before, Reader(text, false), false, whole)) return {AwayShape::Whole, {}};
    return {};
  }
  Reach head, tail;
  // The end first: away texts differ from the player's own mostly there.
  if (!matchPart(shape.after, Reader(text, true), true, tail) ||
      !matchPart(shape.before, Reader(text, false), true, head)) {
    return {};
  }
  // The two ends may compete for digits next to the player's text: the head takes the most it can
  // while leaving the tail its least.
  const size_t n = text.size();
  size_t tailLeast = 0;
  while (!tail.tail.has(tailLeast)) ++tailLeast;
  if (head.fixed + tail.fixed + tailLeast > n) return {};
  size_t headExtra = 0, tailExtra = 0;
  if (!head.tail.highestAtMost(n - tail.fixed - tailLeast - head.fixed, headExtra)) return {};
  const size_t headLength = head.fixed + headExtra;
  tail.tail.highestAtMost(n - headLength - tail.fixed, tailExtra);
  const size_t tailLength = tail.fixed + tailExtra;
  return {AwayShape::Wrapped, slice(text, headLength, n - headLength - tailLength)};
}

constexpr size_t TEMPLATES_MAX = 4;

}  // namespace

ShapeMatch matchAwayShape(std::string_view text, std::string_view templ) {
  return match(text, split(templ));
}

OwnPart ownPart(std::string_view text, std::span<const std::string_view> templates) {
  // Each usable template once: the settings' and the working copies are mostly equal.
  Split shapes[TEMPLATES_MAX];
  size_t count = 0;
  for (size_t i = 0; i < templates.size() && i < TEMPLATES_MAX; ++i) {
    bool seen = templates[i].empty();
    for (size_t j = 0; j < i && !seen; ++j) seen = templates[j] == templates[i];
    if (seen) continue;
    shapes[count] = split(templates[i]);
    if (shapes[count].shape != AwayShape::Other) ++count;
  }
  OwnPart own{true, false, text};
  for (bool peeling = true; peeling;) {
    peeling = false;
    for (size_t i = 0; i < count; ++i) {
      const ShapeMatch found = match(own.text, shapes[i]);
      if (found.shape == AwayShape::Whole) return {false, true, {}};
      if (found.shape == AwayShape::Wrapped) {
        own.text = found.desc;
        own.peeled = true;
        peeling = true;
        break;
      }
    }
  }
  // What an expansion leaves of "<desc>" when it had no description to put there.
  if (own.peeled && own.text == DESC_TAG) return {false, true, {}};
  return own;
}
