// The DLL's entry point and its five exports, each a hand-over to the code that does the work.
#include <windows.h>

#include <cstdint>

#include "away/dispatch.h"
#include "host/journal_file.h"
#include "host/lifecycle.h"
#include "host/proxy.h"
#include "host/single_instance.h"
#include "host/quil.h"
#include "ui/settings_dialog.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleInstance = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded without Shutdown: the locks must not outlive the module, keeping its journal from
    // a later start or a later load from running at all. (At process exit the system closes them.)
    releaseJournalLock();
    releaseInstanceLock();
  }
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
