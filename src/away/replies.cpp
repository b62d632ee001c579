#include "away/replies.h"

#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/burst.h"
#include "away/whisper/furre_name.h"
#include "away/whisper/whisper.h"
#include "away/whisper/whisper_summary.h"
#include "common/line_writer.h"
#include "settings/model.h"
#include "template/expand.h"

namespace {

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
