#include "host/lifecycle.h"

#include "away/activation.h"
#include "away/messages.h"
#include "away/services.h"
#include "away/state.h"
#include "host/journal_file.h"
#include "host/proxy.h"
#include "host/screen_state.h"
#include "resources/resource.h"
#include "settings/model.h"
#include "settings/store.h"
#include "ui/common_controls.h"
#include "ui/module_place.h"
#include "ui/settings_dialog.h"

HINSTANCE moduleInstance = nullptr;
char moduleFolder[MODULE_FOLDER_SIZE] = {};
HMENU blacklistMenu = nullptr;

void onLoad() {
  if (!bindProxy()) return;
  // Before the first window the module could make, the version warning just below.
  makeCommonControlsContext(moduleInstance);
  watchSession(moduleInstance);
  if (quilExports.getVersion != nullptr && quilExports.getVersion() < MINIMUM_PROXY_VERSION) {
    // An old proxy is warned about, never refused.
    messageBox(quilInfo.hostWindow, VERSION_WARNING, "Warning", MB_OK | MB_ICONWARNING);
  }
  moduleId = quilInfo.moduleId;
  if (quilExports.getModuleFolder != nullptr) {
    quilExports.getModuleFolder(moduleInstance, moduleFolder);
  }
  moduleFolder[sizeof moduleFolder - 1] = '\0';
  blacklistMenu = LoadMenuA(moduleInstance, MAKEINTRESOURCEA(IDR_BLACKLIST_MENU));
  modulePlace = {moduleInstance, quilInfo.hostWindow, blacklistMenu, moduleFolder};
  const SettingsSource source = loadSettings(moduleFolder, settings);
  resetWorkingTemplates();
  openJournals(moduleFolder);
  settingsLoaded(source);
  if (settings.autoActivate && quilExports.activateModule != nullptr) {
    quilExports.activateModule(moduleInstance, 1);
  }
}

void activate(uint32_t flag) {
  if (!proxyBound()) return;
  if (activationRequested(flag)) {
    switchOn();
    SetTimer(quilInfo.hostWindow, IDLE_TIMER_ID, IDLE_TIMER_PERIOD_MS, nullptr);
  } else {
    switchOff();
    KillTimer(quilInfo.hostWindow, IDLE_TIMER_ID);
  }
}

void releaseWithoutShutdown() {
  // The loader runs this under its lock: no window, hook or library function may be called, so
  // the windows, the hook and comctl32 stay as they are. What would keep a later start from its
  // own goes: the journal's lock (the instance's other locks are released beside it), and memory.
  releaseJournalLock();
  releaseMemory();
}

void shutdown() {
  if (!proxyBound()) return;
  releaseState();
  closeJournals();
  destroySettingsDialog();
  releaseCommonControlsContext();
  stopWatchingSession();
  KillTimer(quilInfo.hostWindow, IDLE_TIMER_ID);
  // Released: whatever the proxy still calls finds nothing to act on.
  unbindProxy();
}
