#include "away/whisper/whisper.h"

#include <cstring>

#include "common/scan.h"
#include "settings/model.h"

namespace {

bool equalFoldingAZ(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAZ(a[i]) != foldAZ(b[i])) return false;
  }
  return true;
}

// A name is as long as the proxy makes it, and may be made of the byte to replace: its end is
// found many bytes a step, the bytes replaced a word a step.
void replaceAll(char* text, char from, char to) {
  scan::replaceEvery(text, static_cast<size_t>(scan::stopOrEnd(text, '\0') - text), from, to);
}

}  // namespace

void toDisplayName(char* name) {
  replaceAll(name, '|', ' ');
}
void toCommandName(char* name) {
  replaceAll(name, ' ', '|');
}

// A whisper against a long list spends nearly all its time in this scan. A loop that compared
// each name in turn, a few instructions a name, ran up to a half slower with nothing changed but
// where the linker put it. The names' keys lie side by side and are read eight a step, each step
// many independent compares, so the time is set by the count of keys and not by how the loop
// meets the processor's fetch; a name's text is read only where its key is the one sought.
bool isBlacklistedInEffect(std::string_view displayName) {
  const NameList& names = settings.blacklist;
  const uint32_t key = NameList::keyOf(displayName);
  const uint32_t* const keys = names.keys();
  const uint32_t count = names.count();
  auto listedAt = [&](uint32_t i) {
    return keys[i] == key && equalFoldingAZ(displayName, names[i].view());
  };
  bool listed = false;
  uint32_t i = 0;
  for (; count - i >= 8 && !listed; i += 8) {
    const uint32_t* const k = keys + i;
    const bool any = (k[0] == key) | (k[1] == key) | (k[2] == key) | (k[3] == key) | (k[4] == key) |
                     (k[5] == key) | (k[6] == key) | (k[7] == key);
    if (!any) continue;
    for (uint32_t j = i; j < i + 8 && !listed; ++j) listed = listedAt(j);
  }
  for (; i < count && !listed; ++i) listed = listedAt(i);
  return settings.invertBlacklist ? !listed : listed;
}

void onWhisperDisplay(char* name, uint8_t* handled) {
  toDisplayName(name);
  if (isBlacklistedInEffect(name)) *handled = 1;
}
