// The session player and its text forms: what the golden transcripts and the examples rely on.
// Played against the real module, so a failing row here may also point at the module; the rows
// that count failures use only the version warning, which is the module's most settled behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "proxy.h"
#include "session.h"
#include "text.h"

namespace {

// Test names from the rows' own names.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  // Test names may hold letters, digits and underscores and must be unique within the suite, so a
  // row's name has to follow both rules.
  return row.param.name;
}

using standin::StandinProxy;
using ::testing::HasSubstr;

// The quote marks are part of the string, because it serves both as the operand of an expect step
// and as the text the transcript prints.
const std::string WARNING =
    "\"Dozlet requires at least version 1.30.0 of the Quillmere proxy to run properly.\"";

struct ScriptRow {
  const char* name;
  // Failure messages name the row instead of dumping its bytes.
  friend void PrintTo(const ScriptRow& row, std::ostream* out) { *out << row.name; }
  // An owning string, since many rows are built by joining with WARNING and a plain pointer into
  // that temporary would dangle.
  std::string script;
  // Counts failed expects and steps that could not run alike, so it can exceed expectations minus
  // held.
  int failures;
  int expectations;  // its expect steps
  int held;          // those that added no failure
};

class Script : public ::testing::TestWithParam<ScriptRow> {};

// Plays one row on its own proxy, then compares the returned tally with the row and cross-checks
// the failure count against the marks written to the transcript.
TEST_P(Script, CountsEveryFailureAndEveryExpectationAndPlaysOn) {
  StandinProxy proxy;
  std::istringstream script(GetParam().script);
  std::ostringstream transcript;
  const standin::SessionTally tally = standin::playSessionTallied(proxy, script, transcript);
  EXPECT_EQ(tally.failures, GetParam().failures) << transcript.str();
  EXPECT_EQ(tally.expectations, GetParam().expectations) << transcript.str();
  EXPECT_EQ(tally.expectationsHeld, GetParam().held) << transcript.str();
  // Each failure is in the transcript where it happened.
  size_t marks = 0;
  // The leading newline ties a mark to the start of a line. A mark on the very first line would be
  // missed, but a step's echo precedes its output.
  for (size_t at = transcript.str().find("\n!! "); at != std::string::npos;
       at = transcript.str().find("\n!! ", at + 1)) {
    // A mismatch writes two lines, the wanted one and an indented "got" one. Both match the
    // search, so the second is skipped to keep one mark per failure. The 9 is the length of the
    // compared text including its newline.
    if (transcript.str().compare(at, 9, "\n!!   got") != 0) ++marks;
  }
  EXPECT_EQ(marks, static_cast<size_t>(GetParam().failures)) << transcript.str();
}

// Versions 1299 and 1300 sit on either side of the warning's limit. One load at 1299 raises one
// box, so of two expects for it the second fails: 1 failure, 2 expectations, 1 held. In
// expect_no_reports_and_consumes one expect holds, so only one of the 2 failures is an expect's
// and the other comes from the loads. An expect step with a broken operand still counts as an
// expectation, while a broken wait or load counts only as a failure.
INSTANTIATE_TEST_SUITE_P(
    Rows, Script,
    ::testing::Values(
        ScriptRow{"matching_box", "load version=1299\nexpect box " + WARNING + "\nexpect no box\n",
                  0, 2, 2},
        ScriptRow{"wrong_box_text", "load version=1299\nexpect box \"Warning\"\n", 1, 1, 0},
        ScriptRow{"an_expect_consumes_its_event",
                  "load version=1299\nexpect box " + WARNING + "\nexpect box " + WARNING + "\n", 1,
                  2, 1},
        ScriptRow{"expect_no_reports_and_consumes",
                  "load version=1299\nload version=1299\nexpect no box\nexpect no box\n", 2, 2, 1},
        ScriptRow{"no_box_at_1300", "load version=1300\nexpect no box\nexpect no server\n", 0, 2,
                  2},
        ScriptRow{"comments_and_blank_lines", "# a comment\n\n   # indented\nload\n", 0, 0, 0},
        ScriptRow{"unknown_step", "dance\nload\n", 1, 0, 0},
        ScriptRow{"unknown_load_key", "load colour=red\n", 1, 0, 0},
        ScriptRow{"bad_hex_settings", "load settings=hex:ABC\n", 1, 0, 0},
        ScriptRow{"bad_number", "load\nwait ten\n", 1, 0, 0},
        ScriptRow{"unterminated_quote", "load version=1299\nexpect box \"Dozlet\n", 1, 1, 0},
        ScriptRow{"failure_then_success",
                  "expect box " + WARNING + "\nload version=1299\nexpect box " + WARNING + "\n", 1,
                  2, 1},
        ScriptRow{"handled_before_a_step_without_message", "handled wait 3\n", 1, 0, 0},
        ScriptRow{"expect_handled_without_message", "load\nexpect handled\n", 1, 1, 0},
        ScriptRow{"the_server_shows_what_the_player_set",
                  "load\nconnect\nsetdesc A fox.\nexpect desc \"A fox.\"\n", 0, 1, 1},
        ScriptRow{"expect_desc_before_any", "load\nexpect desc \"A fox.\"\n", 1, 1, 0},
        ScriptRow{"expect_desc_mismatch",
                  "load\nconnect\nsetdesc A fox.\nexpect desc \"A wolf.\"\n", 1, 1, 0},
        ScriptRow{"setdesc_without_a_connection", "load\nsetdesc A fox.\n", 1, 0, 0},
        ScriptRow{"lines_without_a_connection_are_lost",
                  "load\nconnect\nsetdesc A fox.\ndisconnect\nline @afk\nexpect desc \"A fox.\"\n",
                  0, 1, 1},
        ScriptRow{"a_restart_keeps_the_server_and_the_folder",
                  "load settings=default\nconnect\nsetdesc A fox.\nline @afk Gone\nrestart\n"
                  "expect desc \"Gone\"\nexpect no box\n",
                  0, 2, 2},
        ScriptRow{"unknown_report", "report sometimes\n", 1, 0, 0}),
    rowName<ScriptRow>);

TEST(Session, TranscriptShowsStepsEventsAndElapsedTime) {
  StandinProxy proxy;
  // The clock moves only by the steps: 3599 + 2 = 3601 seconds, which is why the later stamps read
  // 01:00:01.
  std::istringstream script(
      "load version=1299 settings=hex:DC000000_00000000_00000000_00 moduleid=3\n"
      "advance 3599\nwait 2\nactivate 1\nshutdown\n");
  std::ostringstream transcript;
  EXPECT_EQ(standin::playSession(proxy, script, transcript), 0);
  // The whole transcript is compared, so the order, spacing and wording of every line are fixed
  // here; changing the format means changing this text too.
  EXPECT_EQ(transcript.str(),
            "> load version=1299 settings=hex:DC000000_00000000_00000000_00 moduleid=3\n"
            "[00:00:00] support: FillQuilInfo\n"
            "[00:00:00] support: FillQuilExports\n"
            "[00:00:00] proxy: getVersion() -> 1299\n"
            "[00:00:00] box \"Warning\" MB 0x30 " +
                WARNING +
                "\n"
                "[00:00:00] proxy: getModuleFolder() -> the module folder\n"
                "> advance 3599\n"
                "> wait 2\n"
                "> activate 1\n"
                "[01:00:01] timer set 3875 on the host window, 1000 ms\n"
                "> shutdown\n"
                "[01:00:01] timer kill 3875 on the host window\n");
}

TEST(Session, ExpectMismatchShowsBothTexts) {
  StandinProxy proxy;
  // The doubled backslash puts \x21 into the script itself, and the player decodes it to an
  // exclamation mark before comparing.
  std::istringstream script("load version=1299\nexpect box \"Dozlet\\x21\"\n");
  std::ostringstream transcript;
  EXPECT_EQ(standin::playSession(proxy, script, transcript), 1);
  EXPECT_THAT(transcript.str(),
              HasSubstr("!! expect box: wanted \"Dozlet!\"\n!!   got " + WARNING));
}

TEST(Session, SettingsFromAFileRelativeToTheScript) {
  StandinProxy proxy;
  const std::string folder = StandinProxy::programFolder();
  const std::string name = "standin-test-settings.bin";
  {
    // The inner block closes the stream, so the bytes are on disk before the session reads them.
    // Binary mode keeps them untranslated.
    std::ofstream file(folder + name, std::ios::binary);
    // The explicit length is needed because the data holds zero bytes; without it the string would
    // end after the first byte.
    file << std::string("\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13);
  }
  std::istringstream script("load settings=file:" + name + "\n");
  std::ostringstream transcript;
  standin::SessionOptions options;
  // The script names the file without a path, so it is found only through this folder. The folder
  // and name are joined directly, which relies on the folder ending in a separator.
  options.scriptFolder = folder;
  EXPECT_EQ(standin::playSession(proxy, script, transcript, options), 0) << transcript.str();
  EXPECT_EQ(proxy.readSettings(), std::string("\x05\0\0\0\0\0\0\0\0\0\0\0\0", 13));
  // Reached even when a check above fails, since EXPECT macros do not end the test.
  std::remove((folder + name).c_str());
}

struct StampRow {
  int64_t seconds;
  const char* text;
};

class Stamp : public ::testing::TestWithParam<StampRow> {};

TEST_P(Stamp, HoursMinutesSeconds) {
  EXPECT_EQ(standin::elapsedStamp(GetParam().seconds), GetParam().text);
}

// 220 seconds is 3 minutes 40. Hours do not roll over into days and grow past two digits at 100,
// and a negative time carries one sign ahead of the whole stamp.
INSTANTIATE_TEST_SUITE_P(Rows, Stamp,
                         ::testing::Values(StampRow{0, "[00:00:00]"}, StampRow{220, "[00:03:40]"},
                                           StampRow{3600 + 61, "[01:01:01]"},
                                           StampRow{100 * 3600 + 59, "[100:00:59]"},
                                           StampRow{-5, "[-00:00:05]"}));

struct EscapeRow {
  std::string bytes;
  const char* escaped;
};

class Escape : public ::testing::TestWithParam<EscapeRow> {};

// Escaping yields no surrounding quotes, while parsing requires them, so they are added in
// between. The position must end just past the closing quote, where a caller can go on reading.
TEST_P(Escape, BothWays) {
  EXPECT_EQ(standin::escapeBytes(GetParam().bytes), GetParam().escaped);
  const std::string quoted = std::string("\"") + GetParam().escaped + "\"";
  size_t pos = 0;
  std::string error;
  EXPECT_EQ(standin::parseQuoted(quoted, pos, error), GetParam().bytes) << error;
  EXPECT_EQ(pos, quoted.size());
}

// Newline, tab, return, quote and backslash have short escapes; other unprintable bytes, 0x7F
// included, become \x with two uppercase digits. The empty row shows that an empty quoted text is
// a valid result, distinct from a failed parse.
INSTANTIATE_TEST_SUITE_P(
    Rows, Escape,
    ::testing::Values(EscapeRow{"plain text", "plain text"},
                      EscapeRow{"\ndesc x\n", "\\ndesc x\\n"}, EscapeRow{"a\tb\rc", "a\\tb\\rc"},
                      EscapeRow{"q\"b\\s", "q\\\"b\\\\s"},
                      EscapeRow{std::string("\0\x01\x7F\xE9", 4), "\\x00\\x01\\x7F\\xE9"},
                      EscapeRow{"", ""}));

// In order: no closing quote, one hex digit where two are needed, an unknown escape, and no
// opening quote. Each must give no value and also fill in the error text.
TEST(Escape, RejectsBadInput) {
  for (const char* bad : {"\"no end", "\"\\x4\"", "\"\\q\"", "no quote"}) {
    size_t pos = 0;
    std::string error;
    EXPECT_FALSE(standin::parseQuoted(bad, pos, error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Digits of either case are read in pairs, so DC000000_1b gives five bytes. A separator may stand
// between pairs but not inside one, hence A_B fails, as does the odd digit in ABC. Empty input
// gives an empty string, not a failure.
TEST(HexBytes, PairsWithOptionalSeparators) {
  EXPECT_EQ(standin::parseHexBytes("DC000000_1b"), std::string("\xDC\0\0\0\x1B", 5));
  EXPECT_EQ(standin::parseHexBytes("0a 0B"), std::string("\x0A\x0B"));
  EXPECT_EQ(standin::parseHexBytes(""), std::string());
  EXPECT_FALSE(standin::parseHexBytes("ABC").has_value());
  EXPECT_FALSE(standin::parseHexBytes("A_B").has_value());
  EXPECT_FALSE(standin::parseHexBytes("GG").has_value());
}

}  // namespace
