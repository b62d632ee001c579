#include "away/services.h"

#include <ctime>

uint32_t systemClock() {
  return static_cast<uint32_t>(std::time(nullptr));
}
void unboundSend(uint32_t, const char*, uint32_t) {}
void unboundShow(const char*) {}

CoreServices services = {unboundSend, unboundShow, systemClock};
uint32_t moduleId = 0;
