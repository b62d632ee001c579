#include "away/ports.h"

#include <ctime>

uint32_t systemClock() {
#ifdef _WIN32
  // The 32-bit Windows C runtime's plain time() is the 32-bit clock, which ends in January 2038.
  return static_cast<uint32_t>(_time64(nullptr));
#else
  return static_cast<uint32_t>(std::time(nullptr));
#endif
}

namespace {

void unboundSend(uint32_t, const char*, uint32_t) {}
void unboundShow(const char*) {}
ScreenState unboundScreen() {
  return ScreenState::InUse;
}

constexpr CorePorts UNBOUND = {
    unboundSend, unboundShow, systemClock, unboundScreen, {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

const CorePorts UNBOUND_PORTS = UNBOUND;
CorePorts ports = UNBOUND;
uint32_t moduleId = 0;

ModuleClock moduleClock;

uint32_t moduleTimeAt(ModuleClock& clock, uint32_t reading) {
  if (!clock.started) {
    clock = {true, reading, reading};
    return reading;
  }
  // Signed, so that a step across either wrap is the one second it is; a reading 68 years ahead
  // would be taken for one set back, which no clock does.
  const auto moved = static_cast<int32_t>(reading - clock.reading);
  if (moved > 0) clock.now += static_cast<uint32_t>(moved);
  clock.reading = reading;
  return clock.now;
}

uint32_t clockNow() {
  return moduleTimeAt(moduleClock, ports.readClock());
}
