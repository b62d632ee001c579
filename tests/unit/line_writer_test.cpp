#include <gtest/gtest.h>

#include <string>

#include "common/line_writer.h"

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

}  // namespace
