// QuillmereModule.dll as the stand-in proxy builds it: it holds no state of its own and hands each
// module a copy of whatever records the host attached last. The host keeps the records alive and
// may change them between loads (module id, main window), so they are read at the time of the
// call rather than copied at attach time.
#include "support_link.h"

namespace {

const QuilInfo* hostInfo = nullptr;
const QuilExports* hostExports = nullptr;
StandinNotifyProc hostNotify = nullptr;

}  // namespace

extern "C" {

void QUIL_CALL StandinAttach(const QuilInfo* info, const QuilExports* exports,
                             StandinNotifyProc notify) {
  hostInfo = info;
  hostExports = exports;
  hostNotify = notify;
}

void QUIL_CALL FillQuilInfo(QuilInfo* info) {
  if (hostNotify != nullptr) hostNotify("FillQuilInfo");
  if (hostInfo != nullptr && info != nullptr) *info = *hostInfo;
}

void QUIL_CALL FillQuilExports(QuilExports* table) {
  if (hostNotify != nullptr) hostNotify("FillQuilExports");
  if (hostExports != nullptr && table != nullptr) *table = *hostExports;
}

}  // extern "C"
