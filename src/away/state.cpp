/*
 * Keeps the working copies of the two settings templates, tells whether a reported description is
 * an away text sent earlier, and sends the captured description back. Templates that reached the
 * server pass through two slots, newest first, which shownAwayText tries against a report. A
 * failed copy, or a restore without connection or memory, leaves a flag in the shared record for a
 * later call to act on.
 */
#include "away/state.h"

#include <cstdlib>
#include <utility>

#include "common/resident.h"
#include "away/journal/journal.h"
#include "away/ports.h"
#include "away/whisper/whisper_summary.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "settings/model.h"

namespace {
Resident<AwayState> residentAwayState;
}  // namespace

AwayState& awayState = residentAwayState.get();

ExpansionValues expansionValues(uint32_t timeBase, const char* furre) {
  return expansionValuesAt(clockNow(), timeBase, furre);
}
ExpansionValues expansionValuesAt(uint32_t now, uint32_t timeBase, const char* furre) {
  // Unsigned subtraction stays right when the counter wraps: a base of 0xFFFFFFF6 and a now of 5
  // give 15 seconds.
  return {descKnown() ? awayState.savedDesc.c_str() : "", now - timeBase, furre};
}

namespace {

void take(HeapString& working, const HeapString& setting, bool& lost) {
  working = setting.clone();
  // A setting that is absent gives an absent copy that is not lost, so the ready checks do not
  // retry it.
  lost = setting.present() && !working.present();
}

}  // namespace

void takeWorkingDesc() {
  // Must come first: while shownLost is set, descWorking holds the only copy of that template, and
  // take overwrites it.
  keepLostShown();
  take(awayState.descWorking, settings.descTemplate, awayState.descLost);
}
void takeWorkingWhisper() {
  take(awayState.whisperWorking, settings.whisperTemplate, awayState.whisperLost);
}

void resetWorkingTemplates() {
  takeWorkingDesc();
  takeWorkingWhisper();
}

bool workingDescReady() {
  if (awayState.descLost) takeWorkingDesc();
  return awayState.descWorking.present();
}
bool workingWhisperReady() {
  if (awayState.whisperLost) takeWorkingWhisper();
  return awayState.whisperWorking.present();
}

namespace {

ShownText holds(const HeapString& templ, std::string_view reported) {
  if (!templ.present() ||
      !isAwayText(reported, templ.c_str(), awayState.savedDesc.c_str(), DESC_LINE_TEXT_MAX)) {
    return ShownText::None;
  }
  return tellsWhose(templ.view(), awayState.savedDesc.view()) ? ShownText::Telling
                                                              : ShownText::Shared;
}

}  // namespace

// On every away line: the module's own compare, as a C library's memcmp of 2 KB can cost several
// copies of it.
bool isShownNow(const HeapString& templ) {
  const HeapString& newest = awayState.shown[0];
  return newest.present() && scan::same(newest.view(), templ.view());
}

void rememberShown(HeapString templ) {
  // The older slot is filled first; the other order would lose the previous newest template.
  awayState.shown[1] = std::move(awayState.shown[0]);
  awayState.shown[0] = std::move(templ);
}

const HeapString& newestShown() {
  return awayState.shownLost ? awayState.descWorking : awayState.shown[0];
}

ShownText shownAwayText(std::string_view reported) {
  const HeapString* const kept[] = {awayState.shownLost ? &awayState.descWorking : nullptr,
                                    &awayState.shown[0], &awayState.shown[1]};
  ShownText found = ShownText::None;
  for (const HeapString* templ : kept) {
    if (templ == nullptr) continue;
    const ShownText match = holds(*templ, reported);
    if (match == ShownText::Telling) return match;
    // A shared match is kept while the search goes on, since an older template may still tell:
    // Shared then Telling gives Telling.
    if (found == ShownText::None) found = match;
  }
  return found;
}

void forgetShown() {
  awayState.shown[0].reset();
  awayState.shown[1].reset();
  awayState.shownLost = false;
}

void keepLostShown() {
  if (!awayState.shownLost) return;
  awayState.shownLost = false;
  if (awayState.descWorking.present()) rememberShown(std::move(awayState.descWorking));
}

void endAwayPeriod() {
  awayState.away = false;
  clearWhisperSummary();
  resetWorkingTemplates();
}

void connectionDropped() {
  awayState.connected = false;
  awayState.unreported = true;
  awayState.restorePending = false;
  wakeFoundJournals();
}

void restoreDescription() {
  // Tested before the connection, so that after a drop no restore is marked pending.
  if (!awayState.savedDesc.present() || awayState.unreported) return;
  if (!awayState.connected) {
    awayState.restorePending = true;
    return;
  }
  const std::string_view desc = awayState.savedDesc.view();
  // The description came from the server and may be longer than any away line, so this one line
  // is sized to it.
  const size_t size = sizeof(DESC_PREFIX) - 1 + desc.size() + 2;  // prefix, text, line feed, NUL
  char* buffer = static_cast<char*>(std::malloc(size));
  if (buffer == nullptr) {
    // sendPendingRestore cleared this flag before calling, so it is set again to keep the restore
    // owed.
    awayState.restorePending = true;
    return;
  }
  LineWriter line(buffer, size);
  line.appendRaw(DESC_PREFIX);
  line.appendText(desc, 1);
  line.appendRaw("\n");
  sendLine(line.data(), line.length());
  std::free(buffer);
  // Reached only after the line went to sendLine; the early returns leave the journal untold.
  journalRestoreSent();
}
