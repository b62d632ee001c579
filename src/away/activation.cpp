#include "away/activation.h"

#include "away/whisper/burst.h"
#include "away/journal/journal.h"
#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "settings/model.h"

void switchOn() {
  awayState.active = true;
  if (awayState.away) {  // dropped without a notice, but the description still comes back
    endAwayPeriod();
    restoreDescription();
  } else {
    resetWorkingTemplates();
  }
  const uint32_t now = clockNow();
  awayState.lastActivity = now;
  awayState.activatedAt = now;
  awayState.lastTick = now;  // the gap counts from here: the timer starts with the switch-on
}

void switchOff() {
  if (awayState.away) {
    endAwayPeriod();
    restoreDescription();
  }
  awayState.active = false;
}

void releaseState() {
  sendPendingRestore();  // one owed for lack of memory, while the connection is there
  if (awayState.away) {
    clearWhisperSummary();
    restoreDescription();
    // No later message will carry a restore that found no memory: it is tried once more, and
    // failing that its journal is left for the next start.
    sendPendingRestore();
  }
  // Nothing is left to send an owed restore with; a proxy that loads the module again without
  // unloading it finds it as a first load does.
  releaseMemory();
}

void releaseMemory() {
  awayState = AwayState{};
  moduleClock = ModuleClock{};
  clearWhisperSummary();
  clearBursts();
  releaseJournals();
  settings.whisperTemplate.reset();
  settings.descTemplate.reset();
  settings.blacklist.clear();
}
