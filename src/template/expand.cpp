#include "template/expand.h"

#include <cstring>
#include <string_view>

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

// In the order of their passes.
constexpr std::string_view TAGS[] = {"<spam>", "<desc>", "<sec>",  "<min>",
                                     "<hour>", "<secs>", "<mins>", "<furre>"};
enum Tag : unsigned { SPAM, DESC, SEC, MIN, HOUR, SECS, MINS, FURRE };

// Tags are short and most candidates fail on their first letters: a plain loop beats a call.
bool startsWith(const char* at, std::string_view tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    if (at[i] != tag[i]) return false;
  }
  return true;
}

// Which tags occur in the text, one bit each, found in one scan.
unsigned tagsIn(const char* text, size_t length) {
  unsigned found = 0;
  const char* end = text + length;
  auto is = [&end](const char* at, Tag tag) {
    const std::string_view t = TAGS[tag];
    return static_cast<size_t>(end - at) >= t.size() && startsWith(at, t);
  };
  for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '<', end - at)));
       ++at) {
    if (end - at < 5) break;  // the shortest tag
    switch (at[1]) {
      case 's':
        found |= (is(at, SPAM) << SPAM) | (is(at, SEC) << SEC) | (is(at, SECS) << SECS);
        break;
      case 'm':
        found |= (is(at, MIN) << MIN) | (is(at, MINS) << MINS);
        break;
      case 'd':
        found |= is(at, DESC) << DESC;
        break;
      case 'h':
        found |= is(at, HOUR) << HOUR;
        break;
      case 'f':
        found |= is(at, FURRE) << FURRE;
        break;
      default:
        break;
    }
  }
  return found;
}

// Fills `count` bytes at `out` with `piece` over and over, doubling what is already written.
void repeat(char* out, std::string_view piece, size_t count) {
  if (count == 0 || piece.empty()) return;
  size_t done = piece.size() < count ? piece.size() : count;
  std::memcpy(out, piece.data(), done);
  while (done < count) {
    const size_t more = done < count - done ? done : count - done;
    std::memcpy(out + done, out, more);
    done += more;
  }
}

// The working text as a gap buffer: chars_[0, front_) then chars_[back_, END), NUL-terminated at
// END. Replacements are made at the gap, so each moves only the bytes between two occurrences and
// the value itself, never the whole rest of the text; the gap never closes because the text never
// passes EXPANSION_MAX.
class GapText {
 public:
  explicit GapText(const char* templ) {
    const void* nul = std::memchr(templ, '\0', EXPANSION_MAX);
    const uint32_t length =
        nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - templ) : EXPANSION_MAX;
    back_ = END - length;
    std::memcpy(chars_ + back_, templ, length);
    chars_[END] = '\0';
  }

  uint32_t length() const { return front_ + (END - back_); }
  unsigned tags() {
    moveGapTo(0);  // so that no tag straddles the gap
    return tagsIn(chars_ + back_, END - back_);
  }

  // Every occurrence of `tag`, leftmost first, as long as the limit allows, with the results that
  // searching from the start of the text after each replacement would give. Returns whether
  // anything was replaced.
  //
  // A search resumes where the last replacement can first have formed a new occurrence: the
  // tag's length less one before the inserted value, which is itself searched, so that a value
  // holding its own tag feeds the pass. An `inert` value (a number, the banner) can be part of no
  // occurrence, so there the search resumes after it. A value equal to its tag ends the pass at
  // once: replacing it would find the same occurrence for ever.
  bool replaceAll(std::string_view tag, std::string_view value, bool inert) {
    if (value == tag) return false;
    moveGapTo(0);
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
      // can be written at once.
      if (offset >= 0 && offset + t <= v && (offset == 0 || (run - 1) * offset + 1 >= t)) {
        feedSelf(at, value, static_cast<uint32_t>(offset), t);
        return true;
      }
      moveGapTo(at);
      back_ += t;
      std::memcpy(chars_ + front_, value.data(), v);
      inserted = at;
      front_ += v;
      replaced = true;
      from = inert ? front_ : (at + 1 >= t ? at + 1 - t : 0);
    }
  }

  uint32_t copyTo(char* out) const {
    std::memcpy(out, chars_, front_);
    std::memcpy(out + front_, chars_ + back_, END - back_);
    out[length()] = '\0';
    return length();
  }

 private:
  static constexpr uint32_t END = EXPANSION_MAX + 1;

  // The first occurrence of `tag` behind the gap; every tag begins with '<'.
  const char* find(std::string_view tag) const {
    const char* at = chars_ + back_;
    const char* last = chars_ + END - tag.size();  // the last place an occurrence can start
    while (at <= last) {
      if (*at != '<') at = static_cast<const char*>(std::memchr(at, '<', last - at + 1));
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
    std::memmove(chars_ + back_ - tailBytes, chars_ + back_, t);
    repeat(chars_ + back_ - tailBytes + t, tail, tailBytes);
    back_ -= tailBytes;
  }

  // Puts the gap at text position `at`, moving only the bytes between the old and new places.
  void moveGapTo(uint32_t at) {
    if (at < front_) {
      const uint32_t count = front_ - at;
      std::memmove(chars_ + back_ - count, chars_ + at, count);
      front_ = at;
      back_ -= count;
    } else if (at > front_) {
      const uint32_t count = at - front_ <= END - back_ ? at - front_ : END - back_;
      std::memmove(chars_ + front_, chars_ + back_, count);
      front_ += count;
      back_ += count;
    }
  }

  char chars_[END + 1];
  uint32_t front_ = 0;
  uint32_t back_ = END;
};

}  // namespace

uint32_t expandTemplate(const char* templ, char* out, const ExpansionValues& values) {
  const uint32_t elapsed = values.elapsed;
  GapText text(templ);
  // A full text ends every pass before it replaces anything.
  if (text.length() >= EXPANSION_MAX) return text.copyTo(out);

  char numbers[5][10];
  const uint32_t counts[5] = {elapsed % 60, (elapsed / 60) % 60, elapsed / 3600, elapsed,
                              elapsed / 60};
  std::string_view number[5];
  for (int i = 0; i < 5; ++i) number[i] = {numbers[i], writeDecimal(counts[i], numbers[i])};

  // Only the saved description can bring in tags that the template did not hold: the numbers are
  // digits and the banner is bracketed, so neither can be part of any tag. The name's pass is the
  // last, so what it brings in stays as text.
  unsigned present = text.tags();
  if (present & (1u << SPAM)) text.replaceAll(TAGS[SPAM], bannerText, true);
  if ((present & (1u << DESC)) && values.savedDesc != nullptr &&
      text.replaceAll(TAGS[DESC], values.savedDesc, false)) {
    present = text.tags();
  }
  for (unsigned tag = SEC; tag <= MINS; ++tag) {
    if (present & (1u << tag)) text.replaceAll(TAGS[tag], number[tag - SEC], true);
  }
  if ((present & (1u << FURRE)) && values.furre != nullptr) {
    text.replaceAll(TAGS[FURRE], values.furre, false);
  }
  return text.copyTo(out);
}
