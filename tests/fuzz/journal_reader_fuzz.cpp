// Any bytes as a restore journal: the reader takes a whole journal or nothing, and what it takes
// writes back to the same bytes. Whatever the template and description (the journal's, or the
// input's own when it is none), every away text an expansion of them gives, as a line carries it,
// is known for one of the module's own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "away/journal/journal_codec.h"
#include "away/state.h"
#include "template/away_text.h"
#include "template/expand.h"

namespace {

void expectRecognised(const std::string& templ, const std::string& desc, uint32_t elapsed) {
  if (templ.empty()) return;
  char text[EXPANSION_MAX + 1];
  uint32_t length = expandTemplate(templ.c_str(), text, {desc.c_str(), elapsed, nullptr});
  if (length > DESC_LINE_TEXT_MAX) length = DESC_LINE_TEXT_MAX;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
  }
  if (!isAwayText({text, length}, templ.c_str(), desc.c_str(), DESC_LINE_TEXT_MAX)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JournalRecord record;
  if (decodeJournal(data, size, record)) {
    std::vector<uint8_t> again(journalSize(record.desc.view(), record.templ.view()));
    if (again.size() != size) std::abort();
    encodeJournal(record.writtenAt, record.desc.view(), record.templ.view(), again.data());
    if (std::memcmp(again.data(), data, size) != 0) std::abort();
    expectRecognised(std::string(record.templ.view()), std::string(record.desc.view()),
                     record.writtenAt);
    return 0;
  }
  // Not a journal: four bytes of elapsed time, then a template and a description split at the
  // first NUL.
  if (size < 4) return 0;
  uint32_t elapsed;
  std::memcpy(&elapsed, data, 4);
  const char* rest = reinterpret_cast<const char*>(data + 4);
  const size_t left = size - 4;
  const size_t split = strnlen(rest, left);
  std::string templ(rest, split);
  if (templ.size() > EXPANSION_MAX) templ.resize(EXPANSION_MAX);
  std::string desc = split < left ? std::string(rest + split + 1, left - split - 1) : std::string();
  desc = desc.substr(0, strnlen(desc.c_str(), desc.size()));
  expectRecognised(templ, desc, elapsed);
  return 0;
}
