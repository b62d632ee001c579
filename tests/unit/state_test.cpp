/*
 * Checks the steps that start, end and release away handling, called directly and without the
 * message dispatcher. Each test puts awayState and settings into a chosen condition, calls one or
 * two functions, and then reads the state along with what the fixture recorded: sent holds the
 * lines for the server, shown the notices for the player. The description captured earlier has to
 * go back out when away mode ends, which needs both a connection and a saved text.
 */
#include <gtest/gtest.h>

#include "away/activation.h"
#include "core_fixture.h"

namespace {

class AwayStateTest : public CoreTest {};

TEST_F(AwayStateTest, RestoreSendsPrefixDescriptionAndLineFeedOnly) {
  awayState.connected = true;
  awayState.savedDesc = HeapString::copyOf("0123456789");
  restoreDescription();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, std::string("\ndesc 0123456789\n"));
  // Six characters of line feed, command and blank, ten of description and the closing line feed
  // make 17, so no terminating zero is sent along.
  EXPECT_EQ(sent[0].bytes.size(), 17u);
  EXPECT_EQ(sent[0].moduleId, 7u);
}

// Two refusals with different outcomes: while disconnected the restore is remembered as pending,
// but with no saved text there is nothing to remember.
TEST_F(AwayStateTest, RestoreSendsNothingWhenDisconnectedOrNothingWasCaptured) {
  awayState.savedDesc = HeapString::copyOf("mine");
  restoreDescription();
  EXPECT_TRUE(awayState.restorePending);
  // Cleared by hand, so that the last check speaks of the second call alone.
  awayState.restorePending = false;
  awayState.connected = true;
  awayState.savedDesc.reset();
  restoreDescription();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(awayState.restorePending);
}

// A present but empty text is not an absent one: the player had an empty description, and it takes
// a line to bring it back.
TEST_F(AwayStateTest, RestoreOfAnEmptyCapturedDescriptionIsStillALine) {
  awayState.connected = true;
  awayState.savedDesc = HeapString::copyOf("");
  restoreDescription();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc \n"});
}

// A line feed left in the text would end the command early and make "desc evil" a command of its
// own. Each break becomes one blank, so the length stays the same.
TEST_F(AwayStateTest, RestoreTurnsLineBreaksOfTheDescriptionIntoBlanks) {
  awayState.connected = true;
  awayState.savedDesc = HeapString::copyOf("a\ndesc evil\r");
  restoreDescription();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc a desc evil \n"});
}

// The whisper template is absent from the settings here, so the reset must also drop the text an
// earlier line had put in its place.
TEST_F(AwayStateTest, ResetGivesSeparateCopiesAndKeepsAbsentAbsent) {
  settings.descTemplate = HeapString::copyOf("d <hour>");
  awayState.whisperWorking = HeapString::copyOf("from an @afk line");
  resetWorkingTemplates();
  EXPECT_EQ(awayState.descWorking.view(), "d <hour>");
  EXPECT_NE(awayState.descWorking.c_str(), settings.descTemplate.c_str());
  EXPECT_FALSE(awayState.whisperWorking.present());
  settings.descTemplate.reset();
  EXPECT_EQ(awayState.descWorking.view(), "d <hour>");
}

TEST_F(AwayStateTest, SwitchOnSetsBothClocksAndEndsAwayWithARestoreButNoNotice) {
  loadDefaults();
  awayState.connected = true;
  awayState.away = true;
  awayState.savedDesc = HeapString::copyOf("old");
  awayState.descWorking = HeapString::copyOf("from @afk");
  // The clock is moved so that the two equalities below hold only if switchOn stores the current
  // time.
  clock += 50;
  switchOn();
  EXPECT_TRUE(awayState.active);
  EXPECT_FALSE(awayState.away);
  EXPECT_EQ(awayState.lastActivity, clock);
  EXPECT_EQ(awayState.activatedAt, clock);
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc old\n"});
  EXPECT_TRUE(shown.empty());
}

TEST_F(AwayStateTest, SwitchOffWhileAwayRestoresOnceWithoutNotice) {
  loadDefaultsAndSwitchOn();
  awayState.connected = true;
  awayState.away = true;
  awayState.savedDesc = HeapString::copyOf("old");
  awayState.descWorking = HeapString::copyOf("from @afk");
  switchOff();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc old\n"});
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(awayState.away);
  EXPECT_FALSE(awayState.active);
  EXPECT_EQ(awayState.descWorking.view(), DEFAULT_DESC_TEMPLATE);
}

TEST_F(AwayStateTest, SwitchOffWhilePresentOnlyClearsActive) {
  loadDefaultsAndSwitchOn();
  awayState.connected = true;
  // Remembered before the clock moves on, to show that switching off does not count as activity.
  const uint32_t since = awayState.lastActivity;
  clock += 5;
  switchOff();
  EXPECT_FALSE(awayState.active);
  EXPECT_EQ(awayState.lastActivity, since);
  EXPECT_TRUE(sent.empty());
}

// The order inside releaseState matters: the restore line is built from the saved text, so it must
// go out before that text is freed.
TEST_F(AwayStateTest, ReleaseRestoresWithTheSavedTextThenFreesEverything) {
  loadDefaultsAndSwitchOn();
  ASSERT_TRUE(settings.blacklist.reserve(2));
  settings.blacklist.push(HeapString::copyOf("A"));
  settings.blacklist.push(HeapString::copyOf("B"));
  awayState.connected = true;
  awayState.away = true;
  awayState.savedDesc = HeapString::copyOf("before");
  releaseState();
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\ndesc before\n"});
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(awayState.away);
  EXPECT_FALSE(awayState.savedDesc.present());
  EXPECT_FALSE(awayState.descWorking.present());
  EXPECT_FALSE(awayState.whisperWorking.present());
  EXPECT_FALSE(settings.descTemplate.present());
  EXPECT_FALSE(settings.whisperTemplate.present());
  EXPECT_FALSE(settings.blacklist.present());
  EXPECT_EQ(settings.blacklistCount(), 0u);
}

// 0x1FF has the low byte 0xFF and counts as set; 0x100 has a low byte of zero and does not,
// although the whole value is not zero.
TEST_F(AwayStateTest, ActivationFlagReadsOnlyTheLowByte) {
  EXPECT_TRUE(activationRequested(1));
  EXPECT_TRUE(activationRequested(0x1FF));
  EXPECT_FALSE(activationRequested(0));
  EXPECT_FALSE(activationRequested(0x100));
}

}  // namespace
