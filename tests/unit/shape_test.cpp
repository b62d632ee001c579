/*
 * Checks how a player's own description is told from the away text that wraps it. Table rows and
 * generated runs go through expectOwn, which hands a text and its templates to ownPart and
 * compares the result field by field; one test asks matchAwayShape directly, with templates that
 * must fit nothing. The last test works the other way round: it expands random templates with
 * expandTemplate and expects ownPart to undo one or two layers of wrapping. The tests share only
 * constants and helpers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "settings/model.h"
#include "template/expand.h"
#include "template/shape.h"

namespace {

// Rows below cut this text at 40 and at 20 characters and replace its last one by a closing
// bracket. It must therefore be longer than 40 characters and must not end in that bracket, or a
// row meant for a damaged banner would hold a whole one.
const std::string BANNER = bannerText;
const std::string DEFAULT = DEFAULT_DESC_TEMPLATE;

// What the module keeps of a reported description, given the templates whose away texts it may
// be: the text as it is, nothing at all, or the part that stands for "<desc>".
constexpr const char* AS_IS = "(as is)";
// Both markers are recognised by address, not by their characters, so a row has to name the
// constant; a literal with the same words may be taken for an expected text.
constexpr const char* NOTHING = "(nothing)";
// The expected value is a bare pointer: a row built from a string's c_str() needs that string
// alive and unchanged until the row has been checked.
struct Case {
  const char* what;
  std::vector<std::string> templates;
  std::string text;
  const char* own;
};

// Turns the one expected value of a row into checks on the result. NOTHING asks only that any is
// false; AS_IS asks for the whole text with peeled false; another value asks for exactly that text
// with peeled true. An empty expected text is a real result and not the same as NOTHING: " [AFF
// 0h,0m]" under the default template still has any and peeled true.
void expectOwn(const Case& c) {
  SCOPED_TRACE(c.what);
  // These views point into the strings of the row, which outlives the call.
  std::vector<std::string_view> templates(c.templates.begin(), c.templates.end());
  const OwnPart own = ownPart(c.text, templates);
  if (c.own == NOTHING) {
    EXPECT_FALSE(own.any);
    return;
  }
  EXPECT_TRUE(own.any);
  EXPECT_EQ(own.peeled, c.own != AS_IS);
  EXPECT_EQ(own.text, c.own == AS_IS ? c.text : std::string(c.own));
}

std::string repeat(const std::string& piece, unsigned count) {
  std::string text;
  for (unsigned n = 0; n < count; ++n) text += piece;
  return text;
}

// `count` digits cycling through `cycle`.
std::string digits(unsigned count, const std::string& cycle = "1234567890") {
  // The cycle must not be empty, as the remainder would then divide by zero. Twelve digits of the
  // default cycle are 123456789012; rows that pass 123456789 get a run without a zero, so the only
  // zeros in their texts are those written out beside it.
  std::string text;
  for (unsigned n = 0; n < count; ++n) text += cycle[n % cycle.size()];
  return text;
}

// A match has to find a split of the digits that also satisfies the template's literal characters.
// For "<desc> <min>0<sec>", 50059 can be read as 5, 0, 059, while 51159 has no zero for the
// literal. Digits that touch the description go to the number first, but one is left for a number
// that still needs it: 12 under "<min><desc><sec>" is 1, an empty description and 2.
TEST(Shape, WhatIsCapturedOfAReportedDescription) {
  const std::string wolf = "A grey wolf.";
  // Two of the long rows hinge on a single digit. With the zero one place off, the first number
  // takes nine digits and the zero is the literal; that leaves 5 and 70 more, 71 digits for seven
  // numbers that hold at most 70. The run of 74 digits would fit eight numbers, but it ends in 4
  // where the template demands 0.
  const Case cases[] = {
      {"own text", {DEFAULT}, wolf, AS_IS},
      {"one suffix", {DEFAULT}, wolf + " [AFF 2h,13m]", "A grey wolf."},
      {"two piled suffixes", {DEFAULT}, wolf + " [AFF 2h,13m] [AFF 0h,0m]", "A grey wolf."},
      {"five piled suffixes",
       {DEFAULT},
       wolf + " [AFF 1h,1m] [AFF 0h,2m] [AFF 30h,59m] [AFF 0h,0m] [AFF 4h,44m]",
       "A grey wolf."},
      {"<desc> in the middle",
       {"(away) <desc> since <hour>:<min>"},
       "(away) A grey wolf. since 12:05",
       "A grey wolf."},
      {"digits of one place", {"<desc> <secs>s"}, "wolf 7s", "wolf"},
      {"digits of ten places", {"<desc> <secs>s"}, "wolf 4294967295s", "wolf"},
      {"eleven digits are no number", {"<desc> <secs>s"}, "wolf 42949672950s", AS_IS},
      {"a letter where a digit must be", {DEFAULT}, wolf + " [AFF 2x,13m]", AS_IS},
      {"banner present", {"<desc> <spam>"}, wolf + " " + BANNER, "A grey wolf."},
      {"banner cut", {"<desc> <spam>"}, wolf + " " + BANNER.substr(0, 40), AS_IS},
      {"banner with its last character changed",
       {"<desc> <spam>"},
       wolf + " " + BANNER.substr(0, BANNER.size() - 1) + ")",
       AS_IS},
      {"the banner's end alone, shorter than the banner",
       {"<desc> <spam>"},
       BANNER.substr(20),
       AS_IS},
      {"the template's end alone, shorter than it",
       {"<desc> (gone fishing with the guild)"},
       "fishing with the guild)",
       AS_IS},
      {"a description of digits only", {"<desc> 0<hour><min>"}, "1234567890123456", AS_IS},
      {"template without <desc>, its shape",
       {"Out fishing for <mins> minutes"},
       "Out fishing for 125 minutes",
       NOTHING},
      {"a text that begins with a template without <desc>",
       {"Out fishing for <mins> minutes"},
       "Out fishing for 5 minutes, then home",
       AS_IS},
      {"only the first characters of a long template count",
       {"Gone " + repeat("fishing ", 300)},
       ("Gone " + repeat("fishing ", 300)).substr(0, EXPANSION_MAX),
       NOTHING},
      {"template without <desc>, another text",
       {"Out fishing for <mins> minutes"},
       "Out fishing for a while",
       AS_IS},
      {"template with two <desc>", {"<desc> [AFF <hour>h] <desc>"}, "wolf [AFF 1h] wolf", AS_IS},
      {"a text of the shape of a template's first <desc> only",
       {"<desc> [AFF <hour>h] <desc>"},
       "wolf [AFF 1h] <desc>",
       AS_IS},
      {"template that is <desc> alone", {"<desc>"}, wolf + " [AFF 0h,0m]", AS_IS},
      {"the template's words without digits", {DEFAULT}, wolf + " [AFF h,m]", AS_IS},
      {"the template's words inside the text", {DEFAULT}, "Say [AFF 1h,2m] to me", AS_IS},
      {"empty <desc>", {DEFAULT}, " [AFF 0h,0m]", ""},
      {"one character that both ends of the template would need", {"~<desc>~"}, "~", AS_IS},
      {"a real description ending in [AFF words", {DEFAULT}, "Founder of the [AFF guild]", AS_IS},
      {"<desc> left over from no description", {DEFAULT}, "<desc> [AFF 0h,0m]", NOTHING},
      {"<furre> stands for itself",
       {"<desc> (<furre> away <min>m)"},
       "wolf (<furre> away 3m)",
       "wolf"},
      {"numbers side by side", {"<desc> <hour><min>"}, "wolf 1259", "wolf"},
      {"numbers side by side, too many digits",
       {"<desc> <hour><min>"},
       "wolf 123456789012345678901",
       AS_IS},
      {"a digit of the template's own among numbers", {"<desc> <min>0<sec>"}, "wolf 50059", "wolf"},
      {"a digit of the template's own missing", {"<desc> <min>0<sec>"}, "wolf 51159", AS_IS},
      {"the player's text may begin with digits", {"<min>m <desc>"}, "12m 2nd wolf", "2nd wolf"},
      {"a number right before <desc> takes all the digits it can",
       {"<min><desc>"},
       "12wolf",
       "wolf"},
      {"words, then a number right before <desc>", {"Away <min><desc>"}, "Away 12wolf", "wolf"},
      {"prefix and suffix share the digits fairly", {"<min><desc><sec>"}, "12", ""},
      {"one digit cannot be two numbers", {"<min><desc><sec>"}, "1", AS_IS},
      {"a digit of the template's own right before <desc>", {"<min>0<desc>"}, "1203wolf", "3wolf"},
      {"a digit of the template's own missing after an earlier number",
       {"<min>:0<sec> <desc>"},
       "12:507 wolf",
       AS_IS},
      {"a digit of the template's own after a long run of numbers",
       {"<desc> 0" + repeat("<secs>", 7)},
       "wolf 0" + digits(63, "123456789"),
       "wolf"},
      {"a digit of the template's own after a longer run of numbers",
       {"<desc> 0" + repeat("<secs>", 8)},
       "wolf 0" + digits(70, "123456789"),
       "wolf"},
      {"two digits of the template's own after many numbers",
       {"<desc> 50" + repeat("<sec>", 65)},
       "wolf 50" + digits(65, "123456789"),
       "wolf"},
      {"a digit of the template's own one place off, between long runs of numbers",
       {"<desc> <sec>0" + repeat("<sec>", 7)},
       "wolf " + digits(9, "123456789") + "05" + digits(70, "123456789"),
       AS_IS},
      {"a digit of the template's own missing after a long run of numbers",
       {"<desc> " + repeat("<sec>", 8) + "0"},
       "wolf " + digits(74),
       AS_IS},
      {"the same, after another long run",
       {"<desc> " + repeat("<sec>", 8) + "0:" + repeat("<secs>", 7)},
       "wolf " + digits(74) + ":" + digits(70),
       AS_IS},
      {"numbers next to <desc> run together when piled: the outer layer comes off",
       {"<min><desc>!"},
       "53wolf!!",
       "wolf!"},
      {"one of two templates, then the other",
       {DEFAULT, "<desc> gone fishing"},
       wolf + " gone fishing [AFF 0h,3m] gone fishing",
       "A grey wolf."},
      {"nothing own under a wrapping", {DEFAULT, "Away <min>m"}, "Away 3m [AFF 0h,1m]", NOTHING},
      {"no templates", {}, wolf + " [AFF 2h,13m]", AS_IS},
      {"an empty description, with an empty template", {"", DEFAULT}, "", AS_IS},
  };
  // The checks in expectOwn do not abort, so a failing row is reported under its name and the rows
  // after it still run.
  for (const Case& c : cases) expectOwn(c);
}

// The text would fit both templates if they were taken literally. A lone "<desc>" would fit any
// text at all, and two of them leave open which stretch is the player's, so the expected answer is
// Other for both.
TEST(Shape, TemplatesWithoutAUsableShapeMatchNothing) {
  for (const char* templ : {"<desc>", "<desc> [AFF <hour>h] <desc>"}) {
    SCOPED_TRACE(templ);
    EXPECT_EQ(matchAwayShape("wolf [AFF 1h] wolf", templ).shape, AwayShape::Other);
  }
}

// However many numbers stand side by side, each is 1 to 10 digits, up to as many as a template can
// hold; where they touch "<desc>", the digits beyond what they can take are the player's.
TEST(Shape, LongRunsOfNumbers) {
  struct Run {
    unsigned numbers, digits;
  };
  // The pairs sit on and around the limits: one digit fewer than there are numbers (7 and 6, 408
  // and 407), exactly ten digits for each number (7 and 70, 408 and 4080), and one more than that
  // (7 and 71, 408 and 4081). With 408 tags of five characters, "<desc> " in front makes a
  // template of 2047 characters.
  const Run runs[] = {{7, 6},      {7, 7},     {7, 63},     {7, 64},    {7, 70},
                      {7, 71},     {13, 100},  {13, 127},   {13, 128},  {13, 130},
                      {13, 131},   {63, 62},   {64, 63},    {65, 64},   {300, 3000},
                      {300, 3001}, {408, 407}, {408, 4080}, {408, 4081}};
  for (const Run& r : runs) {
    SCOPED_TRACE(std::to_string(r.numbers) + " numbers, " + std::to_string(r.digits) + " digits");
    const std::string numbers = repeat("<sec>", r.numbers), run = digits(r.digits);
    const bool fits = r.numbers <= r.digits && r.digits <= 10 * r.numbers;
    const bool enough = r.numbers <= r.digits;
    // The comparison comes first because the difference is unsigned and would wrap to a huge value
    // for runs that fit.
    const size_t spare = r.digits > 10 * r.numbers ? r.digits - 10 * r.numbers : 0;
    // Numbers after the description take their digits from the end of the run, so the first digits
    // are spare; numbers before it take them from the start, so the last are. For 7 numbers and 71
    // digits one is spare, giving "wolf1" and "1wolf". These strings must outlive the rows, which
    // point into them.
    const std::string after = "wolf" + run.substr(0, spare),
                      before = run.substr(run.size() - spare) + "wolf";
    // A blank between description and numbers fixes where the run begins, so surplus digits spoil
    // the match; without the blank they fall to the description and only too few digits can spoil
    // it.
    const Case cases[] = {
        {"after <desc>", {"<desc> " + numbers}, "wolf " + run, fits ? "wolf" : AS_IS},
        {"before <desc>", {numbers + " <desc>"}, run + " wolf", fits ? "wolf" : AS_IS},
        {"right after <desc>", {"<desc>" + numbers}, "wolf" + run, enough ? after.c_str() : AS_IS},
        {"right before <desc>",
         {numbers + "<desc>"},
         run + "wolf",
         enough ? before.c_str() : AS_IS},
    };
    for (const Case& c : cases) expectOwn(c);
  }
}

// Any template of the tags, literal digits and brackets around one "<desc>", with no number or
// digit right next to it: the away text of a player's own text, once or twice wrapped, peels back
// to exactly that text; without "<desc>" the away text holds nothing of the player's. (Numbers
// right next to "<desc>" run together with those of the next layer, and only the outermost layer
// comes off: a case in the table above.)
TEST(Shape, AwayTextsOfRandomTemplatesPeelBackToThePlayersOwn) {
  // The order matters: the numbers and digits must stay in front, since part skips them by
  // starting its draw at index DIGITS.
  const char* const pieces[] = {"<hour>", "<min>",  "<mins>",  "<sec>", "<secs>", "0",
                                "7",      "<spam>", "<furre>", "[AFF ", "h,",     "m]",
                                " ",      "x",      ":",       "<",     ">"};
  constexpr unsigned DIGITS = 7;  // the first seven pieces are numbers or digits
  // The fixed seed gives the same templates and texts on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  // Up to four pieces, of which the one that touches "<desc>" is no number or digit.
  auto part = [&](bool descAfter) {
    std::string text;
    const unsigned count = rng() % 5;
    for (unsigned n = 0; n < count; ++n) {
      // Before the description the last piece touches it, after the description the first one
      // does. That piece is drawn from index 7 to 16, the others from 0 to 16.
      const bool touches = descAfter ? n + 1 == count : n == 0;
      const unsigned from = touches ? DIGITS : 0;
      text += pieces[from + rng() % (std::size(pieces) - from)];
    }
    return text;
  };
  // The buffer has one place more than EXPANSION_MAX, and the returned value serves as the length
  // of the string built from it.
  auto expand = [](const std::string& templ, const std::string& desc, uint32_t elapsed) {
    char out[EXPANSION_MAX + 1];
    return std::string(out, expandTemplate(templ.c_str(), out, {desc.c_str(), elapsed, nullptr}));
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string before = part(true), after = part(false);
    const std::string templ = before + "<desc>" + after;
    std::string own;
    // One to twenty characters, with blanks twice as likely as any one letter. There are no digits
    // among them, so the player's text cannot be mistaken for part of a number.
    for (unsigned n = 1 + rng() % 20; n > 0; --n) own += "abcdefgh  "[rng() % 10];
    const std::string_view templates[] = {templ};
    // A text that is itself of the template's shape would rightly lose its own wrapping.
    if (before.empty() && after.empty()) continue;
    if (matchAwayShape(own, templ).shape != AwayShape::Other) continue;
    // One value in three comes from the whole 32-bit range, which brings in numbers of many
    // digits; the rest stay below 7200.
    const uint32_t elapsed = rng() % 3 == 0 ? rng() : rng() % 7200;
    const std::string once = expand(templ, own, elapsed);
    // The second layer gets a different elapsed value, so its numbers usually differ from those of
    // the first and the layers cannot be matched by comparing them.
    const std::string twice = expand(templ, once, elapsed / 3);
    SCOPED_TRACE(templ + " / " + own);
    for (const std::string& away : {once, twice}) {
      const OwnPart peeled = ownPart(away, templates);
      EXPECT_TRUE(peeled.any);
      EXPECT_TRUE(peeled.peeled);
      EXPECT_EQ(peeled.text, own) << away;
    }
    // The same pieces without the description tag: the expansion must be recognised as wrapping
    // alone, although the player's text was passed in.
    const std::string plain = before + after;
    const std::string_view plainTemplates[] = {plain};
    EXPECT_FALSE(ownPart(expand(plain, own, elapsed), plainTemplates).any) << plain;
  }
}

}  // namespace
