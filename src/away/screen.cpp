/*
 * Any screen state other than InUse counts as left alone.
 */
#include "away/screen.h"

#include "away/ports.h"
#include "settings/model.h"

bool screenLeftAlone() {
  return settings.awayWhenLocked != 0 && ports.screenState() != ScreenState::InUse;
}
