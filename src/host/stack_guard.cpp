// The stack protector's canary and its failure handler, kept in the module itself: the toolchain's
// own support library would make the module import ADVAPI32 to seed its canary.
#include <windows.h>

#include <cstdint>

extern "C" {

uintptr_t __stack_chk_guard = 0x2F8A41C7u;

// A smashed stack in the proxy's process cannot be recovered from; end it at once rather than
// return through a corrupted frame.
__attribute__((noreturn)) void __stack_chk_fail(void) {
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  for (;;) {
  }
}

}  // extern "C"

namespace {

// Runs from the runtime's start-up code before DllMain and before any protected frame of ours is
// live, so changing the canary here cannot trip a check.
__attribute__((constructor, no_stack_protector)) void seedStackGuard() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uintptr_t seed =
      static_cast<uintptr_t>(counter.LowPart) ^ static_cast<uintptr_t>(counter.HighPart);
  seed ^= static_cast<uintptr_t>(GetCurrentProcessId()) << 16;
  seed ^= static_cast<uintptr_t>(GetTickCount());
  seed ^= reinterpret_cast<uintptr_t>(&counter);
  __stack_chk_guard = seed != 0 ? seed : 0x2F8A41C7u;
}

}  // namespace
