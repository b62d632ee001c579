// Any typed line that begins with the command word: the parts are where the grammar puts them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "away/engine.h"
#include "settings/model.h"

namespace {

std::string_view cut(std::string_view part) {
  return part.size() > TEMPLATE_MAX ? std::string_view(part.data(), TEMPLATE_MAX) : part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line = "@afk";
  line.append(reinterpret_cast<const char*>(data), size);
  line.resize(std::string_view(line.c_str()).size());  // the proxy's text ends at its first NUL
  const AfkParts parts = splitAfkCommand(line.c_str());
  std::string_view desc, whisper;
  if (line.size() > 4) {
    const std::string_view rest = std::string_view(line).substr(5);
    const size_t bar = rest.find('|');
    desc = cut(rest.substr(0, bar));
    whisper = bar == std::string_view::npos ? std::string_view() : cut(rest.substr(bar + 1));
  }
  if (parts.desc != desc || parts.whisper != whisper) std::abort();
  return 0;
}
