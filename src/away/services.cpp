#include "away/services.h"

#include <ctime>

uint32_t systemClock() {
#ifdef _WIN32
  // The 32-bit Windows C runtime's plain time() is the 32-bit clock, which ends in January 2038.
  return static_cast<uint32_t>(_time64(nullptr));
#else
  return static_cast<uint32_t>(std::time(nullptr));
#endif
}
void unboundSend(uint32_t, const char*, uint32_t) {}
void unboundShow(const char*) {}

CoreServices services = {unboundSend, unboundShow, systemClock};
uint32_t moduleId = 0;
