// The seam between the portable core and the world: one record of every port the core calls
// through, the proxy's two services, the C clock, the screen and the journals' files. The shell
// binds it at load and unbinds it at Shutdown; native tests bind recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the player has left the computer itself, as the system tells it.
enum class ScreenState : uint8_t {
  InUse,
  Locked,
  SaverRunning,
};

// Where the restore journals live. All null: there are none, and nothing is written for them.
struct JournalPort {
  // Puts the bytes in place as this instance's own journal, all of them or none (a journal that
  // was there stays as it was then). Returns false when they are not there.
  bool (*save)(const uint8_t* bytes, size_t size);
  void (*removeOwn)();
  // Removes a journal of an earlier run, by the key it was offered with.
  void (*removeFound)(uint32_t key);
  // Moves the own journal to one of a closed instance's, under a key of its own that a later
  // start reads. Returns false, with the own journal as it was, when it is not there or cannot be
  // moved.
  bool (*handOver)(uint32_t* key);
};

struct CorePorts {
  void (*sendToServer)(uint32_t moduleId, const char* bytes, uint32_t count);
  void (*showToClient)(const char* text);
  // The C clock's reading, which a player or the time service may set back: the core reads the
  // time only through clockNow.
  uint32_t (*readClock)();
  ScreenState (*screenState)();
  JournalPort journal;
};

// Unbound, the services do nothing, the clock is the C library's, the screen is in use and there
// are no journals.
extern const CorePorts UNBOUND_PORTS;
extern CorePorts ports;
// The identifier every sendToServer carries: set at load, replaced by QM_MODULEID.
extern uint32_t moduleId;

// Whole seconds of the 64-bit C clock, kept to 32 bits: only unsigned differences are ever used,
// and they go on working past January 2038.
uint32_t systemClock();

// The module's time, made from the C clock's readings so that it never goes back: a clock set
// back would otherwise make every elapsed time since a moment before it about 136 years. It
// starts at the first reading, so that what it records orders with the C clock across starts,
// and starts again with a module loaded again, where the module's state is reset.
struct ModuleClock {
  bool started = false;
  uint32_t reading = 0;  // the C clock's latest reading
  uint32_t now = 0;      // the module's time at that reading
};
// Returns the module's time at a new reading: on by what the reading moved forward since the one
// before, not at all where it moved back, the next reading counting from this one. The 32-bit
// readings wrap in 2038 (as signed) and 2106 (as unsigned); either wrap is a step forward like any
// other.
uint32_t moduleTimeAt(ModuleClock& clock, uint32_t reading);
extern ModuleClock moduleClock;
// Returns the module's time now, by moduleClock.
uint32_t clockNow();

inline void sendLine(const char* bytes, uint32_t count) {
  ports.sendToServer(moduleId, bytes, count);
}
inline void showToClient(const char* text) {
  ports.showToClient(text);
}
