// The seam between the portable core and the world: the two proxy services the core calls and the
// clock. The DLL points them at the proxy's table and the C clock; native tests at recording fakes.
#pragma once

#include <cstdint>

struct CoreServices {
  void (*sendToServer)(uint32_t moduleId, const char* bytes, uint32_t count);
  void (*showToClient)(const char* text);
  uint32_t (*clockNow)();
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

inline uint32_t clockNow() {
  return services.clockNow();
}
inline void sendLine(const char* bytes, uint32_t count) {
  services.sendToServer(moduleId, bytes, count);
}
inline void showToClient(const char* text) {
  services.showToClient(text);
}
