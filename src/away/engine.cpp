#include "away/engine.h"

#include <cstring>
#include <utility>

#include "away/journal/journal.h"
#include "away/screen.h"
#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "settings/model.h"
#include "template/expand.h"

void noteTimerTick() {
  const uint32_t now = clockNow();
  const uint32_t gap = now - awayState.lastTick;
  awayState.lastTick = now;
  // While away, the period and its refresh count the time as it passed.
  if (!awayState.active || awayState.away || gap < TICK_GAP_SECONDS) return;
  // A sign of the player since the tick before is the player's own moment: the idle time counts
  // from it as ever.
  if (now - awayState.lastActivity >= gap) awayState.lastActivity += gap;
}

void onIdleTick() {
  if (!awayState.active || !hasWorkingDesc()) return;
  const uint32_t idle = clockNow() - awayState.lastActivity;
  if (awayState.away) {
    // However the period began, its time tags keep counting: a delay of 0 only says that idling
    // never sends the player away.
    if (idle < REFRESH_SECONDS) return;
    sendAwayDescription();
    awayState.lastActivity = clockNow();
    return;
  }
  // A locked screen says the player has gone; the idle delay, even when it is off, need not agree.
  if (screenLeftAlone() || (settings.awayDelay != 0 && idle >= settings.awayDelay)) {
    enterAwayMode();
  }
}

void enterAwayMode() {
  showToClient(ENTER_NOTICE);
  // The player would otherwise take the away period for one that shows on the server.
  if (!descKnown()) showToClient(DESC_UNKNOWN_NOTICE);
  awayState.away = true;
  awayState.restorePending = false;  // this period's own restore will cover it
  awayState.awayStart = clockNow();
  sendAwayDescription();
  awayState.lastActivity = clockNow();
}

void sendAwayDescription() {
  // Whatever the line said would replace a description the module could not give back. A report
  // that arrives while away makes it known, and the next refresh goes out.
  if (!descKnown()) return;
  if (!workingDescReady()) return;  // memory ran out on its copy, and is not back yet
  // The expansion is written where the line carries it, so that its 2 KB are not copied again;
  // the line stays as long as a line may be, the expansion's area reaching past it.
  char buffer[sizeof DESC_PREFIX - 1 + EXPANSION_MAX + 1];
  LineWriter line(buffer, LINE_BUFFER_SIZE);
  line.appendRaw(DESC_PREFIX);
  char* const text = buffer + line.length();
  const uint32_t length = expandTemplate(awayState.descWorking.c_str(), text,
                                         expansionValues(awayState.awayStart, nullptr));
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
  if (!awayState.connected) return;
  if (!isShownNow(awayState.descWorking)) {
    // Without memory for the copy this text stays unknown to the run; the next line tries again.
    HeapString templ = awayState.descWorking.clone();
    awayState.shownLost = !templ.present();  // kept when the working template is replaced
    if (templ.present()) rememberShown(std::move(templ));
    journalOwnOutdated();
  }
  journalAwayText(awayState.savedDesc.view(), awayState.descWorking.view());
}

namespace {

// Shows the notice when at least one whisper was counted.
void showWhisperSummary() {
  char notice[SUMMARY_NOTICE_MAX + 1];
  if (writeWhisperSummary(notice, sizeof notice) != 0) showToClient(notice);
}

}  // namespace

void onKeyDown() {
  if (awayState.away) leaveAwayMode();
  awayState.lastActivity = clockNow();
}

void leaveAwayMode() {
  showToClient(EXIT_NOTICE);
  showWhisperSummary();
  endAwayPeriod();
  restoreDescription();
}

void onActivity() {
  if (!awayState.away) awayState.lastActivity = clockNow();
}

// A report is taken alike while present and while away: what it shows is the description now, and
// only the away period goes on (the whispers counted and the times of the period stay).
void onPlayerDesc(const char* desc) {
  // While a restore waits for the next message, the server can only report the away text.
  if (awayState.restorePending) return;
  const std::string_view reported(desc);
  // The first report since the connection dropped: the character may be another one.
  const bool reconnected = awayState.unreported;
  awayState.unreported = false;
  if (awayState.savedDesc.present() && reported == awayState.savedDesc.view()) {
    // Nothing to give back here; but another character can have the same description, and one
    // still owed stays with the character whose away text it is.
    if (reconnected) handOverOwnJournal(awayState.savedDesc, newestShown());
    if (!awayState.away) forgetShown();  // what was given back is what the server shows
    return;
  }
  switch (shownAwayText(reported)) {
    case ShownText::Shared:
      // Any character could show it: nothing is given back over it, and the description stays in
      // its journal until a report says whose the server shows.
      if (reconnected) {
        awayState.unreported = true;
        return;
      }
      [[fallthrough]];
    case ShownText::Telling:
      // Still one of ours although the player is back, as when a report crossed the restore.
      if (!awayState.away) restoreDescription();
      return;
    case ShownText::None:
      break;
  }
  // None of this run's away texts: another character's text since the reconnect, or the player's
  // own set elsewhere. The description owed stays with its character, or is owed no more.
  if (reconnected) {
    handOverOwnJournal(awayState.savedDesc, newestShown());
  } else {
    journalOwedNoMore();
  }
  forgetShown();
  JournalClaim claim = claimFromJournals(reported, reconnected);
  switch (claim.outcome) {
    case Claim::Claimed:
      awayState.savedDesc = std::move(claim.record.desc);
      rememberShown(std::move(claim.record.templ));
      // An earlier run, or this one as another character, left this away text: its description is
      // the player's.
      if (!awayState.away) restoreDescription();
      return;
    case Claim::Untold:
      awayState.unreported = true;  // the next report may tell
      [[fallthrough]];
    case Claim::Ambiguous:
      awayState.savedDesc.reset();  // one of several: none is given back
      return;
    case Claim::None:
      break;
  }
  // Without memory for the copy the server shows a text the module does not have: the one captured
  // before is not it, so the description is unknown until the next report that is copied.
  awayState.savedDesc = HeapString::copyOf(reported);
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

namespace {

// A text of the line becomes a working template; one that finds no memory is lost, and the
// template in force stays, as a bare "@afk" would leave it.
void takeAfkText(std::string_view text, HeapString& working, bool& lost) {
  HeapString copy = HeapString::copyOf(text);
  if (!copy.present()) return;
  working = std::move(copy);
  lost = false;
}

}  // namespace

void onAfkCommand(const char* line) {
  if (line[4] != '\0') {
    const AfkParts parts = splitAfkCommand(line);
    if (!parts.desc.empty()) {
      HeapString copy = HeapString::copyOf(parts.desc);
      if (copy.present()) {
        keepLostShown();
        awayState.descWorking = std::move(copy);
        awayState.descLost = false;
      }
    } else if (settings.descTemplate.present()) {
      takeWorkingDesc();
    }  // else the description in force stays, so the away line still has one
    if (parts.whisper.empty()) {
      takeWorkingWhisper();
    } else {
      takeAfkText(parts.whisper, awayState.whisperWorking, awayState.whisperLost);
    }
  }
  enterAwayMode();
}
