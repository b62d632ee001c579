// Any bytes as data.ini: the reader takes what they hold, and what it saves reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/codec.h"
#include "settings/model.h"

namespace {

std::vector<uint8_t> saved(const ModuleSettings& read) {
  std::vector<uint8_t> bytes(encodedSettingsSize(read));
  encodeSettings(read, bytes.data());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModuleSettings read;
  decodeSettings(data, size, read);
  // Whatever was taken came from the input: no template or name is longer than it.
  if (read.descTemplate.view().size() > size || read.whisperTemplate.view().size() > size ||
      read.blacklistCount() > size) {
    std::abort();
  }
  const std::vector<uint8_t> first = saved(read);
  decodeSettings(first.data(), first.size(), read);
  if (saved(read) != first) std::abort();
  return 0;
}
