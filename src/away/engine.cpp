#include "away/engine.h"

#include <cstring>

#include "away/services.h"
#include "away/state.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "settings/model.h"
#include "template/expand.h"
#include "template/shape.h"

void onIdleTick() {
  if (!awayState.active || !awayState.descWorking.present() || settings.awayDelay == 0) return;
  const uint32_t idle = clockNow() - awayState.lastActivity;
  if (!awayState.away) {
    if (idle >= settings.awayDelay) enterAwayMode();
    return;
  }
  if (idle < REFRESH_SECONDS) return;
  sendAwayDescription();
  awayState.lastActivity = clockNow();
}

void enterAwayMode() {
  showToClient(ENTER_NOTICE);
  awayState.away = true;
  awayState.restorePending = false;  // this period's own restore will cover it
  awayState.awayStart = clockNow();
  sendAwayDescription();
  awayState.lastActivity = clockNow();
}

void sendAwayDescription() {
  if (!awayState.descWorking.present()) return;  // only when memory ran out on a copy
  char text[EXPANSION_MAX + 1];
  const uint32_t length = expandTemplate(awayState.descWorking.c_str(), text,
                                         expansionValues(awayState.awayStart, nullptr));
  char buffer[LINE_BUFFER_SIZE];
  LineWriter line(buffer, sizeof buffer);
  line.appendRaw(DESC_PREFIX);
  // The text is made of the template, the saved description and numbers: when the first two hold
  // no line break, neither does the text, which can be many times as long as they are.
  if (holdsLineBreak(awayState.descWorking.view()) || holdsLineBreak(awayState.savedDesc.view())) {
    line.appendText({text, length}, 1);
  } else {
    line.appendBreakFreeText({text, length}, 1);
  }
  line.appendRaw("\n");
  sendLine(line.data(), line.length());
  // A line sent without a connection never reaches the server, which keeps what it showed.
  if (awayState.connected &&
      !scan::same(awayState.awayTemplate.view(), awayState.descWorking.view())) {
    awayState.awayTemplate = awayState.descWorking.clone();
  }
}

void onKeyDown() {
  if (awayState.away) leaveAwayMode();
  awayState.lastActivity = clockNow();
}

void leaveAwayMode() {
  showToClient(EXIT_NOTICE);
  endAwayPeriod();
  restoreDescription();
}

void onActivity() {
  if (!awayState.away) awayState.lastActivity = clockNow();
}

void onPlayerDesc(const char* desc) {
  // While a restore waits for the connection, the server can only report the away text. While
  // away, what was captured before is what goes back; only an away period that began before any
  // description was reported takes one now, so that it has something to give back.
  if (awayState.restorePending || (awayState.away && awayState.savedDesc.present())) return;
  const std::string_view templates[] = {settings.descTemplate.view(), awayState.descWorking.view(),
                                        awayState.awayTemplate.view()};
  const OwnPart own = ownPart(desc, templates);
  if (!own.any) return;  // one of our away texts with nothing of the player's: keep what we have
  if (awayState.savedDesc.present() && awayState.savedDesc.view() == own.text) return;
  awayState.savedDesc = HeapString::copyOf(own.text);
  // The character still shows one of our away texts although away mode is over, as after the
  // module was closed while away: the player's own text goes back.
  if (own.peeled && !awayState.away) restoreDescription();
}

// In place rather than by strncmp, which some C libraries (Wine's among them) make a call of many
// steps; a shorter line stops at its NUL, which matches no letter.
bool beginsWithAfk(const char* line) {
  for (int i = 0; i < 4; ++i) {
    if (line[i] != AFK_COMMAND[i]) return false;
  }
  return true;
}

AfkParts splitAfkCommand(const char* line) {
  if (line[4] == '\0') return {};
  // One scan finds the bar or the end; only a whisper part needs a second.
  const char* const rest = line + 5;
  const char* const bar = scan::stopOrEnd(rest, '|');
  std::string_view desc(rest, static_cast<size_t>(bar - rest)), whisper;
  if (*bar == '|') whisper = {bar + 1, scan::boundedLength(bar + 1, SIZE_MAX)};
  auto cut = [](std::string_view part) {
    return part.size() > TEMPLATE_MAX ? std::string_view(part.data(), TEMPLATE_MAX) : part;
  };
  return {cut(desc), cut(whisper)};
}

void onAfkCommand(const char* line) {
  if (line[4] != '\0') {
    const AfkParts parts = splitAfkCommand(line);
    if (!parts.desc.empty()) {
      awayState.descWorking = HeapString::copyOf(parts.desc);
    } else if (settings.descTemplate.present()) {
      awayState.descWorking = settings.descTemplate.clone();
    }  // else the description in force stays, so the away line still has one
    awayState.whisperWorking = parts.whisper.empty() ? settings.whisperTemplate.clone()
                                                     : HeapString::copyOf(parts.whisper);
  }
  enterAwayMode();
}
