#include "host/lifecycle.h"

#include <cstring>
#include <string_view>

#include "away/activation.h"
#include "away/messages.h"
#include "away/ports.h"
#include "away/state.h"
#include "common/line_writer.h"
#include "host/journal_file.h"
#include "host/proxy.h"
#include "host/single_instance.h"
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

namespace {

bool loading = false;

// Room for the longest folder the proxy can report with the text around it.
constexpr size_t SECOND_COPY_TEXT_SIZE = MODULE_FOLDER_SIZE + 160;

// The folder this copy lies in, as the player finds it: without the closing separator, and the
// DLL's own folder should the proxy have told none.
void writeOwnFolder(LineWriter& text) {
  char path[MODULE_FOLDER_SIZE] = {};
  const char* folder = moduleFolder;
  if (folder[0] == '\0') {
    const DWORD length = GetModuleFileNameA(moduleInstance, path, sizeof path);
    if (length > 0 && length < sizeof path) folder = path;
  }
  size_t end = std::strlen(folder);
  if (folder == path) {
    while (end > 0 && folder[end - 1] != '\\' && folder[end - 1] != '/') --end;
  }
  if (end > 1 && (folder[end - 1] == '\\' || folder[end - 1] == '/')) --end;
  text.appendRaw(std::string_view(folder, end));
}

// Another copy runs in this proxy: this one says so once and stays inert, having read, written and
// deleted nothing, and it never asks the proxy to switch it on.
void stayOffAsSecondCopy() {
  char buffer[SECOND_COPY_TEXT_SIZE];
  LineWriter text(buffer, sizeof buffer);
  text.appendRaw(SECOND_COPY_HEAD);
  writeOwnFolder(text);
  text.appendRaw(SECOND_COPY_TAIL);
  messageBox(quilInfo.hostWindow, text.data(), "Warning", MB_OK | MB_ICONWARNING);
  releaseCommonControlsContext();
  unbindProxy();
}

}  // namespace

void onLoad() {
  if (!bindProxy()) return;
  // Before the first window the module could make, the version warning just below.
  makeCommonControlsContext(moduleInstance);
  if (quilExports.getVersion != nullptr && quilExports.getVersion() < MINIMUM_PROXY_VERSION) {
    // An old proxy is warned about, never refused.
    messageBox(quilInfo.hostWindow, VERSION_WARNING, "Warning", MB_OK | MB_ICONWARNING);
  }
  moduleId = quilInfo.moduleId;
  if (quilExports.getModuleFolder != nullptr) {
    quilExports.getModuleFolder(moduleInstance, moduleFolder);
  }
  moduleFolder[sizeof moduleFolder - 1] = '\0';
  // Before any file is touched: a second copy's data.ini and journals may well be the first's.
  if (!claimInstanceLock()) {
    stayOffAsSecondCopy();
    return;
  }
  watchSession(moduleInstance);
  blacklistMenu = LoadMenuA(moduleInstance, MAKEINTRESOURCEA(IDR_BLACKLIST_MENU));
  modulePlace = {moduleInstance, quilInfo.hostWindow, blacklistMenu, moduleFolder};
  const SettingsSource source = loadSettings(moduleFolder, settings);
  resetWorkingTemplates();
  openJournals(moduleFolder);
  settingsLoaded(source);
  if (settings.autoActivate && quilExports.activateModule != nullptr) {
    // A proxy that switches the module on inside this call finds data.ini as just read.
    loading = true;
    quilExports.activateModule(moduleInstance, 1);
    loading = false;
  }
}

void activate(uint32_t flag) {
  if (!proxyBound()) return;
  if (activationRequested(flag)) {
    // An open settings window keeps what it showed: its OK asks about a save made meanwhile.
    if (settingsDialog == nullptr && !loading) takeChangedSettings();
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
  // own goes: the journal's lock, the lock that keeps a second copy off, and memory.
  releaseJournalLock();
  releaseInstanceLock();
  releaseMemory();
  forgetSettingsFile();
}

void shutdown() {
  if (!proxyBound()) return;
  releaseState();
  closeJournals();
  destroySettingsDialog();
  releaseCommonControlsContext();
  forgetSettingsFile();
  stopWatchingSession();
  KillTimer(quilInfo.hostWindow, IDLE_TIMER_ID);
  // Released: whatever the proxy still calls finds nothing to act on.
  unbindProxy();
  releaseInstanceLock();
}
