#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "common/heap_string.h"
#include "common/line_writer.h"
#include "common/scan.h"

namespace {

// Every CR and LF of outside text becomes a blank wherever it stands (first, last, in runs, far
// apart in a long text), the module's own bytes stay as written, and a cut keeps what must follow.
TEST(LineWriter, OutsideTextHasItsLineBreaksBlanked) {
  const std::string longText = std::string(700, 'a') + "\n" + std::string(900, 'b') + "\r";
  struct Case {
    std::string text;
    size_t keep;
    std::string expected;
  } cases[] = {
      {"plain", 1, "plain"},
      {"\nfirst", 1, " first"},
      {"last\r", 1, "last "},
      {"\r\n\r\n", 1, "    "},
      {"a\nb\rc\n\nd", 1, "a b c  d"},
      {longText, 1, std::string(700, 'a') + " " + std::string(900, 'b') + " "},
      {std::string(30, 'x') + "\n", 8,
       std::string(22, 'x')},  // 31 bytes of room: cut, break dropped
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32 + 2048];
    const size_t size = c.keep == 8 ? 32 : sizeof buffer;
    LineWriter line(buffer, size);
    line.appendRaw("\n");
    line.appendText(c.text, c.keep);
    line.appendRaw("\r\n");
    EXPECT_EQ(std::string(line.data(), line.length()), "\n" + c.expected + "\r\n");
    EXPECT_EQ(line.data()[line.length()], '\0');
  }
}

// A text that its maker wrote where it goes, into a buffer longer than the line, comes out as
// the same text copied in would: cut to the line's room, its line breaks blanked when it is from
// outside, the line's own end after it.
TEST(LineWriter, TextWrittenInPlaceIsCutAndCleanedAsACopyWouldBe) {
  const std::string text = "a\nb\rcdefghijklmnopqrstuvwxyz";
  for (const bool clean : {true, false}) {
    SCOPED_TRACE(clean);
    char buffer[64];
    LineWriter line(buffer, 16);  // 15 bytes and the NUL
    line.appendRaw("<>");
    char* const at = buffer + line.length();
    std::memcpy(at, text.data(), text.size());
    if (clean) {
      line.appendText({at, text.size()}, 1);
    } else {
      line.appendBreakFreeText({at, text.size()}, 1);
    }
    line.appendRaw("\n");
    EXPECT_EQ(std::string(line.data(), line.length()),
              clean ? "<>a b cdefghij\n" : "<>a\nb\rcdefghij\n");
    EXPECT_EQ(line.data()[line.length()], '\0');
  }
}

// A line that nothing was written to reads as empty, whatever the buffer held before.
TEST(LineWriter, NothingWrittenIsAnEmptyLine) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  const LineWriter line(buffer, sizeof buffer);
  EXPECT_STREQ(line.data(), "");
  EXPECT_EQ(line.length(), 0u);
}

TEST(HeapString, ConcatJoinsBothParts) {
  struct Case {
    const char* head;
    const char* tail;
  } cases[] = {{"C:\\dir\\", "settings.ini"}, {"", "tail"}, {"head", ""}, {"", ""}};
  for (const Case& c : cases) {
    const HeapString joined = HeapString::concat(c.head, c.tail);
    ASSERT_TRUE(joined.present());
    EXPECT_EQ(joined.view(), std::string(c.head) + c.tail);
  }
}

// Each way of scanning finds exactly what a byte-by-byte look finds: the target at every place
// of a text at every alignment, with near misses (bytes one off, high bytes) around it, and the
// limit or the range end when it is not there.
struct Scans {
  const char* name;
  const char* (*findEither)(const char*, const char*, char, char);
  const char* (*stopOrEnd)(const char*, char, size_t);
  bool (*sameBytes)(const char*, const char*, size_t);
  const char* (*find)(const char*, const char*, char);
};

// Matching bytes are found exactly, whatever stands beside them (a borrow from a match must not
// flag the byte above it), and replaced wherever they stand, past whole words and in the tail.
TEST(Scan, EqualBytesAreFoundAndReplacedExactly) {
  for (const char c : {'\0', '|', ' ', '\x01', '\x7F', '\x80', '\xFF'}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        uint64_t word = 0, expected = 0;
        for (int i = 0; i < 8; ++i) {
          const auto byte = static_cast<uint8_t>(i % 2 == 0 ? a : b);
          word |= uint64_t{byte} << (8 * i);
          if (byte == static_cast<uint8_t>(c)) expected |= uint64_t{0x80} << (8 * i);
        }
        ASSERT_EQ(scan::bytesEqualTo(word, c), expected) << int(c) << " " << a << " " << b;
        ASSERT_EQ(scan::bytesEqualTo(static_cast<uint32_t>(word), c),
                  static_cast<uint32_t>(expected));
      }
    }
  }
  for (size_t length = 0; length < 40; ++length) {
    for (size_t shift = 0; shift < 8; ++shift) {
      char area[64];
      std::string text, expected;
      for (size_t i = 0; i < length; ++i) {
        const char c = "| a|\x7C\xFC}"[(i * 7 + shift) % 7];
        text.push_back(c);
        expected.push_back(c == '|' ? ' ' : c);
      }
      std::memcpy(area + shift, text.data(), length);
      scan::replaceEvery(area + shift, length, '|', ' ');
      ASSERT_EQ(std::string(area + shift, length), expected) << length << " " << shift;
    }
  }
}

TEST(Scan, EveryWayAgreesWithAByteByByteLook) {
  auto same = [](const char* a, const char* b, size_t count) {
    return scan::same({a, count}, {b, count});
  };
  std::vector<Scans> ways = {{"chosen", scan::findEither, scan::stopOrEnd, same, scan::find},
                             {"words", scan::words::findEither, scan::words::stopOrEnd,
                              scan::words::sameBytes, scan::words::find}};
#if DOZLET_SCAN_SSE2
  if (scan::haveSse2()) {
    ways.push_back({"sse2", scan::sse2::findEither, scan::sse2::stopOrEnd, scan::sse2::sameBytes,
                    scan::sse2::find});
  }
#endif
  // Past two steps of the widest loop, so that a find in a later step is looked at too.
  for (const Scans& way : ways) {
    for (size_t shift = 0; shift < 16; ++shift) {
      for (size_t length = 0; length < 140; ++length) {
        for (size_t place = 0; place <= length; ++place) {
          alignas(64) char area[160];
          std::memset(area, 0, sizeof area);
          char* text = area + shift;
          for (size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char>(i % 3 == 0 ? 0x0B : (i % 3 == 1 ? 0x8C : 0x7D));
          }
          if (place < length) text[place] = '|';
          SCOPED_TRACE(testing::Message()
                       << way.name << " " << shift << " " << length << " " << place);
          auto at = [text](const char* found) { return static_cast<size_t>(found - text); };
          ASSERT_EQ(at(way.stopOrEnd(text, '|', SIZE_MAX)), place);
          ASSERT_EQ(at(way.stopOrEnd(text, '|', place / 2)), place / 2);
          ASSERT_EQ(at(way.stopOrEnd(text, '\0', SIZE_MAX)), length);
          if (place < length) text[place] = (place % 2 == 0) ? '\n' : '\r';
          ASSERT_EQ(at(way.findEither(text, text + length, '\n', '\r')), place);
          ASSERT_EQ(at(way.findEither(text, text + place / 2, '\n', '\r')), place / 2);
          ASSERT_EQ(at(way.find(text, text + length, text[place])), place);
          ASSERT_EQ(at(way.find(text, text + place / 2, '\n')), place / 2);
          // The same text elsewhere, differing from it only at `place` (when it is inside).
          alignas(16) char copy[160];
          char* const other = copy + (shift * 7) % 16;
          std::memcpy(other, text, length);
          ASSERT_TRUE(way.sameBytes(text, other, length));
          if (place < length) {
            other[place] ^= (place % 2 == 0) ? 0x01 : 0x80;
            ASSERT_FALSE(way.sameBytes(text, other, length));
            ASSERT_TRUE(way.sameBytes(text, other, place));
          }
        }
      }
    }
  }
  EXPECT_EQ(scan::boundedLength("four", 100), 4u);
  EXPECT_EQ(scan::boundedLength("four", 3), 3u);
}

// The word step's test for a zero byte is exact both ways: with a false alarm every word would
// be looked at byte by byte.
TEST(Scan, AWordHasAZeroByteExactlyWhenOneOfItsBytesIsZero) {
  using scan::words::Word;
  for (const uint8_t ground : {0x01, 0x7F, 0x80, 0xFF}) {
    for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF}) {
      for (size_t place = 0; place < sizeof(Word); ++place) {
        uint8_t bytes[sizeof(Word)];
        std::memset(bytes, ground, sizeof bytes);
        bytes[place] = value;
        Word word;
        std::memcpy(&word, bytes, sizeof word);
        SCOPED_TRACE(testing::Message() << int(ground) << " " << int(value) << " " << place);
        EXPECT_EQ(scan::words::zeroByteIn(word) != 0, value == 0);
      }
    }
  }
}

// A text that ends at the last byte before an unreadable page: the scans that read whole blocks
// past the NUL must keep to the page that holds it, from every starting alignment.
TEST(Scan, ReadsNoFurtherThanThePageThatHoldsTheEnd) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* const pages =
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char* const edge = static_cast<char*>(pages) + page;
  ASSERT_EQ(mprotect(edge, page, PROT_NONE), 0);
  std::vector<Scans> ways = {{"words", scan::words::findEither, scan::words::stopOrEnd,
                              scan::words::sameBytes, scan::words::find}};
#if DOZLET_SCAN_SSE2
  if (scan::haveSse2()) {
    ways.push_back({"sse2", scan::sse2::findEither, scan::sse2::stopOrEnd, scan::sse2::sameBytes,
                    scan::sse2::find});
  }
#endif
  for (const Scans& way : ways) {
    for (size_t length = 0; length < 200; ++length) {
      char* const text = edge - 1 - length;
      std::memset(text, 'a', length);
      text[length] = '\0';
      SCOPED_TRACE(testing::Message() << way.name << " " << length);
      EXPECT_EQ(way.stopOrEnd(text, '|', SIZE_MAX), text + length);
    }
  }
  munmap(pages, 2 * page);
}

}  // namespace
