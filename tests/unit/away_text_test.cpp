// Which reported texts are the module's own away texts: exactly the expansions of a known template
// around a known description, as a description line carried them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/line_writer.h"
#include "reference_away_text.h"
#include "tag_pieces.h"
#include "template/away_text.h"
#include "template/expand.h"

namespace {

constexpr size_t CARRIED = 2040;

struct Row {
  const char* name;
  std::string templ;
  const char* desc;  // null: none captured
  std::string text;
  bool ours;
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

const std::string BANNER = bannerText;
// Descriptions that the rows point into, alive for the whole run.
const std::string X60(60, 'x'), Y63(63, 'y');

class Recognition : public ::testing::TestWithParam<Row> {};

TEST_P(Recognition, ExactlyTheExpansionsOfAKnownTemplateAroundAKnownDescription) {
  const Row& row = GetParam();
  EXPECT_EQ(isAwayText(row.text, row.templ.c_str(), row.desc, CARRIED), row.ours);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recognition,
    ::testing::Values(
        // A player's own text that begins or ends with a template's literal parts.
        Row{"dot_own", "<desc>.", "A grey wolf.", "A grey wolf.", false},
        Row{"dot_ours", "<desc>.", "A grey wolf.", "A grey wolf..", true},
        Row{"bang_own", "<desc>!", "Hello there!!", "Hello there!!", false},
        Row{"bang_ours", "<desc>!", "Hello there!!", "Hello there!!!", true},
        Row{"number_own", "<desc> <mins>", "Born in 1942", "Born in 1942", false},
        Row{"number_ours", "<desc> <mins>", "Born in 1942", "Born in 1942 17", true},
        Row{"prefix_own", "Away: <desc>", "Away: from home, a wandering fox",
            "Away: from home, a wandering fox", false},
        Row{"prefix_ours", "Away: <desc>", "Away: from home, a wandering fox",
            "Away: Away: from home, a wandering fox", true},
        // The default template: every time tag a run of 1 to 10 digits.
        Row{"default_one_digit", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF 0h,5m]", true},
        Row{"default_ten_digits", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF 1193046000h,4294967295m]", true},
        Row{"default_eleven_digits", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF 11930460000h,5m]", false},
        Row{"default_no_digit", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF h,5m]", false},
        Row{"default_letter", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF 1xh,5m]", false},
        Row{"default_cut_bracket", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kit the fox. [AFF 1h,5m", false},
        Row{"default_other_description", "<desc> [AFF <hour>h,<min>m]", "Kit the fox.",
            "Kat the fox. [AFF 1h,2m]", false},
        Row{"default_none_captured", "<desc> [AFF <hour>h,<min>m]", nullptr, "<desc> [AFF 0h,0m]",
            true},
        Row{"default_none_captured_own", "<desc> [AFF <hour>h,<min>m]", nullptr,
            "Kit the fox. [AFF 0h,0m]", false},
        // "@afk" texts, with and without the description, and with it twice.
        Row{"afk_with_desc", "<desc> (eating)", "Kit the fox.", "Kit the fox. (eating)", true},
        Row{"afk_with_desc_own", "<desc> (eating)", "Kit the fox. (eating)",
            "Kit the fox. (eating)", false},
        Row{"afk_without_desc", "Gone to dinner", "Kit the fox.", "Gone to dinner", true},
        Row{"afk_without_desc_other", "Gone to dinner", "Kit the fox.", "Gone to lunch", false},
        Row{"afk_times_without_desc", "Away since <hour>:<min>", "Kit", "Away since 12:07", true},
        Row{"two_descs", "<desc> / <desc>", "Kit", "Kit / Kit", true},
        Row{"two_descs_one_other", "<desc> / <desc>", "Kit", "Kit / Kat", false},
        // The description's own tags, as the expansion treats them.
        Row{"desc_with_time_tag", "<desc>!", "Born at <hour>", "Born at 3!", true},
        Row{"desc_with_spam_stays", "<desc>!", "<spam>", "<spam>!", true},
        // Line breaks went out as blanks, the first character's too.
        Row{"line_break_as_blank", "<desc>!", "two\nlines", "two lines!", true},
        Row{"line_break_first", "<desc>!", "\rKit", " Kit!", true},
        // A number takes a digit at least, also at the very start; its digits may run across the
        // places' words (64 characters each), and a text of exactly 64 is read to its end.
        Row{"number_first", "<min>m away", "Kit", "m away", false},
        Row{"number_first_ours", "<min>m away", "Kit", "12m away", true},
        Row{"digits_across_a_word", "<desc> <secs>", X60.c_str(), X60 + " 4294967295", true},
        Row{"sixty_four_ours", "<desc>!", Y63.c_str(), Y63 + "!", true},
        Row{"sixty_four_own", "<desc>!", Y63.c_str(), Y63 + "?", false},
        // The banner whole, and cut at the line's limit.
        Row{"banner", "<spam> <desc>", "Kit", BANNER + " Kit", true},
        Row{"banner_changed", "<spam> <desc>", "Kit", "[Dozlet] Kit", false},
        Row{"banner_cut_short", "<spam> <desc>", "Kit", BANNER.substr(0, 20), false}),
    [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

// The self-feeding description fills the expansion to its limit, and the line carries its first
// 2,040 characters.
TEST(Recognition, ALineCutAtItsLimitIsRecognisedUpToTheCut) {
  char full[EXPANSION_MAX + 1];
  const uint32_t length = expandTemplate("<desc>", full, {"ab<desc>", 0, nullptr});
  ASSERT_GT(length, CARRIED);
  const std::string cut(full, CARRIED);
  EXPECT_TRUE(isAwayText(cut, "<desc>", "ab<desc>", CARRIED));
  EXPECT_FALSE(isAwayText(cut.substr(0, CARRIED - 1), "<desc>", "ab<desc>", CARRIED))
      << "only a text of the line's whole length can be a cut one";
  EXPECT_FALSE(isAwayText(std::string(full, length), "<desc>", "ab<desc>", CARRIED))
      << "longer than any line";

  // Banners up to the limit, the rest of their tags as written, and a description of 3 characters.
  std::string templ;
  for (int i = 0; i < 37; ++i) templ += "<spam>";
  templ += "<desc>";
  const uint32_t banners = expandTemplate(templ.c_str(), full, {"Kit", 0, nullptr});
  ASSERT_EQ(banners, CARRIED);
  std::string text(full, banners);
  EXPECT_TRUE(isAwayText(text, templ.c_str(), "Kit", CARRIED));
  text[100] = '#';
  EXPECT_FALSE(isAwayText(text, templ.c_str(), "Kit", CARRIED));
}

// A line cut where a number would begin, or inside a number that another follows.
TEST(Recognition, ACutBeforeOrInsideANumberIsStillOurs) {
  const std::string before(2039, 'x');
  EXPECT_TRUE(isAwayText(before + " ", "<desc> <mins>m", before.c_str(), CARRIED));
  const std::string inside(2030, 'x');
  EXPECT_TRUE(isAwayText(inside + " 123456789", "<desc> <mins><secs>", inside.c_str(), CARRIED));
  EXPECT_FALSE(isAwayText(inside + " 1234a6789", "<desc> <mins><secs>", inside.c_str(), CARRIED));
}

// Many numbers side by side: each takes 1 to 10 digits of its own, however the text's digits are
// shared out between them, and no number runs into the letters.
// A number is read as digits only, whatever byte stands in it and wherever it stands in a long
// text: in the first block of 64 bytes read at once, across the edge of two, in the last block
// and in the bytes after the last whole block.
TEST(Recognition, ANumberHoldsDigitsAndNothingElseAnywhereInTheText) {
  for (const size_t at :
       {size_t{5}, size_t{62}, size_t{63}, size_t{64}, size_t{127}, size_t{190}}) {
    const std::string before(at, 'a'), after(200 - at, 'b');
    const std::string templ = before + "<secs>" + after;
    for (int value = 1; value < 256; ++value) {
      const char c = static_cast<char>(value);
      SCOPED_TRACE(testing::Message() << at << " " << value);
      ASSERT_EQ(isAwayText(before + "1" + c + "2" + after, templ.c_str(), nullptr, CARRIED),
                c >= '0' && c <= '9');
    }
  }
}

// Each byte is a digit or not by its own value: digits 64 bytes on, in the next block read at once,
// make no letter before them one.
TEST(Recognition, ALetterWhereANumberStandsIsNoDigitWhateverFollows) {
  const std::string templ = "<min>" + std::string(62, 'x') + "<sec>";
  EXPECT_TRUE(isAwayText("12" + std::string(62, 'x') + "34", templ.c_str(), nullptr, CARRIED));
  EXPECT_FALSE(isAwayText("ab" + std::string(62, 'x') + "34", templ.c_str(), nullptr, CARRIED));
}

TEST(Recognition, NumbersSideBySideShareTheirRunOfDigits) {
  EXPECT_TRUE(isAwayText("Kit 12345", "<desc> <sec><min>", "Kit", CARRIED));
  EXPECT_TRUE(isAwayText("Kit 12", "<desc> <sec><min>", "Kit", CARRIED));
  EXPECT_FALSE(isAwayText("Kit 1", "<desc> <sec><min>", "Kit", CARRIED));
  EXPECT_FALSE(isAwayText("Kit " + std::string(21, '7'), "<desc> <sec><min>", "Kit", CARRIED));
  EXPECT_TRUE(isAwayText("Kit " + std::string(20, '7'), "<desc> <sec><min>", "Kit", CARRIED));
  EXPECT_FALSE(isAwayText("Kit 12a3", "<desc> <sec><min>", "Kit", CARRIED));

  std::string templ, text;
  for (int i = 0; i < 400; ++i) templ += "<sec>";
  for (int i = 0; i < 400; ++i) text += std::to_string(i % 60);
  EXPECT_TRUE(isAwayText(text, templ.c_str(), "Kit", CARRIED));
  EXPECT_FALSE(isAwayText(text + "x", templ.c_str(), "Kit", CARRIED));
}

// Near the limit a number that would not fit leaves its tag as written; far from it, a tag as
// written is not an away text.
TEST(Recognition, ATagStaysAsWrittenOnlyWhereTheLimitCanStopItsPass) {
  EXPECT_FALSE(isAwayText("Kit <min>", "<desc> <min>", "Kit", CARRIED));
  // A full text of 2,047 characters ends every pass at once; the line carries its first 2,040.
  const std::string full(2030, 'x');
  const std::string templ = "<desc><secs>" + std::string(11, 'y');
  EXPECT_TRUE(isAwayText(full + "<secs>yyyy", templ.c_str(), full.c_str(), CARRIED));
  const std::string shorter(2000, 'x');
  EXPECT_FALSE(isAwayText(shorter + "<secs>yyyyyyyyyyy", templ.c_str(), shorter.c_str(), CARRIED))
      << "far from the limit the seconds always go in";
  EXPECT_TRUE(isAwayText(shorter + "86400yyyyyyyyyyy", templ.c_str(), shorter.c_str(), CARRIED));
  // The edge: a five-character tag with ten digits takes a text of 2,042 characters to 2,047, which
  // fits, but one of 2,043 past it.
  const std::string fits(2037, 'x'), past(2038, 'x');
  EXPECT_FALSE(isAwayText(fits + "<sec>", "<desc><sec>", fits.c_str(), CARRIED));
  EXPECT_TRUE(isAwayText(past + "<s", "<desc><sec>", past.c_str(), CARRIED));
}

// Templates and descriptions of tags, pieces of tags, line breaks, digits and words, some of them
// padded to the limit; and for each, texts that a line carried, texts with numbers of any length,
// near misses of both, and the player's own texts. The matcher and the plain reading agree on each.
TEST(Recognition, AgreesWithThePlainReadingOnGeneratedTemplatesAndTexts) {
  std::vector<std::string> pieces = tagPieces();
  for (const char* other :
       {"<mi", "s>", "<", ">", "\n", "\r", "7", "42", " ", "Kit", "x", "[AFF ", "h,", "m]"}) {
    pieces.emplace_back(other);
  }
  std::mt19937 rng(20261226);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  auto made = [&](size_t most) {
    std::string text;
    for (size_t n = below(most + 1); n > 0; --n) text += pieces[below(pieces.size())];
    return text;
  };
  // One edit: a character changed, put in or taken out, or a digit more at the end.
  auto nearMiss = [&](std::string text) {
    const char others[] = {'0', '9', 'x', '<', '>', ' '};
    const size_t at = text.empty() ? 0 : below(text.size());
    switch (below(4)) {
      case 0:
        if (!text.empty()) text[at] = others[below(std::size(others))];
        break;
      case 1:
        text.insert(at, 1, others[below(std::size(others))]);
        break;
      case 2:
        if (!text.empty()) text.erase(at, 1);
        break;
      default:
        text += '5';
        break;
    }
    return text;
  };
  size_t ours = 0, others = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string templ = made(8);
    if (round % 4 == 0) {
      const std::string pad(1990 + below(58), 'x');
      templ = below(2) == 0 ? pad + templ : templ + pad;
    }
    if (templ.empty()) templ = "x";
    const std::string descText = below(3) == 0 ? std::string(below(40), 'd') + made(3) : made(4);
    const char* const desc = below(5) == 0 ? nullptr : descText.c_str();
    const size_t carried = below(3) == 0 ? 1 + below(80) : CARRIED;

    // What a line carries of a text: its breaks blanked and cut to the line's limit.
    auto carriedOf = [carried](std::string text) {
      blankLineBreaks(text.data(), text.size());
      if (text.size() > carried) text.resize(carried);
      return text;
    };
    std::vector<std::string> texts;
    char out[EXPANSION_MAX + 1];
    const uint32_t elapsed = below(2) == 0 ? static_cast<uint32_t>(below(100000)) : rng();
    texts.push_back(
        carriedOf(std::string(out, expandTemplate(templ.c_str(), out, {desc, elapsed, nullptr}))));
    // Numbers of any 1 to 10 digits, or a tag left as written.
    std::string free(out, expandUntimed(templ.c_str(), out, desc)), numbered;
    for (size_t at = 0; at < free.size();) {
      const size_t tag = timeTagAt(free, at).size();
      if (tag == 0 || below(8) == 0) {
        numbered += free[at++];
        continue;
      }
      for (size_t n = 1 + below(10); n > 0; --n) numbered += static_cast<char>('0' + below(10));
      at += tag;
    }
    texts.push_back(carriedOf(numbered));
    texts.push_back(nearMiss(texts[0]));
    texts.push_back(nearMiss(texts[1]));
    texts.push_back(carriedOf(texts[0].substr(0, texts[0].size() - (texts[0].empty() ? 0 : 1))));
    texts.push_back(descText);
    texts.push_back(descText + made(1));
    texts.push_back(made(6));
    for (const std::string& text : texts) {
      const bool matched = isAwayText(text, templ.c_str(), desc, carried);
      ASSERT_EQ(matched, referenceIsAwayText(text, templ.c_str(), desc, carried))
          << "template \"" << templ << "\"\ndesc " << (desc ? "\"" + descText + "\"" : "(none)")
          << "\ncarried " << carried << "\ntext \"" << text << "\"";
      ++(matched ? ours : others);
    }
  }
  EXPECT_GT(ours, 3000u) << "every line a template made is its away text";
  EXPECT_GT(others, 3000u);
  std::printf("%zu away texts, %zu others\n", ours, others);
}

}  // namespace
