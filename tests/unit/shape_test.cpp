#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/model.h"
#include "template/expand.h"
#include "template/shape.h"

namespace {

const std::string BANNER = bannerText;
const std::string DEFAULT = DEFAULT_DESC_TEMPLATE;

// What the module keeps of a reported description, given the templates whose away texts it may
// be: the text as it is, nothing at all, or the part that stands for "<desc>".
constexpr const char* AS_IS = "(as is)";
constexpr const char* NOTHING = "(nothing)";
struct Case {
  const char* what;
  std::vector<std::string> templates;
  std::string text;
  const char* own;
};

TEST(Shape, WhatIsCapturedOfAReportedDescription) {
  const std::string wolf = "A grey wolf.";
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
      {"template without <desc>, its shape",
       {"Out fishing for <mins> minutes"},
       "Out fishing for 125 minutes",
       NOTHING},
      {"template without <desc>, another text",
       {"Out fishing for <mins> minutes"},
       "Out fishing for a while",
       AS_IS},
      {"template with two <desc>", {"<desc> [AFF <hour>h] <desc>"}, "wolf [AFF 1h] wolf", AS_IS},
      {"template that is <desc> alone", {"<desc>"}, wolf + " [AFF 0h,0m]", AS_IS},
      {"the template's words without digits", {DEFAULT}, wolf + " [AFF h,m]", AS_IS},
      {"the template's words inside the text", {DEFAULT}, "Say [AFF 1h,2m] to me", AS_IS},
      {"empty <desc>", {DEFAULT}, " [AFF 0h,0m]", ""},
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
      {"prefix and suffix share the digits fairly", {"<min><desc><sec>"}, "12", ""},
      {"one of two templates, then the other",
       {DEFAULT, "<desc> gone fishing"},
       wolf + " gone fishing [AFF 0h,3m] gone fishing",
       "A grey wolf."},
      {"nothing own under a wrapping", {DEFAULT, "Away <min>m"}, "Away 3m [AFF 0h,1m]", NOTHING},
      {"no templates", {}, wolf + " [AFF 2h,13m]", AS_IS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string_view> templates(c.templates.begin(), c.templates.end());
    const OwnPart own = ownPart(c.text, templates);
    if (c.own == NOTHING) {
      EXPECT_FALSE(own.any);
      continue;
    }
    EXPECT_TRUE(own.any);
    EXPECT_EQ(own.peeled, c.own != AS_IS);
    EXPECT_EQ(own.text, c.own == AS_IS ? c.text : std::string(c.own));
  }
}

}  // namespace
