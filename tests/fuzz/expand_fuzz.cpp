// Any template, saved description, name and elapsed time: the module's expansion gives exactly
// what the straightforward one gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reference_expand.h"
#include "template/expand.h"

namespace {

// The input is split at its first two 0xFF bytes into template, description and name; the
// last four bytes give the elapsed time.
std::string field(const uint8_t*& data, size_t& size) {
  const void* end = std::memchr(data, 0xFF, size);
  const size_t length = end ? static_cast<const uint8_t*>(end) - data : size;
  std::string text(reinterpret_cast<const char*>(data), length);
  text.resize(std::strlen(text.c_str()));
  const size_t used = end ? length + 1 : length;
  data += used;
  size -= used;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t elapsed = 0;
  if (size >= 4) {
    std::memcpy(&elapsed, data + size - 4, 4);
    size -= 4;
  }
  const std::string templ = field(data, size);
  const std::string desc = field(data, size);
  const std::string furre = field(data, size);
  const ExpansionValues values = {(elapsed & 1) ? nullptr : desc.c_str(), elapsed,
                                  (elapsed & 2) ? nullptr : furre.c_str()};

  char fast[EXPANSION_MAX + 1], reference[EXPANSION_MAX + 1];
  const uint32_t n = expandTemplate(templ.c_str(), fast, values);
  const uint32_t m = referenceExpandTemplate(templ.c_str(), reference, values);
  if (n != m || n > EXPANSION_MAX || std::memcmp(fast, reference, n + 1) != 0) std::abort();
  return 0;
}
