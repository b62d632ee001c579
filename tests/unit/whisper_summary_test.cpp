/*
 * Checks the notice that tells a returning player who whispered while they were away. Most tests
 * drive the module through dispatchMessage: a client line starts the away period, whispers arrive,
 * and a key press ends it, after which shown holds the leaving notice and, if anything was
 * counted, the summary. Two tests also call writeWhisperSummary with a buffer of their own, and
 * one counts names directly with countWhisper. The counts outlive a single away period, so several
 * tests check when they are cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "away/activation.h"
#include "away/dispatch.h"
#include "away/engine.h"
#include "away/messages.h"
#include "away/whisper/whisper_summary.h"
#include "core_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// The frame around the summary, line feeds included, so that the rows spell out only the sentence
// itself.
std::string notice(const std::string& body) {
  return "\n(<>Dozlet: " + body + "\n";
}

// Starts each test switched on, connected, with a description already reported and the player
// present. The helpers are static so that the table's lambdas, which capture nothing, can call
// them.
class WhisperSummary : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    loadDefaultsAndSwitchOn();
    message(QM_CONNECTED);
    message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>("A tall fox."));
  }
  // Returns the handled flag as the dispatcher leaves it. A nonzero starting value stands for a
  // message that was already marked handled when it arrived.
  static uint8_t message(uint32_t msg, uintptr_t wParam = 0, uint8_t handledIn = 0) {
    uint8_t handled = handledIn;
    dispatchMessage(msg, wParam, &handled);
    return handled;
  }
  // A whisper as the proxy delivers it, in a writable buffer; returns the buffer afterwards.
  static std::string whisper(const std::string& name, uint8_t handledIn = 0) {
    // The name is copied because the module may change it in place: "Bo|Rin" comes back as "Bo
    // Rin". The added zero ends the name for the receiver, and reading through c_str() drops it
    // again from the result.
    std::string buffer = name;
    buffer.push_back('\0');
    message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(buffer.data()), handledIn);
    return buffer.c_str();
  }
  static void afk(const char* line = "@afk") {
    message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(line));
  }
  static void key() { message(WM_KEYDOWN, 'a'); }
  static void list(std::initializer_list<const char*> names) {
    // Room is reserved before the first push. This fatal check leaves only the helper, so the
    // calling test goes on after a failure.
    ASSERT_TRUE(settings.blacklist.reserve(static_cast<uint32_t>(names.size())));
    for (const char* n : names) settings.blacklist.push(HeapString::copyOf(n));
  }
  // All whispers of one furre come together before the next furre starts, so the order of first
  // whispers is the order of the numbers.
  static void furres(int first, int last, int whispersEach = 1) {
    for (int i = first; i <= last; ++i) {
      std::string name = "F";
      name += std::to_string(i);
      for (int w = 0; w < whispersEach; ++w) whisper(name);
    }
  }
};

// The count text follows each name: furreList(1, 3, " (2)") gives "F1 (2), F2 (2), F3 (2)". The
// caller adds the full stop.
std::string furreList(int first, int last, const std::string& count = "") {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += i == first ? "F" : ", F";
    text += std::to_string(i);
    text += count;
  }
  return text;
}

// One character longer than the 49 that are shown, so even the bare string is cut in a notice.
const std::string FIFTY_A(50, 'a');
const std::string FIFTY_B(50, 'b');

TEST_F(WhisperSummary, WhatTheReturnShows) {
  struct Row {
    const char* what;
    // A plain function pointer, so a row cannot capture anything; it acts through the fixture's
    // static helpers and the global state.
    void (*play)();
    Texts afterExit;  // what the client is shown right after the leaving notice
  } rows[] = {
      {"no whisper", [] { afk(); }, {}},
      {"one whisper",
       [] { afk(), whisper("Ann"); },
       {notice("1 whisper while you were away: Ann.")}},
      {"several from one furre, in the order of their first whisper",
       [] {
         afk();
         for (const char* n : {"Ann", "Bo", "Ann", "Kit|the|fox", "Ann"}) whisper(n);
       },
       {notice("5 whispers while you were away: Ann (3), Bo, Kit the fox.")}},
      {"names differing only in the case of A to Z are one furre, shown as first named",
       [] {
         // The last two names differ in one byte that is an upper and a lower case letter in
         // Latin-1. Folding covers A to Z only, so they stay two furres.
         afk();
         for (const char* n : {"aNN", "Ann", "ANN", "\xC9lan", "\xE9lan"}) whisper(n);
       },
       {notice("5 whispers while you were away: aNN (3), \xC9lan, \xE9lan.")}},
      {"'|' is a blank, and line breaks are shown as blanks",
       [] {
         // The first three names are equal once case and '|' are folded. Carriage return and line
         // feed become a blank each, hence the two blanks in "Two  Lines".
         afk();
         for (const char* n : {"Kit the fox", "Kit|the|fox", "KIT|The fox", "Two\r\nLines"}) {
           whisper(n);
         }
       },
       {notice("4 whispers while you were away: Kit the fox (3), Two  Lines.")}},
      {"a name is shown with its first 49 characters, and told apart by all of them",
       [] {
         // Names ending in x and X fold together and count 2. The one ending in y, the bare fifty
         // and its first 49 characters are three more furres, though all four entries read the
         // same.
         afk();
         whisper(FIFTY_A + "x"), whisper(FIFTY_A + "y"), whisper(FIFTY_A + "X");
         whisper(FIFTY_A), whisper(FIFTY_A.substr(0, 49));
       },
       {notice("5 whispers while you were away: " + FIFTY_A.substr(0, 49) + " (2), " +
               FIFTY_A.substr(0, 49) + ", " + FIFTY_A.substr(0, 49) + ", " + FIFTY_A.substr(0, 49) +
               ".")}},
      {"20 furres are all named",
       [] { afk(), furres(1, 20), whisper("f1"); },
       {notice("21 whispers while you were away: F1 (2), " + furreList(2, 20) + ".")}},
      {"past 20 furres the others are summed",
       [] { afk(), furres(1, 20), furres(21, 23, 2), whisper("f20"), whisper("F22"); },
       {notice("28 whispers while you were away: " + furreList(1, 19) +
               ", F20 (2), and 7 from others.")}},
      {"hidden whispers are not counted; a listed furre who is not hidden is",
       [] {
         // Spy is hidden under both spellings, which leaves Ann. The setting is then turned off,
         // so Sky Dancer is counted in spite of being listed: two in all.
         list({"Spy", "Sky Dancer"});
         settings.hideBlacklisted = 1;
         afk(), whisper("Spy"), whisper("Ann"), whisper("spy");
         settings.hideBlacklisted = 0;  // judged as each whisper arrives
         whisper("Sky|Dancer");
       },
       {notice("2 whispers while you were away: Ann, Sky Dancer.")}},
      {"an inverted list hides everybody not on it",
       [] {
         list({"Ann"});
         settings.invertBlacklist = 1;
         settings.hideBlacklisted = 1;
         afk(), whisper("Bo"), whisper("Ann");
       },
       {notice("1 whisper while you were away: Ann.")}},
      {"whispers while present are not counted",
       [] {
         list({"Ann"});
         whisper("Ann"), whisper("Bo"), afk(), whisper("Cyd");
       },
       {notice("1 whisper while you were away: Cyd.")}},
      {"an empty whisper template sends nothing, and whispers are counted all the same",
       [] {
         // The working copy is what gets used while away, so resetting the setting alone would not
         // be enough; resetWorkingTemplates carries the absence over.
         settings.whisperTemplate.reset();
         resetWorkingTemplates();
         afk(), whisper("Ann"), whisper("Ann");
         EXPECT_EQ(whisper("Bo|Rin"), "Bo Rin");
         list({"Spy"});
         settings.hideBlacklisted = 1;
         char spy[] = "Spy";
         EXPECT_EQ(message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(spy)), 0)
             << "with nothing to reply, the whisper is hidden by its display message alone";
         EXPECT_TRUE(sent.size() == 1 && sent[0].bytes.starts_with("\ndesc "));
       },
       {notice("3 whispers while you were away: Ann (2), Bo Rin.")}},
      {"a flag set on entry, an empty name and a whisper while disconnected are not counted",
       [] {
         afk(), whisper("Ann", 1), whisper("");
         // The connection is brought back so that the key press after the row still finds the
         // player away and shows the leaving notice.
         message(QM_DISCONNECTED), whisper("Bo"), message(QM_CONNECTED);
       },
       {}},
      {"a furre that was held shows the replies it got; the others read as before",
       [] {
         // Of the 57 whispers only 10 were answered, and the gap is what makes the notice mention
         // replies. Ann got a reply to both of hers, so her entry has the plain form.
         afk();
         for (int i = 0; i < 57; ++i) whisper("Helper|Bot");
         whisper("Ann"), whisper("Ann");
       },
       {notice("59 whispers while you were away: Helper Bot (57, 10 answered), Ann (2).")}},
      {"the replies counted are those of the period, and a full table holds a furre too",
       [] {
         // F1 to F31 and Helper Bot are 32 different furres before the away period starts. Helper
         // Bot has had 8 replies by then and gets 2 more, of which only those 2 are reported; Late
         // finds the table full and gets none.
         settings.invertBlacklist = 1;  // every furre answered, present or not
         furres(1, 31);
         for (int i = 0; i < 8; ++i) whisper("Helper|Bot");
         afk();
         for (int i = 0; i < 3; ++i) whisper("Helper|Bot");
         whisper("Late");
       },
       {notice(
           "4 whispers while you were away: Helper Bot (3, 2 answered), Late (1, 0 answered).")}},
      {"a name that cannot be whispered to got no replies, held or not",
       [] {
         // The line breaks in the name keep replies from being sent at all, so the notice says 0
         // answered for the 11 whispers.
         afk();
         for (int i = 0; i < 11; ++i) whisper("Two\r\nLines");
       },
       {notice("11 whispers while you were away: Two  Lines (11, 0 answered).")}},
      {"held and hidden is not counted",
       [] {
         // Hiding is decided apart from the limit on replies: the last two of the 12 whispers go
         // past that limit and still stay out of the count.
         list({"Helper Bot"});
         settings.hideBlacklisted = 1;
         afk();
         for (int i = 0; i < 12; ++i) whisper("Helper|Bot");
         whisper("Ann");
       },
       {notice("1 whisper while you were away: Ann.")}},
      {"\"@afk\" while away keeps the count",
       [] { afk(), whisper("Ann"), afk("@afk again"), whisper("Ann"); },
       {notice("2 whispers while you were away: Ann (2).")}},
      {"two away periods in a row: the second starts from nothing",
       [] {
         // Entries 0 and 1 are the entering and leaving notices, so the first summary is entry 2.
         // Bo whispers between the two periods and appears in neither.
         afk(), whisper("Ann"), key(), whisper("Bo"), afk(), whisper("Cyd");
         EXPECT_EQ(shown[2], notice("1 whisper while you were away: Ann."));
       },
       {notice("1 whisper while you were away: Cyd.")}},
      {"switching off while away forgets the count",
       [] { afk(), whisper("Ann"), switchOff(), switchOn(), afk(), whisper("Bo"); },
       {notice("1 whisper while you were away: Bo.")}},
      {"switching on while away forgets the count",
       [] { afk(), whisper("Ann"), switchOn(), afk(), whisper("Bo"); },
       {notice("1 whisper while you were away: Bo.")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets a fresh module. Tearing down first undoes the set-up done before the test or
    // by the previous row, so the two calls stay paired.
    TearDown();
    SetUp();
    r.play();
    // Taken after the row has played, so notices from earlier periods within the row are left out
    // of the comparison.
    const size_t before = shown.size();
    key();
    Texts expected = {EXIT_NOTICE};
    expected.insert(expected.end(), r.afterExit.begin(), r.afterExit.end());
    EXPECT_EQ(Texts(shown.begin() + static_cast<long>(before), shown.end()), expected);
  }
}

// Past the characters shown, a name is still told apart by each of its characters as the
// blacklist tells them: every byte value at places in the first, a middle and the last step of
// eight (first and last bytes of a step among them), and in the few characters after the last step,
// against its folded form (one furre) and against another byte that folds differently (two).
TEST_F(WhisperSummary, LongNamesAreToldApartByEveryCharacter) {
  // Repeats the comparison rule independently of the module: A to Z become lower case, '|' becomes
  // a blank, and other bytes stay as they are.
  auto fold = [](unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    return c == '|' ? static_cast<unsigned char>(' ') : c;
  };
  const std::string base = FIFTY_A + std::string(30, 'q');  // 80: ten steps of eight
  const std::string start = FIFTY_A.substr(0, SUMMARY_SHOWN_MAX);
  // The name has 84 characters, so 49 is the first one not shown and 83 the very last. 55 and 56
  // lie on either side of a step boundary, and 79 ends the last full step.
  for (const size_t place :
       {size_t{49}, size_t{55}, size_t{56}, size_t{60}, size_t{64}, size_t{79}, size_t{83}}) {
    for (int value = 1; value < 256; ++value) {
      const auto c = static_cast<unsigned char>(value);
      std::string name = base + "xyzw";
      std::string same = name, other = name;
      name[place] = static_cast<char>(c);
      same[place] = static_cast<char>(fold(c));
      other[place] = static_cast<char>(fold(c) ^ 0x01);
      SCOPED_TRACE(testing::Message() << place << " " << value);
      char buffer[SUMMARY_NOTICE_MAX + 1];
      // No away period starts here to empty the summary, so it has to be cleared before each pair
      // of names.
      clearWhisperSummary();
      countWhisper(name), countWhisper(same);
      writeWhisperSummary(buffer, sizeof buffer);
      ASSERT_EQ(std::string(buffer), notice("2 whispers while you were away: " + start + " (2)."));
      // Another byte: one bit off the folded one, or its other case where it has none.
      std::string flipped = name;
      flipped[place] = static_cast<char>(fold(c) ^ 0x20);
      for (const std::string& different : {other, flipped}) {
        // Flipping the case bit of a letter gives the same furre: for A the folded byte is a, and
        // flipping it gives A again. Such pairs are skipped, while the other variant, one bit off,
        // still tests that value: a becomes a backquote.
        if (fold(static_cast<unsigned char>(different[place])) == fold(c)) continue;
        clearWhisperSummary();
        countWhisper(name), countWhisper(different);
        writeWhisperSummary(buffer, sizeof buffer);
        ASSERT_EQ(std::string(buffer),
                  notice("2 whispers while you were away: " + start + ", " + start + "."));
      }
    }
  }
  clearWhisperSummary();  // counted here straight into the summary, with no away period
}

TEST_F(WhisperSummary, LeavingAwayModeAnyOtherWayShowsNothing) {
  // The plus signs turn the lambdas into function pointers of one type, which the braced list
  // needs. The key press after leaving would bring out a summary that was still waiting, yet the
  // entering notice must remain the only one.
  for (void (*leave)() : {+[] { switchOff(); }, +[] { switchOn(); }, +[] { releaseState(); }}) {
    TearDown();
    SetUp();
    afk(), whisper("Ann");
    leave();
    key();
    EXPECT_EQ(shown, Texts{ENTER_NOTICE});
  }
}

// The counts live as long as the DLL, and a proxy may call Shutdown and then OnLoad again without
// freeing it: what was counted before Shutdown is not told on the next load's first return. Only
// what the two exports do runs between them, not the fixture's clearing of the counts.
TEST_F(WhisperSummary, ALoadAfterAnUnloadWhileAwayStartsCountingAfresh) {
  afk(), whisper("Ann"), whisper("Bo");
  // Called while still away with two whispers counted, which is the state that must not survive
  // into the next load.
  releaseState();
  loadDefaultsAndSwitchOn();
  message(QM_CONNECTED);
  message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>("A tall fox."));
  shown.clear();
  // An away period without whispers comes first: leftover counts would show here as a third
  // notice.
  afk(), key();
  EXPECT_EQ(shown, (Texts{ENTER_NOTICE, EXIT_NOTICE}));
  shown.clear();
  afk(), whisper("Cy"), key();
  EXPECT_EQ(shown,
            (Texts{ENTER_NOTICE, EXIT_NOTICE, notice("1 whisper while you were away: Cy.")}));
}

// The longest notice: 20 names at the shown limit, each held with the largest counts, and the
// others.
TEST_F(WhisperSummary, TheLongestNoticeFitsItsBound) {
  afk();
  for (char c = 'a'; c < 'a' + 20; ++c) {
    // Eleven whispers are one more than the ten that get replies, which forces the longer form
    // with the answered count into each of the 20 entries.
    for (int w = 0; w < 11; ++w) whisper(std::string(SUMMARY_SHOWN_MAX + 5, c));
  }
  whisper("more"), whisper("more");
  char buffer[SUMMARY_NOTICE_MAX + 1];
  // The total here is 20 times 11 plus 2, which is 222, three digits. The counts 11 and 10 have
  // two digits each and the others one, which is where the missing digits added below come from:
  // 20 times 16, plus 7 and 9, or 336 characters.
  const size_t length = writeWhisperSummary(buffer, sizeof buffer);
  const std::string expectedEnd =
      std::string(SUMMARY_SHOWN_MAX, 't') + " (11, 10 answered), and 2 from others.\n";
  EXPECT_EQ(std::string(buffer, length).substr(length - expectedEnd.size()), expectedEnd);
  // Measuring up to the first zero gives the same length, so the text is terminated and has no
  // zero inside.
  EXPECT_EQ(std::string(buffer).size(), length);
  // With ten digits in every number (eight more in each count of whispers and of replies, seven
  // in the total, nine in the others) it is the bound.
  EXPECT_EQ(length + 20 * (8 + 8) + 7 + 9, SUMMARY_NOTICE_MAX);
  EXPECT_LT(SUMMARY_NOTICE_MAX, 2048u);
}

TEST_F(WhisperSummary, CountingTakesNoMemory) {
  // Without a template no reply is built, so the measurement covers the counting and the writing
  // of the notice alone.
  settings.whisperTemplate.reset();
  resetWorkingTemplates();
  afk();
  const size_t before = allocCounts().allocations;
  furres(1, 30, 2);
  char buffer[SUMMARY_NOTICE_MAX + 1];
  writeWhisperSummary(buffer, sizeof buffer);
  // Compared before the expected text is put together, as those strings may allocate. Thirty
  // furres with two whispers each make 60; 20 are named and the other ten account for the 20 from
  // others.
  EXPECT_EQ(allocCounts().allocations, before);
  EXPECT_EQ(std::string(buffer), notice("60 whispers while you were away: " +
                                        furreList(1, 20, " (2)") + ", and 20 from others."));
}

}  // namespace
