// Any bytes as data.ini: the reader takes what they hold, and what it saves reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "away/state.h"
#include "settings/codec.h"
#include "settings/model.h"

namespace {

std::vector<uint8_t> saved() {
  std::vector<uint8_t> bytes(encodedSettingsSize());
  encodeSettings(bytes.data());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  applySettingsFile(data, size);
  // Whatever was taken came from the input: no template or name is longer than it.
  if (settings.descTemplate.view().size() > size || settings.whisperTemplate.view().size() > size ||
      settings.blacklistCount() > size) {
    std::abort();
  }
  if (awayState.descWorking.view() != settings.descTemplate.view()) std::abort();
  const std::vector<uint8_t> first = saved();
  applySettingsFile(first.data(), first.size());
  if (saved() != first) std::abort();
  return 0;
}
