#include "host/single_instance.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr char NAME_PREFIX[] = "Dozlet-one-per-process-";
constexpr size_t PROCESS_DIGITS = 8;

HANDLE instanceLock = nullptr;

}  // namespace

bool claimInstanceLock() {
  if (instanceLock != nullptr) return true;
  // In the session's own namespace, where the proxy's process is; the process id tells this proxy
  // from every other one running at the same time.
  char name[sizeof NAME_PREFIX + PROCESS_DIGITS] = {};
  for (size_t i = 0; i < sizeof NAME_PREFIX - 1; ++i) name[i] = NAME_PREFIX[i];
  const uint32_t process = GetCurrentProcessId();
  for (size_t i = 0; i < PROCESS_DIGITS; ++i) {
    name[sizeof NAME_PREFIX - 1 + i] = "0123456789abcdef"[(process >> (4 * (7 - i))) & 0xF];
  }
  const HANDLE lock = CreateMutexA(nullptr, FALSE, name);
  if (lock == nullptr) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(lock);
    return false;
  }
  instanceLock = lock;
  return true;
}

void releaseInstanceLock() {
  if (instanceLock == nullptr) return;
  CloseHandle(instanceLock);
  instanceLock = nullptr;
}
