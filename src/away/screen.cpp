#include "away/screen.h"

#include "settings/model.h"

ScreenState screenInUse() {
  return ScreenState::InUse;
}

ScreenPort screenPort = {screenInUse};

bool screenLeftAlone() {
  return settings.awayWhenLocked != 0 && screenPort.state() != ScreenState::InUse;
}
