#include "host/proxy.h"

#include "away/ports.h"
#include "host/journal_file.h"
#include "host/screen_state.h"

QuilInfo quilInfo;
QuilExports quilExports;
bool proxyIsBound = false;

namespace {

void proxySend(uint32_t id, const char* bytes, uint32_t count) {
  if (quilExports.sendToServer != nullptr) quilExports.sendToServer(id, bytes, count, 0);
}

void proxyShow(const char* text) {
  if (quilExports.showToClient != nullptr) quilExports.showToClient(text);
}

template <typename Proc>
Proc supportExport(const char* name) {
  HMODULE support = GetModuleHandleA("QuillmereModule.dll");
  if (support == nullptr) return nullptr;
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(support, name)));
}

}  // namespace

bool bindProxy() {
  const auto fillInfo = supportExport<FillQuilInfoProc>("FillQuilInfo");
  const auto fillExports = supportExport<FillQuilExportsProc>("FillQuilExports");
  if (fillInfo == nullptr || fillExports == nullptr) return false;
  fillInfo(&quilInfo);
  fillExports(&quilExports);
  // The one place the core's ports are bound: the journals' files take no call before
  // openJournals has found their folder, since only the journals it offers are ever removed.
  ports = {proxySend, proxyShow, systemClock, systemScreenState, journalFiles};
  proxyIsBound = true;
  return true;
}

void unbindProxy() {
  ports = UNBOUND_PORTS;
  proxyIsBound = false;
}
