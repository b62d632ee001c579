#include "away/whisper/whisper.h"

#include <cstring>

#include "away/whisper/burst.h"
#include "away/whisper/furre_name.h"
#include "away/services.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "settings/model.h"
#include "template/expand.h"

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

// The name is never cut: a cut name would whisper somebody else. A name that cannot be a single
// word of one line gets no reply, nor does no name at all, since the server would take the first
// word of the text for it. Returns whether the reply went out.
bool sendReply(const char* commandName, uint32_t now, uint32_t timeBase) {
  const std::string_view name(commandName);
  char buffer[LINE_BUFFER_SIZE];
  LineWriter line(buffer, sizeof buffer);
  if (name.empty() || holdsLineBreak(name) ||
      name.size() + (sizeof WHISPER_PREFIX - 1) + 2 > line.room()) {
    return false;
  }
  char text[EXPANSION_MAX + 1];
  const uint32_t length = expandTemplate(awayState.whisperWorking.c_str(), text,
                                         expansionValuesAt(now, timeBase, commandName));
  line.appendRaw(WHISPER_PREFIX);
  line.appendRaw(name);
  line.appendRaw(" ");
  line.appendText({text, length}, 1);
  line.appendRaw("\n");
  sendLine(line.data(), line.length());
  return true;
}

// The proxy's buffer keeps the command form only when a reply used it. Returns whether it went.
bool reply(char* name, uint32_t now, uint32_t timeBase) {
  toCommandName(name);
  if (sendReply(name, now, timeBase)) return true;
  toDisplayName(name);
  return false;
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

void onWhisperReceived(char* name, uint8_t* handled) {
  toDisplayName(name);
  // The buffer may take the command form below; it keeps its length, and its furre, which the
  // summary and the bursts tell by the name with '|' taken for a blank.
  const std::string_view furre(name);
  const bool listed = isBlacklistedInEffect(furre);
  // The player is told on return who whispered, except those whose whispers were kept from them.
  const bool counted = awayState.away && !(listed && settings.hideBlacklisted);
  // Without a whisper to reply with, a whisper while away is counted only.
  const bool ready = workingWhisperReady();
  const bool due = ready && (listed || awayState.away) && !furre.empty();
  const uint64_t hash = counted || due ? furreNameHash(furre) : 0;
  ReplyOutcome outcome = ReplyOutcome::None;
  if (due) {
    const uint32_t now = clockNow();
    if (!takeReplyTurn(furre, hash, now)) {
      outcome = ReplyOutcome::Held;
    } else if (reply(name, now, listed ? awayState.activatedAt : awayState.awayStart)) {
      outcome = ReplyOutcome::Answered;
    }
  }
  if (counted) countWhisper(furre, hash, outcome);
  // Hidden whether answered or held back.
  if (ready && listed && settings.hideBlacklisted) *handled = 1;
}

void onWhisperDisplay(char* name, uint8_t* handled) {
  toDisplayName(name);
  if (isBlacklistedInEffect(name)) *handled = 1;
}
