/*
 * Sends whisper messages through dispatchMessage and checks what comes back: the handled flag, the
 * name buffer as the handler leaves it, and the lines recorded in `sent`. The tests prepare the
 * global settings, awayState and clock first, and the outcome depends on all three. Some tests
 * call isBlacklistedInEffect directly to check how names are matched. The last ones replay timed
 * sequences of whispers to check how many replies one furre gets in a burst and how many furres
 * are tracked at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counter.h"
#include "away/whisper/burst.h"
#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "away/whisper/whisper.h"
#include "core_fixture.h"
#include "template/expand.h"

namespace {

// Starts each test connected, active and present; goAway() adds the away state. The helpers are
// static because they work on global state alone.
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
    // An ASSERT returns from the function it stands in, which must therefore return void; after a
    // failure here the calling test still goes on.
    ASSERT_TRUE(settings.blacklist.reserve(static_cast<uint32_t>(names.size())));
    for (const char* n : names) settings.blacklist.push(HeapString::copyOf(n));
  }
  static void goAway() {
    enterAwayMode();
    // Set after enterAwayMode() so that the 5 minutes stand whatever that call stored. Clearing
    // the records afterwards leaves just the lines that later whispers cause.
    awayState.awayStart = clock - 5 * 60;  // away for 5 minutes
    sent.clear();
    shown.clear();
  }
  // A whisper as the proxy delivers it; returns the handled flag and leaves the buffer in `name`.
  static uint8_t whisper(std::string& name, uint32_t msg = QM_WHISPERRECEIVED) {
    // The handler may rewrite the name in place, so it gets a writable copy that ends in a null.
    // `name` then takes the result, and callers compare it with the form the reply used.
    std::string buffer = name;
    buffer.push_back('\0');
    uint8_t handled = 0;
    dispatchMessage(msg, reinterpret_cast<uintptr_t>(buffer.data()), &handled);
    name = buffer.c_str();
    return handled;
  }
  // For callers that need just the flag: the rewritten name is dropped with the local copy.
  static uint8_t whisper(const char* name, uint32_t msg = QM_WHISPERRECEIVED) {
    std::string n = name;
    return whisper(n, msg);
  }
};

// The two start times lie far apart, so the text of a reply shows which one was used: 2 h 10 min
// is counted from activatedAt, 5 min from awayStart.
constexpr char ACTIVATION_TIME[] = "Been out for 2 hours and 10 minutes.";
constexpr char AWAY_TIME[] = "Been out for 0 hours and 5 minutes.";

// The rows are all eight combinations of three conditions. A furre is blacklisted in effect when
// exactly one of `invert` and `onList` holds; it then gets the activation time and is hidden,
// present or away. Anyone else gets the away time while away and nothing while present. For
// example, invert 1 with a listed furre cancels out, so while away it gets AWAY_TIME and stays
// visible.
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
    // `name` is input and output here: the checks below read the form the handler left, '|' when a
    // reply went out and a space when none did.
    EXPECT_EQ(whisper(name), r.hidden);
    if (r.reply) {
      EXPECT_EQ(sentBytes(), std::vector<std::string>{"\nwh " + name + " " + r.reply + "\n"});
      EXPECT_NE(name.find('|'), std::string::npos) << "the buffer holds the command form";
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(name.find('|'), std::string::npos) << "the buffer holds the typed form";
    }
    // The display message is judged on its own and must agree with the received one. It gets a
    // fresh literal because `name` may have been rewritten by now.
    EXPECT_EQ(whisper(r.onList ? "Sky|Dancer" : "Other|Fox", QM_WHISPERDISPLAY), r.hidden);
  }
}

// Relies on the defaults leaving hideBlacklisted off. The player is present, so the single reply
// is due to the list alone.
TEST_F(Whisper, HidingOffNeverSetsTheFlag) {
  list({"Ann"});
  EXPECT_EQ(whisper("Ann"), 0);
  EXPECT_EQ(sent.size(), 1u) << "a listed furre is still answered";
  EXPECT_EQ(whisper("Ann", QM_WHISPERDISPLAY), 0);
}

TEST_F(Whisper, NamesCompareFoldingOnlyAToZ) {
  // The hex escapes end before the 'l' or 'L', which is no hex digit. \xC9 and \xE9 differ by
  // 0x20, just as 'A' and 'a' do, so folding without a range check would make them equal.
  list({"sky dancer", "\xC9lan", "Bar|Baz"});
  EXPECT_TRUE(isBlacklistedInEffect("SKY DANCER"));
  EXPECT_TRUE(isBlacklistedInEffect("\xC9LAN"));
  EXPECT_FALSE(isBlacklistedInEffect("\xE9lan")) << "no folding beyond A-Z";
  EXPECT_FALSE(isBlacklistedInEffect("Bar Baz")) << "an entry holding '|' never matches";
  EXPECT_FALSE(isBlacklistedInEffect("sky dancers"));
}

TEST_F(Whisper, OnlyTheWholeNameMatchesAndFoldingEndsAtAAndZ) {
  // "@x" and "[y" test the edges of the folding range: adding 0x20 to '@' gives '`' and to '['
  // gives '{', so a bound that is one too wide would match those rows.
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

// The scan reads the names' keys eight at a time and a name's text only where its key matches:
// every place in a list of each length around those steps is found among names of other keys,
// and among names that share its key (its length and first three letters) or the key of one past
// the 255 characters a key counts, which the rest of the text tells apart.
TEST_F(Whisper, EveryPlaceInTheListIsFoundAndSharedKeysAreToldApartByTheText) {
  const std::string longName(300, 'q');
  for (const bool sharing : {false, true}) {
    // The lengths lie around multiples of eight, so the scan meets lists with no full group, with
    // exactly full groups and with a remainder of one or seven.
    for (const uint32_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 25u}) {
      for (uint32_t at = 0; at < count; ++at) {
        const std::string sought = "Fox " + std::to_string(at);
        settings.blacklist.clear();
        ASSERT_TRUE(settings.blacklist.reserve(count));
        for (uint32_t i = 0; i < count; ++i) {
          // The sought name ends in "a" and its rivals in "b", with equal length and equal first
          // letters, so their keys agree and the last character decides. The "Wolf" names already
          // differ in the first letters.
          const std::string name = i == at      ? sought + "a"
                                   : !sharing   ? "Wolf " + std::to_string(i)
                                   : i % 2 == 0 ? sought + "b"
                                                : longName + "x";
          settings.blacklist.push(HeapString::copyOf(name));
        }
        SCOPED_TRACE(std::to_string(count) + " names, listed at " + std::to_string(at) +
                     (sharing ? ", others sharing keys" : ""));
        EXPECT_TRUE(isBlacklistedInEffect("FOX " + std::to_string(at) + "A"));
        EXPECT_FALSE(isBlacklistedInEffect(sought + "c"));
        EXPECT_FALSE(isBlacklistedInEffect(longName + "y"));
        // The long name stands at odd places when keys are shared. A single-name list has no such
        // place; the shortest other list, of 7, has three (1, 3 and 5), and the sought name can
        // take just one of them.
        EXPECT_EQ(isBlacklistedInEffect(longName + "x"), sharing && count > 1);
        // 280 and 301 characters both exceed what a key can count, so this name shares its key
        // with the listed long one and the text must reject it.
        EXPECT_FALSE(isBlacklistedInEffect(std::string(280, 'q'))) << "a key counts to 255";
      }
    }
  }
}

// The dialog's OK builds a new list and moves it into the settings: the names and their keys go
// with it, and the list moved from holds none.
TEST_F(Whisper, AListMovedIntoTheSettingsIsScannedAsBefore) {
  // Nine names make one group of eight and a remainder of one, so finding "Kit" at index 8 shows
  // that the keys past the first group were moved too.
  NameList names;
  ASSERT_TRUE(names.reserve(9));
  for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal", "Kit"}) {
    names.push(HeapString::copyOf(name));
  }
  settings.blacklist = std::move(names);
  EXPECT_TRUE(isBlacklistedInEffect("KIT"));
  EXPECT_TRUE(isBlacklistedInEffect("ann"));
  EXPECT_FALSE(isBlacklistedInEffect("Kat"));
  EXPECT_FALSE(names.present());
  EXPECT_EQ(names.count(), 0u);
  // This uses the move constructor, where the step above used move assignment; each must leave its
  // source empty.
  const NameList taken(std::move(settings.blacklist));
  EXPECT_EQ(taken.count(), 9u);
  // Keys are made from folded letters, so another spelling gives the same key, and push order is
  // kept.
  EXPECT_EQ(taken.keys()[8], NameList::keyOf("kIT"));
  EXPECT_FALSE(isBlacklistedInEffect("Kit")) << "the settings' list is empty once moved from";
}

// The name arrives with a space, and both the command and the tag carry '|'. Ten whispers are as
// many as one burst has answered, so the last is still due a reply.
TEST_F(Whisper, FurreTagShowsTheCommandFormAndEveryWhisperIsAnswered) {
  awayState.whisperWorking = HeapString::copyOf("Hi <furre>!");
  goAway();
  for (int i = 0; i < 10; ++i) whisper("Sky Dancer");
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[9].bytes, "\nwh Sky|Dancer Hi Sky|Dancer!\n");
}

// A line holds at most 2,047 characters. "\nwh Ann " takes 8 and the closing line break 1, which
// leaves 2,038 of the 2,047 letters. Without text the frame takes 6, so a name of 2,041 just fits
// and one of 2,042 would need 2,048.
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

// A reply is one line, so a break inside the name would end the command early and turn the rest
// into a line of its own. The player is away, so a reply would otherwise be due; a lone "\r"
// counts as a break too.
TEST_F(Whisper, NameHoldingALineBreakGetsNoReply) {
  goAway();
  std::string name = "Ann|Bee\ndesc pwned";
  whisper(name);
  EXPECT_EQ(name, "Ann Bee\ndesc pwned") << "no reply: the buffer keeps the typed form";
  whisper("Ann\r");
  EXPECT_TRUE(sent.empty());
}

TEST_F(Whisper, AnEmptyNameGetsNoReplyAwayOrBlacklisted) {
  // Both reasons for a reply hold at first, blacklisted and away; clearing the inversion below
  // leaves just the second.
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

// A burst, step by step: each step moves the clock on (or back), then a furre whispers, or the
// player goes away or comes back.
enum class Act { Whisper, GoAway, ComeBack };
// `act` comes last and has a default, so a whisper step needs three values. For going away and
// coming back, `who` and `answered` are not read.
struct BurstStep {
  int32_t after;  // seconds the clock moves before the step
  std::string who;
  bool answered;  // for a whisper: whether a reply went to it
  Act act = Act::Whisper;
};

// `count` whispers of `who` at once, the first `answered` of them answered.
std::vector<BurstStep> atOnce(const char* who, int count, int answered, int32_t after = 0) {
  std::vector<BurstStep> steps;
  // `after` applies to the first whisper; the others add 0 and so fall in the same second.
  for (int i = 0; i < count; ++i) steps.push_back({i == 0 ? after : 0, who, i < answered});
  return steps;
}
// Takes the left side by value so that the table can chain sequences with '+'.
std::vector<BurstStep> operator+(std::vector<BurstStep> a, const std::vector<BurstStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Furres F`first` to F`last`, one whisper each at once, each answered or not.
std::vector<BurstStep> furres(int first, int last, bool answered, int32_t after = 0) {
  std::vector<BurstStep> steps;
  // The delay goes to the first furre alone, so the whole group whispers at one moment.
  for (int i = first; i <= last; ++i) {
    std::string name = "F";  // appended: GCC 12 takes "F" + a string for an overlapping copy
    name += std::to_string(i);
    steps.push_back({i == first ? after : 0, name, answered});
  }
  return steps;
}

// A burst allows ten replies and ends after 60 seconds without a counted whisper. Held whispers
// count, so after eleven at once, one at 59 s and one at 118 s are held, and one at 178 s is
// answered. Whispers that are due no reply do not count: ten answered at 0 s, then two at 30 s and
// 59 s while present, still allow a reply at 60 s once away again.
TEST_F(Whisper, RepliesToAFurreEndWithTenInABurst) {
  const BurstStep away = {0, "", false, Act::GoAway}, back = {0, "", false, Act::ComeBack};
  // In the rows with 32 furres, a 33rd finds no entry and is held, without prolonging anything.
  // When the clock goes back, the waiting minute starts from the earlier reading: with the table
  // filled at T, a whisper at T-5 and another at T+54 are held, and one at T+55 is answered, 60 s
  // after T-5.
  struct Row {
    const char* what;
    bool startAway;
    bool listBot;  // "Helper Bot" on the list
    uint8_t invert;
    uint8_t hide;
    std::vector<BurstStep> steps;
  } rows[] = {
      {"ten at once get ten", true, false, 0, 0, atOnce("Helper|Bot", 10, 10)},
      {"the eleventh and later ones are held", true, false, 0, 0, atOnce("Helper|Bot", 13, 10)},
      {"a quiet minute starts a new burst", true, false, 0, 0,
       atOnce("Helper|Bot", 11, 10) + atOnce("Helper|Bot", 11, 10, 60)},
      {"less than a minute apart the burst goes on, held whispers too", true, false, 0, 0,
       atOnce("Helper|Bot", 11, 10) + atOnce("Helper|Bot", 1, 0, 59) +
           atOnce("Helper|Bot", 1, 0, 59) + atOnce("Helper|Bot", 1, 1, 60)},
      {"a whisper every 59 seconds is answered ten times",
       true,
       false,
       0,
       0,
       {{0, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", true},
        {59, "Ann", false},
        {59, "Ann", false}}},
      {"a person writing once a minute is always answered", true, false, 0, 0,
       atOnce("Ann", 1, 1) + atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) +
           atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) +
           atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) +
           atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60) + atOnce("Ann", 1, 1, 60)},
      {"every spelling is one furre, and a held one holds nobody else", true, false, 0, 0,
       atOnce("Helper|Bot", 4, 4) + atOnce("helper bot", 4, 4) + atOnce("HELPER BOT", 4, 2) +
           atOnce("Helper|Bots", 2, 2) + atOnce("Helper|Bo", 2, 2) + atOnce("Ann", 1, 1)},
      {"a listed furre while present", false, true, 0, 0, atOnce("Helper|Bot", 12, 10)},
      {"the burst of a listed furre goes on across the return", false, true, 0, 0,
       atOnce("Helper|Bot", 6, 6) + std::vector<BurstStep>{away} + atOnce("Helper|Bot", 6, 4) +
           std::vector<BurstStep>{back} + atOnce("Helper|Bot", 1, 0, 30)},
      {"while present an unlisted furre gets nothing, and it neither counts nor goes on", false,
       false, 0, 0,
       atOnce("Ann", 5, 0) + std::vector<BurstStep>{away} + atOnce("Ann", 10, 10) +
           std::vector<BurstStep>{back} + atOnce("Ann", 1, 0, 30) + atOnce("Ann", 1, 0, 29) +
           std::vector<BurstStep>{away} + atOnce("Ann", 1, 1, 1)},
      {"inverted and empty, present: everybody is listed", false, false, 1, 0,
       atOnce("Helper|Bot", 11, 10) + atOnce("Ann", 11, 10)},
      {"hidden whispers stay hidden, answered or held", true, true, 0, 1,
       atOnce("Helper|Bot", 12, 10)},
      {"inverted, empty and hidden, present", false, false, 1, 1, atOnce("Helper|Bot", 12, 10)},
      {"32 furres at once, and a 33rd only once an entry is free", true, false, 0, 0,
       furres(1, 32, true) + furres(33, 33, false) + furres(33, 33, false, 59) +
           furres(33, 33, true, 1) + furres(1, 1, true)},
      {"a quiet minute frees every entry", true, false, 0, 0,
       furres(1, 32, true) + furres(33, 64, true, 60) + furres(65, 65, false)},
      {"a clock set back neither ends the burst nor lengthens it", true, false, 0, 0,
       atOnce("Helper|Bot", 11, 10) + atOnce("Helper|Bot", 2, 0, -1) +
           atOnce("Helper|Bot", 1, 0, -3600) + atOnce("Helper|Bot", 1, 1, 60)},
      {"a clock set back leaves a full table full, for a minute as it passes", true, false, 0, 0,
       furres(1, 32, true) + furres(33, 33, false) + furres(33, 33, false, -5) +
           furres(33, 33, false, 59) + furres(33, 33, true, 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The framework has already run SetUp once and runs TearDown at the end, so this order keeps
    // the calls paired and gives each row a fresh start.
    TearDown();
    SetUp();
    if (r.listBot) list({"Helper Bot"});
    settings.invertBlacklist = r.invert;
    settings.hideBlacklisted = r.hide;
    if (r.startAway) goAway();
    int number = 0;
    for (const BurstStep& step : r.steps) {
      SCOPED_TRACE(testing::Message() << "step " << ++number);
      clock += static_cast<uint32_t>(step.after);
      if (step.act == Act::GoAway) {
        enterAwayMode();
        continue;
      }
      if (step.act == Act::ComeBack) {
        leaveAwayMode();
        continue;
      }
      // Also drops whatever going away or coming back has sent, so the checks below see this
      // whisper's line alone.
      sent.clear();
      std::string name = step.who;
      // The list is matched against names with spaces, while the steps may spell them with '|'.
      // The expected flag ignores `answered`, so a held whisper must be hidden just like an
      // answered one.
      std::string typed = name;
      std::replace(typed.begin(), typed.end(), '|', ' ');
      const bool hidden = isBlacklistedInEffect(typed) && r.hide;
      EXPECT_EQ(whisper(name), hidden ? 1 : 0) << step.who;
      if (step.answered) {
        // Must stop the test on failure, because the next check reads sent[0].
        ASSERT_EQ(sent.size(), 1u) << step.who;
        EXPECT_TRUE(sent[0].bytes.starts_with("\nwh " + name + " ")) << sent[0].bytes;
      } else {
        EXPECT_TRUE(sent.empty()) << step.who;
      }
    }
  }
}

// The clock stands still, so the whole run is one burst: 40 furres whisper 12 times each, 480 in
// all, and 32 times 10 makes 320 lines. Rounds eleven and twelve are held, and the last eight
// furres find no free entry.
TEST_F(Whisper, JudgingBurstsTakesNoMemory) {
  goAway();
  // Static because a lambda without captures cannot reach an ordinary local variable; it is reset
  // separately since a static keeps its value if the test runs again.
  static size_t lines;
  lines = 0;
  // Replaces the recording port with a bare counter, so that storing lines does not add
  // allocations to the count.
  ports.sendToServer = [](uint32_t, const char*, uint32_t) { ++lines; };
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.emplace_back("Furre|");
    names.back() += std::to_string(i);
  }
  // Read once the names are built, so their own memory is left out.
  const size_t before = allocCounts().allocations;
  for (int round = 0; round < 12; ++round) {
    for (std::string& name : names) {
      uint8_t handled = 0;
      // Passes the string's own buffer instead of calling whisper(), whose copies could allocate.
      // The handler may change '|' to a space in it, and the next round must still take it for the
      // same furre.
      dispatchMessage(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(name.data()), &handled);
    }
  }
  EXPECT_EQ(allocCounts().allocations, before);
  EXPECT_EQ(lines, BURST_FURRES * BURST_REPLIES) << "the first 32 furres, ten replies each";
}

}  // namespace
