// The seam between the portable core and the world: the two proxy services the core calls and the
// clock. The DLL points them at the proxy's table and the C clock; native tests at recording fakes.
#pragma once

#include <cstdint>

struct CoreServices {
  void (*sendToServer)(uint32_t moduleId, const char* bytes, uint32_t count);
  void (*showToClient)(const char* text);
  // The C clock's reading, which a player or the time service may set back: the core reads the
  // time only through clockNow.
  uint32_t (*readClock)();
};

// Until the proxy is bound these do nothing, and the clock is the C library's.
extern CoreServices services;
// The identifier every sendToServer carries: set at load, replaced by QM_MODULEID.
extern uint32_t moduleId;

// Whole seconds of the 64-bit C clock, kept to 32 bits: only unsigned differences are ever used,
// and they go on working past January 2038.
uint32_t systemClock();
void unboundSend(uint32_t moduleId, const char* bytes, uint32_t count);
void unboundShow(const char* text);

// The module's time, made from the C clock's readings so that it never goes back: a clock set
// back would otherwise make every elapsed time since a moment before it about 136 years. It
// starts at the first reading, so that what it records orders with the C clock across starts,
// and starts again with a module loaded again, where the module's state is reset.
struct ModuleClock {
  bool started = false;
  uint32_t reading = 0;  // the C clock's latest reading
  uint32_t now = 0;      // the module's time at that reading
};
// The module's time at a new reading: on by what the reading moved forward since the one before,
// not at all where it moved back, the next reading counting from this one. The 32-bit readings
// wrap in 2038 (as signed) and 2106 (as unsigned); either wrap is a step forward like any other.
uint32_t moduleTimeAt(ModuleClock& clock, uint32_t reading);
extern ModuleClock moduleClock;
// Returns the module's time now, by moduleClock.
uint32_t clockNow();

inline void sendLine(const char* bytes, uint32_t count) {
  services.sendToServer(moduleId, bytes, count);
}
inline void showToClient(const char* text) {
  services.showToClient(text);
}
