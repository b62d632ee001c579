// The check of the away state's invariants finds each broken one: a check that passed whatever the
// state would let every test through.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "away/engine.h"
#include "away/journal/journal.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "away_invariants.h"
#include "core_fixture.h"

namespace {

using AwayInvariants = CoreTest;

TEST_F(AwayInvariants, HoldForAFreshModuleAndOneAway) {
  EXPECT_EQ(brokenAwayInvariant(), "");
  // The order matters: the description is known before the away period starts, and the whisper is
  // counted only once away, because a whisper counted while present is itself a breach.
  loadDefaultsAndSwitchOn();
  awayState.connected = true;
  awayState.savedDesc = HeapString::copyOf("A tall fox.");
  enterAwayMode();
  countWhisper("Kit");
  EXPECT_EQ(brokenAwayInvariant(), "");
}

TEST_F(AwayInvariants, EachBrokenOneIsFound) {
  struct Case {
    // Both the label of the case and the exact text the check must return, so a state that trips a
    // different invariant first fails the test too.
    const char* breach;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"away while switched off", [] { awayState.away = true; }},
      {"a restore pending without a known description", [] { awayState.restorePending = true; }},
      {"a restore pending while away",
       [] {
         // Switched on and with a description known, so that neither of the two breaches above
         // applies and only the pending restore during an away period is left to find.
         awayState.active = awayState.away = awayState.restorePending = true;
         awayState.savedDesc = HeapString::copyOf("A fox.");
       }},
      {"a lost shown text without its template",
       [] {
         awayState.savedDesc = HeapString::copyOf("A fox.");
         awayState.shownLost = true;
       }},
      {"an older shown text without a newer",
       [] {
         // Slot 1 holds the older text and slot 0 stays empty. The description is set because a
         // shown text without one is a breach of its own.
         awayState.savedDesc = HeapString::copyOf("A fox.");
         awayState.shown[1] = HeapString::copyOf("<desc>");
       }},
      {"a shown away text without the description it was made around",
       [] { awayState.shown[0] = HeapString::copyOf("<desc>"); }},
      {"whispers counted while present", [] { countWhisper("Kit"); }},
      {"a claimed journal whose description is not owed", [] { journals.claimed = true; }},
      {"an own journal current with nothing owed", [] { journals.ownCurrent = true; }},
      {"a description owed that the module does not hold", [] { journals.owed = true; }},
      {"more found journals than are kept", [] { journals.foundCount = JOURNALS_KEPT + 1; }},
      {"a found journal without its texts", [] { journals.foundCount = 1; }},
      {"a found journal past the count",
       [] { journals.found[0].record.desc = HeapString::copyOf("A fox."); }},
  };
  for (const Case& c : cases) {
    // The state is global, so each case starts from an empty one; otherwise the whisper counted in
    // one case would still be there in the journal cases after it. The whisper summary is cleared
    // by its own call, apart from the two structs.
    awayState = AwayState{};
    journals = Journals{};
    clearWhisperSummary();
    c.make();
    EXPECT_EQ(brokenAwayInvariant(), c.breach);
  }
  // The last case leaves a record in found[0] with a count of 0, which must not outlive this test.
  awayState = AwayState{};
  journals = Journals{};
  clearWhisperSummary();
}

}  // namespace
