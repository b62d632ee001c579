// The DLL's entry point and its five exports, each a hand-over to the code that does the work.
#include <windows.h>

#include <cstdint>

#include "away/dispatch.h"
#include "host/lifecycle.h"
#include "host/proxy.h"
#include "host/quil.h"
#include "ui/settings_dialog.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleInstance = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    releaseWithoutShutdown();
  }
  // While the process ends (reserved set) nothing is released: other threads are gone, the heap
  // may be in any state, and the system takes back what the process held. No destructor of the
  // module's runs then either: its records are never destroyed (common/resident.h).
  return TRUE;
}

void QUIL_CALL OnLoad() {
  onLoad();
}

void QUIL_CALL Activate(uint32_t flag) {
  activate(flag);
}

void QUIL_CALL Beckon() {
  if (proxyBound()) beckon();
}

int32_t QUIL_CALL MessagePump(uint32_t msg, uintptr_t wParam, int32_t, int32_t, uint8_t* handled) {
  if (mayDispatch(msg) && proxyBound()) dispatchMessage(msg, wParam, handled);
  return 0;
}

void QUIL_CALL Shutdown() {
  shutdown();
}

}  // extern "C"
