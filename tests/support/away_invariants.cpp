#include "away_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "away/dispatch.h"
#include "away/journal/journal.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"

namespace {

void (*reporter)(const std::string& broken) = nullptr;

}  // namespace

std::string brokenAwayInvariant() {
  const AwayState& s = awayState;
  if (s.away && !s.active) return "away while switched off";
  // A restore waits only for a description the module knows, and never while away: entering away
  // mode drops it, and a period's own restore comes only after the period ends.
  if (s.restorePending && !descKnown()) return "a restore pending without a known description";
  if (s.restorePending && s.away) return "a restore pending while away";
  // The lost one is the working template itself, kept among the shown ones before it is replaced.
  if (s.shownLost && !s.descWorking.present()) return "a lost shown text without its template";
  if (s.shown[1].present() && !s.shown[0].present()) return "an older shown text without a newer";
  // Every away text went out around the captured description; it is forgotten with them.
  if ((s.shown[0].present() || s.shownLost) && !s.savedDesc.present()) {
    return "a shown away text without the description it was made around";
  }
  if (!s.away) {
    char notice[SUMMARY_NOTICE_MAX + 1];
    if (writeWhisperSummary(notice, sizeof notice) != 0) return "whispers counted while present";
  }
  const Journals& j = journals;
  if (j.claimed && !j.owed) return "a claimed journal whose description is not owed";
  if (j.ownCurrent && !j.owed) return "an own journal current with nothing owed";
  if (j.owed && !s.savedDesc.present()) return "a description owed that the module does not hold";
  if (j.foundCount > JOURNALS_KEPT) return "more found journals than are kept";
  for (uint32_t i = 0; i < JOURNALS_KEPT; ++i) {
    const FoundJournal& found = j.found[i];
    const bool texts = found.record.desc.present() && found.record.templ.present();
    if (i < j.foundCount && !texts) return "a found journal without its texts";
    if (i >= j.foundCount && (found.record.desc.present() || found.record.templ.present())) {
      return "a found journal past the count";
    }
  }
  return {};
}

void onBrokenAwayInvariant(void (*report)(const std::string& broken)) {
  reporter = report;
}

// Every call of the tests to dispatchMessage arrives here (the link wraps it, as it does the
// allocator), and the invariants are checked once the message is through.
extern "C" {
void __real__Z15dispatchMessagejmPh(uint32_t msg, uintptr_t wParam, uint8_t* handled);
void __wrap__Z15dispatchMessagejmPh(uint32_t msg, uintptr_t wParam, uint8_t* handled) {
  __real__Z15dispatchMessagejmPh(msg, wParam, handled);
  const std::string broken = brokenAwayInvariant();
  if (broken.empty()) return;
  if (reporter != nullptr) {
    char code[16];
    std::snprintf(code, sizeof code, "%#x", msg);
    reporter("after message " + std::string(code) + ": " + broken);
    return;
  }
  std::fprintf(stderr, "away invariant broken after message %#x: %s\n", msg, broken.c_str());
  std::abort();
}
}
