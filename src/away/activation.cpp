#include "away/activation.h"

#include "away/services.h"
#include "away/state.h"
#include "settings/model.h"

void switchOn() {
  awayState.active = true;
  awayState.away = false;  // dropped without a restore or a notice
  resetWorkingTemplates();
  const uint32_t now = clockNow();
  awayState.lastActivity = now;
  awayState.activatedAt = now;
}

void switchOff() {
  if (awayState.away) {
    awayState.away = false;
    resetWorkingTemplates();
    restoreDescription();
  }
  awayState.active = false;
}

void releaseState() {
  if (awayState.away) {
    awayState.away = false;
    restoreDescription();
  }
  awayState.savedDesc.reset();
  awayState.descWorking.reset();
  awayState.whisperWorking.reset();
  settings.whisperTemplate.reset();
  settings.descTemplate.reset();
  settings.blacklist.clear();
}
