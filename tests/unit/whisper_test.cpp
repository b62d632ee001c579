#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "away/whisper.h"
#include "core_fixture.h"
#include "template/expand.h"

namespace {

class Whisper : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaults();
    awayState.connected = true;
    awayState.active = true;
    awayState.activatedAt = clock - (2 * 3600 + 10 * 60);  // switched on 2 h 10 min ago
  }
  static void list(std::initializer_list<const char*> names) {
    ASSERT_TRUE(settings.blacklist.reserve(static_cast<uint32_t>(names.size())));
    for (const char* n : names) settings.blacklist.push(HeapString::copyOf(n));
  }
  static void goAway() {
    enterAwayMode();
    awayState.awayStart = clock - 5 * 60;  // away for 5 minutes
    sent.clear();
    shown.clear();
  }
  // A whisper as the proxy delivers it; returns the handled flag and leaves the buffer in `name`.
  static uint8_t whisper(std::string& name, uint32_t msg = QM_WHISPERRECEIVED) {
    std::string buffer = name;
    buffer.push_back('\0');
    uint8_t handled = 0;
    dispatchMessage(msg, reinterpret_cast<uintptr_t>(buffer.data()), &handled);
    name = buffer.c_str();
    return handled;
  }
  static uint8_t whisper(const char* name, uint32_t msg = QM_WHISPERRECEIVED) {
    std::string n = name;
    return whisper(n, msg);
  }
};

constexpr char ACTIVATION_TIME[] = "Been out for 2 hours and 10 minutes.";
constexpr char AWAY_TIME[] = "Been out for 0 hours and 5 minutes.";

TEST_F(Whisper, WhoGetsAReplyWithWhichTimesAndWhoIsHidden) {
  struct Row {
    uint8_t invert;
    bool onList;
    bool away;
    const char* reply;  // null: none
    uint8_t hidden;
  } rows[] = {
      {0, true, true, ACTIVATION_TIME, 1},  {0, true, false, ACTIVATION_TIME, 1},
      {0, false, true, AWAY_TIME, 0},       {0, false, false, nullptr, 0},
      {1, true, true, AWAY_TIME, 0},        {1, true, false, nullptr, 0},
      {1, false, true, ACTIVATION_TIME, 1}, {1, false, false, ACTIVATION_TIME, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "invert " << int(r.invert) << " listed " << r.onList << " away " << r.away);
    SetUp();
    list({"Sky Dancer"});
    settings.invertBlacklist = r.invert;
    settings.hideBlacklisted = 1;
    if (r.away) goAway();
    std::string name = r.onList ? "Sky|Dancer" : "Other|Fox";
    EXPECT_EQ(whisper(name), r.hidden);
    if (r.reply) {
      EXPECT_EQ(sentBytes(), std::vector<std::string>{"\nwh " + name + " " + r.reply + "\n"});
      EXPECT_NE(name.find('|'), std::string::npos) << "the buffer holds the command form";
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(name.find('|'), std::string::npos) << "the buffer holds the typed form";
    }
    EXPECT_EQ(whisper(r.onList ? "Sky|Dancer" : "Other|Fox", QM_WHISPERDISPLAY), r.hidden);
  }
}

TEST_F(Whisper, HidingOffNeverSetsTheFlag) {
  list({"Ann"});
  EXPECT_EQ(whisper("Ann"), 0);
  EXPECT_EQ(sent.size(), 1u) << "a listed furre is still answered";
  EXPECT_EQ(whisper("Ann", QM_WHISPERDISPLAY), 0);
}

TEST_F(Whisper, NamesCompareFoldingOnlyAToZ) {
  list({"sky dancer", "\xC9lan", "Bar|Baz"});
  EXPECT_TRUE(isBlacklistedInEffect("SKY DANCER"));
  EXPECT_TRUE(isBlacklistedInEffect("\xC9LAN"));
  EXPECT_FALSE(isBlacklistedInEffect("\xE9lan")) << "no folding beyond A-Z";
  EXPECT_FALSE(isBlacklistedInEffect("Bar Baz")) << "an entry holding '|' never matches";
  EXPECT_FALSE(isBlacklistedInEffect("sky dancers"));
}

TEST_F(Whisper, OnlyTheWholeNameMatchesAndFoldingEndsAtAAndZ) {
  list({"Sky Dancer", "Mo", "zed", "aBE", "@x", "[y"});
  const struct {
    const char* whisperer;
    bool listed;
  } rows[] = {
      {"Sky", false},             // a proper prefix of a listed name
      {"Sky Dancer Two", false},  // a listed name is a prefix of the whisperer's
      {"M", false},
      {"Mori", false},
      {"ZED", true},
      {"Abe", true},
      {"`x", false},  // '@' and '[' stand next to A and Z and are no letters to fold
      {"{y", false},
      {"@X", true},
      {"[Y", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(isBlacklistedInEffect(r.whisperer), r.listed) << r.whisperer;
  }
}

TEST_F(Whisper, FurreTagShowsTheCommandFormAndEveryWhisperIsAnswered) {
  awayState.whisperWorking = HeapString::copyOf("Hi <furre>!");
  goAway();
  for (int i = 0; i < 10; ++i) whisper("Sky Dancer");
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[9].bytes, "\nwh Sky|Dancer Hi Sky|Dancer!\n");
}

TEST_F(Whisper, ReplyTextIsCutToTheLineButTheNameNeverIs) {
  awayState.whisperWorking = HeapString::copyOf(std::string(2047, 'w'));
  goAway();
  whisper("Ann");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 2047u);
  EXPECT_EQ(sent[0].bytes.substr(0, 8), "\nwh Ann ");
  EXPECT_EQ(sent[0].bytes.back(), '\n');

  sent.clear();
  whisper(std::string(2041, 'n').c_str());
  ASSERT_EQ(sent.size(), 1u) << "the longest name that fits still gets a reply, with no text";
  EXPECT_EQ(sent[0].bytes, "\nwh " + std::string(2041, 'n') + " \n");
  sent.clear();
  whisper(std::string(2042, 'n').c_str());
  EXPECT_TRUE(sent.empty());
}

TEST_F(Whisper, NameHoldingALineBreakGetsNoReply) {
  goAway();
  std::string name = "Ann|Bee\ndesc pwned";
  whisper(name);
  EXPECT_EQ(name, "Ann Bee\ndesc pwned") << "no reply: the buffer keeps the typed form";
  whisper("Ann\r");
  EXPECT_TRUE(sent.empty());
}

TEST_F(Whisper, AnEmptyNameGetsNoReplyAwayOrBlacklisted) {
  settings.invertBlacklist = 1;  // with an empty list, everybody is blacklisted in effect
  settings.hideBlacklisted = 1;
  goAway();
  std::string name;
  EXPECT_EQ(whisper(name), 1) << "hiding still follows the blacklist";
  EXPECT_EQ(name, "");
  settings.invertBlacklist = 0;
  EXPECT_EQ(whisper(name), 0);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(sent.empty());
}

}  // namespace
