#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/model.h"
#include "template/expand.h"

namespace {

class Expand : public ::testing::Test {
 protected:
  const char* savedDesc = nullptr;

  std::string expand(const std::string& templ, uint32_t elapsed, const char* furre = nullptr) {
    char out[EXPANSION_MAX + 1];
    std::memset(out, '#', sizeof out);  // so that a missing terminator shows
    const uint32_t length = expandTemplate(templ.c_str(), out, {savedDesc, elapsed, furre});
    EXPECT_EQ(length, std::char_traits<char>::length(out));
    return std::string(out, length);
  }
};

constexpr uint32_t H = 3600, M = 60;

TEST_F(Expand, TimeTagsInTheirForms) {
  const std::string all = "<hour>|<min>|<sec>|<mins>|<secs>";
  struct Case {
    uint32_t elapsed;
    const char* expected;
  } cases[] = {
      {0, "0|0|0|0|0"},
      {1 * H + 5 * M + 7, "1|5|7|65|3907"},
      {25 * H + 1 * M + 1, "25|1|1|1501|90061"},
      {1234 * H + 59, "1234|0|59|74040|4442459"},
      {0xFFFFFFF6u, "1193046|28|6|71582788|4294967286"},  // 136 years: every digit shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_EQ(expand(all, c.elapsed), c.expected);
  }
}

TEST_F(Expand, DefaultTemplates) {
  savedDesc = "A tall fox.";
  EXPECT_EQ(expand(DEFAULT_DESC_TEMPLATE, 0), "A tall fox. [AFF 0h,0m]");
  EXPECT_EQ(expand(DEFAULT_WHISPER_TEMPLATE, 1 * H + 5 * M + 7),
            "Been out for 1 hours and 5 minutes.");
}

TEST_F(Expand, OnlyExactTagsMatch) {
  EXPECT_EQ(expand("<hour><hour> <HOUR> < hour> <hourx> <Sec> <sec ><secs><sec>", 65),
            "00 <HOUR> < hour> <hourx> <Sec> <sec >655");
  EXPECT_EQ(expand("no tags at all", 99), "no tags at all");
}

TEST_F(Expand, FurreTagNeedsAName) {
  EXPECT_EQ(expand("hi <furre>!", 0), "hi <furre>!");
  EXPECT_EQ(expand("hi <furre>!<furre>", 0, ""), "hi !");
  EXPECT_EQ(expand("hi <furre>", 0, "Sky|Dancer"), "hi Sky|Dancer");
  // The name's own tags come after their passes, so they stay as text.
  EXPECT_EQ(expand("<furre>", 0, "<hour><desc>"), "<hour><desc>");
}

TEST_F(Expand, SavedDescriptionFeedsLaterPassesOnly) {
  EXPECT_EQ(expand("[<desc>]", 0), "[<desc>]") << "nothing captured: the tag stays";
  savedDesc = "<spam> at <min> for <furre>";
  EXPECT_EQ(expand("<desc>", 5 * M, "Ann"), "<spam> at 5 for Ann");
}

TEST_F(Expand, EachBannerAdds55Characters) {
  const std::string out = expand("<spam>x<spam>", 0);
  EXPECT_EQ(out, std::string(bannerText) + "x" + bannerText);
  EXPECT_EQ(out.size(), 13u + 2 * 55);
}

TEST_F(Expand, SelfFeedingDescriptionEndsOneShortOfTheLimit) {
  savedDesc = "ab<desc>";
  std::string expected;
  for (int i = 0; i < 1020; ++i) expected += "ab";
  expected += "<desc>";
  EXPECT_EQ(expand("<desc>", 0), expected);
  EXPECT_EQ(expected.size(), 2046u);
}

TEST_F(Expand, ReplacementsThatChangeNothingEnd) {
  savedDesc = "<desc>";
  EXPECT_EQ(expand("<desc>-<desc>", 0), "<desc>-<desc>");
  EXPECT_EQ(expand("<furre> <hour>", 3 * H, "<furre>"), "<furre> 3");
}

TEST_F(Expand, TheLimitEndsAPassAndLeavesLaterTagsWritten) {
  const std::string full = std::string(2042, 'x') + "<sec>";  // 2047: nothing more may happen
  EXPECT_EQ(expand(full, 7), full);
  const std::string oneShort = std::string(2041, 'x') + "<sec>";
  EXPECT_EQ(expand(oneShort, 7), std::string(2041, 'x') + "7");

  // A banner that does not fit ends its pass; the later passes still run.
  const std::string nearly = std::string(2000, 'x') + "<spam><min>";
  EXPECT_EQ(expand(nearly, 2 * M), std::string(2000, 'x') + "<spam>2");
}

TEST_F(Expand, OverlongTemplateIsCutAtTheLimit) {
  const std::string longer = std::string(3000, 'y');
  EXPECT_EQ(expand(longer, 0), std::string(2047, 'y'));
}

}  // namespace

#include <random>
#include <vector>

#include "reference_expand.h"
#include "tag_pieces.h"

namespace {

// Texts made of tags, broken tags and plain letters, long enough to meet the limit.
std::string randomText(std::mt19937& rng, size_t maxPieces) {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> list = tagPieces();
    for (const char* other : {"<", "s>", ">", "<des", "<fur", "ab", "x", " ", "<<min>", "min>"}) {
      list.emplace_back(other);
    }
    return list;
  }();
  std::uniform_int_distribution<size_t> count(0, maxPieces);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

// Saved descriptions and names that are themselves pieces of tags, near the limit: a replacement
// can complete a tag with the text before or after it, and the limit can fall inside one.
TEST_F(Expand, TagFragmentsNearTheLimitAgreeWithTheStraightforwardExpansion) {
  const char* const texts[] = {"><desc<desc>abd", "><desc><desc>", "<de<desc>sc>", "<desc<desc>>",
                               "<desc",           "desc>",         "<furre",       ">",
                               "<spam><desc"};
  const std::string tails[] = {"<desc>",          "<desc><furre>", "<de<desc>sc>",
                               "<desc<desc>>",    "<<desc>>",      "<furre><desc>",
                               "<desc>c>x<desc>", "<spam><desc>",  "<desc><min>"};
  const size_t lengths[] = {1900, 1950, 1990, 2000, 2020, 2035, 2041, 2045, 2047};
  for (const char* desc : texts) {
    for (const char* furre : texts) {
      for (const std::string& tail : tails) {
        for (const size_t length : lengths) {
          const std::string pad(length - tail.size(), 'x');
          for (const std::string& templ : {pad + tail, tail + pad}) {
            const ExpansionValues values = {desc, 61, furre};
            char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
            const uint32_t n = expandTemplate(templ.c_str(), fast, values);
            const uint32_t m = referenceExpandTemplate(templ.c_str(), reference, values);
            ASSERT_EQ(std::string(fast, n), std::string(reference, m))
                << "template of " << length << ": " << tail << "\ndesc " << desc << "\nfurre "
                << furre;
          }
        }
      }
    }
  }
}

TEST_F(Expand, AgreesWithTheStraightforwardExpansion) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<uint32_t> elapsed(0, 0xFFFFFFFFu);
  for (int round = 0; round < 4000; ++round) {
    const std::string templ = randomText(rng, round % 4 == 0 ? 700 : 40);
    const bool withDesc = rng() % 4 != 0;
    const std::string desc = randomText(rng, 6);
    const bool withFurre = rng() % 2 == 0;
    const std::string furre = randomText(rng, 3);
    const ExpansionValues values = {withDesc ? desc.c_str() : nullptr, elapsed(rng),
                                    withFurre ? furre.c_str() : nullptr};

    char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
    const uint32_t n = expandTemplate(templ.c_str(), fast, values);
    const uint32_t m = referenceExpandTemplate(templ.c_str(), reference, values);
    ASSERT_EQ(std::string(fast, n), std::string(reference, m))
        << "template " << templ << "\ndesc " << (withDesc ? desc : "(none)") << "\nfurre "
        << (withFurre ? furre : "(none)");
  }
}

// Runs of one tag, written in one go, against the straightforward expansion: runs that fit, runs
// that the limit cuts (one to many short, with growth and shrinking values), and runs formed only
// once a saved description came in.
TEST_F(Expand, RunsOfOneTagAgreeWithTheStraightforwardExpansion) {
  auto times = [](const std::string& piece, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += piece;
    return text;
  };
  struct Case {
    std::string templ;
    const char* desc;
    uint32_t elapsed;
  } cases[] = {
      {times("<spam>", 37), nullptr, 0},
      {times("<spam>", 33), nullptr, 0},
      {std::string(1991, 'x') + times("<spam>", 2), nullptr, 0},  // room for exactly one
      {std::string(1992, 'x') + times("<spam>", 2), nullptr, 0},  // room for none
      {std::string("a") + times("<spam>", 5) + "<spa" + times("<spam>", 3) + "m>", nullptr, 0},
      {times("<sec>", 300) + "<se" + times("<sec>", 9), nullptr, 7},
      {times("<secs>", 200), nullptr, 123456},       // as long as the tag
      {times("<hour>", 300), nullptr, 0xFFFFFFF0u},  // seven digits: longer than the tag
      {std::string(2040, 'y') + "<mins>", nullptr, 0xFFFFFFFFu},
      {times("<min><mins>", 150), nullptr, 3907},
      {"<desc>", "<sec><sec><sec>", 59},
      {"<se<desc>c>" + times("<sec>", 4), "c><se", 1},
      {times("<desc>", 3), "<spam><hour>", 3 * H},
      // A value that feeds itself, with its tail copied right up to the text that follows the tag.
      {std::string(2024, 'x') + "<desc>Z", "<desc>X", 0},
      {std::string(2012, 'x') + "<desc>Z", "<desc>1234567", 0},
      // Values that feed themselves after a head: one without '<', with text before the tag or
      // a '<' just before it, and a head whose copies form a tag with each other.
      {"<desc>", "ab<desc>", 0},
      {"Back soon: <desc>!", "ab<desc>cd", 0},
      {"x<d<desc>", "ab<desc>", 0},
      {"<desc>", "sc><de<desc>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    const ExpansionValues values = {c.desc, c.elapsed, nullptr};
    char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
    const uint32_t n = expandTemplate(c.templ.c_str(), fast, values);
    const uint32_t m = referenceExpandTemplate(c.templ.c_str(), reference, values);
    EXPECT_EQ(std::string(fast, n), std::string(reference, m));
  }
}

// Templates of a few separate tags, whose values mostly cannot touch a tag: written in one pass
// when that gives what pass after pass gives, at the edges of when it does.
TEST_F(Expand, FewTagsAgreeWithTheStraightforwardExpansion) {
  auto tags = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "<min>.";
    return text;
  };
  const std::string desc60(60, 'D');
  struct Case {
    std::string templ;
    const char* desc;
    const char* furre;
  } cases[] = {
      {"<h<desc>r>", "ou", nullptr},  // small letters only: the value completes a tag
      {"<h<desc>r>", "Ou", nullptr},
      {"<se<desc>c>", "", nullptr},  // and so does nothing
      {"<mi<desc> <hour>", "n>", nullptr},
      {"<desc> <fur<furre>", "A", "re> Z"},
      {"<furre> <furre>", nullptr, "Ann Lee"},
      {tags(16), "A", nullptr},
      {tags(17), "A", nullptr},
      {std::string(1975, 'x') + "<desc> <hour>", desc60.c_str(), nullptr},  // the limit cuts
      {std::string(1993, 'x') + "<desc><sec>.<sec>", desc60.c_str(), nullptr},
      {std::string(1992, 'x') + "<desc><sec>.<sec>", desc60.c_str(), nullptr},
      {std::string(1981, 'x') + "<desc> <hour> <min>", desc60.c_str(), nullptr},
      {std::string(2000, 'x') + "<spam>", "A", nullptr},
      {std::string(1900, 'x') + "<spam>", "A", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    for (const uint32_t elapsed : {0u, 7u, 3907u, 0xFFFFFFFFu}) {
      const ExpansionValues values = {c.desc, elapsed, c.furre};
      char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
      const uint32_t n = expandTemplate(c.templ.c_str(), fast, values);
      const uint32_t m = referenceExpandTemplate(c.templ.c_str(), reference, values);
      ASSERT_EQ(std::string(fast, n), std::string(reference, m)) << elapsed;
    }
  }
}

// A run of one tag broken at each place of its first hundred bytes, by one copy or by all copies
// from there on, by a byte one bit off or a high byte: the run ends exactly where it breaks.
TEST_F(Expand, BrokenRunsAgreeWithTheStraightforwardExpansion) {
  std::string run;
  for (int i = 0; i < 30; ++i) run += "<sec>";
  for (size_t place = 5; place < 105; ++place) {
    for (const char flip : {'\x01', '\x80'}) {
      for (const bool onwards : {false, true}) {
        std::string templ = run;
        for (size_t at = place; at < (onwards ? templ.size() : place + 1); at += 5)
          templ[at] ^= flip;
        SCOPED_TRACE(testing::Message() << place << " " << int(flip) << " " << onwards);
        const ExpansionValues values = {nullptr, 7, nullptr};
        char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
        const uint32_t n = expandTemplate(templ.c_str(), fast, values);
        const uint32_t m = referenceExpandTemplate(templ.c_str(), reference, values);
        ASSERT_EQ(std::string(fast, n), std::string(reference, m));
      }
    }
  }
}

}  // namespace
