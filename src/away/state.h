// The runtime record the whole module shares, and the two operations that both the lifecycle and
// the away state machine need.
#pragma once

#include <cstdint>

#include <string_view>

#include "away/ports.h"
#include "common/heap_string.h"
#include "template/away_text.h"
#include "template/expand.h"

struct AwayState {
  bool active = false;     // switched on by the proxy
  bool connected = false;  // the proxy reports the player connected
  bool away = false;
  // Every time here is the module's, read by clockNow.
  uint32_t lastActivity = 0;  // last sign of the player; while away, the last description line
  uint32_t activatedAt = 0;
  uint32_t awayStart = 0;
  uint32_t lastTick = 0;  // the timer's latest tick, or the switch-on when none came since
  // The description to give back when away mode ends. Absent while the module does not know what
  // the character shows: none has been reported since the load, or the copy of a report found no
  // memory. Then no away period touches the description, since none could give it back.
  HeapString savedDesc;
  HeapString descWorking;
  HeapString whisperWorking;  // absent: no automatic replies
  // A working copy that was to hold its settings template but found no memory: it is taken
  // again when it is next needed, rather than leaving the module without it until the next reset.
  bool descLost = false;
  bool whisperLost = false;
  // A restore that is sure of its character waits for the connection, or found no memory for its
  // line on one that stays up: it goes with the next message while connected. A connection that
  // drops drops it too, since the report of the next one says whose description is there.
  bool restorePending = false;
  // The connection dropped and no report has come since: the next one may be another character's,
  // so what the server shows is unknown until the proxy reports it (a report just before the
  // connection message counts as the new connection's). No line is built on a description then.
  bool unreported = false;
  // The templates of the newest away text that reached the server and the one before it, kept
  // after their periods end until the server shows something else: a report of an away text can
  // arrive after its restore went out. Each was expanded around the captured description, since
  // no away text goes out without one, and a new one is captured only once the server is known to
  // show something else, when both are forgotten.
  HeapString shown[2];
  // The newest away line reached the server but found no memory for the copy of its template:
  // the working template is that one, and it is kept among the shown ones before it is replaced,
  // since a report after a reconnect must still be told for this character's.
  bool shownLost = false;
};

extern AwayState& awayState;

// Returns whether the module knows what the character shows, and so has something to give back.
inline bool descKnown() {
  return awayState.savedDesc.present() && !awayState.unreported;
}

// Returns what the tags stand for now: the captured description and the seconds since `timeBase`
// (awayStart or activatedAt). A description the module does not know stands for nothing: a reply
// that showed "<desc>" as written would only puzzle the furre who whispered.
ExpansionValues expansionValues(uint32_t timeBase, const char* furre);
// Returns what expansionValues does, at `now`: a time the caller has already read by clockNow.
ExpansionValues expansionValuesAt(uint32_t now, uint32_t timeBase, const char* furre);

// Makes the working templates fresh copies of the settings templates; absent stays absent.
void resetWorkingTemplates();
// Makes the working template a copy of its settings template, noting it as lost when the copy
// finds no memory.
void takeWorkingDesc();
void takeWorkingWhisper();
// Returns whether there is a working template, taking a lost one again first. Call only where it
// is about to be used, since that may allocate.
bool workingDescReady();
bool workingWhisperReady();
// Returns whether there is a working template or a lost one to take again, without taking it.
inline bool hasWorkingDesc() {
  return awayState.descWorking.present() || awayState.descLost;
}
inline bool hasWorkingWhisper() {
  return awayState.whisperWorking.present() || awayState.whisperLost;
}
// Call when the away text of `templ` has become the newest on the server: the one that was is
// kept as the one before.
void rememberShown(HeapString templ);
// Returns whether the newest away text on the server is the one `templ` makes now.
bool isShownNow(const HeapString& templ);
// Returns the template of the newest away text on the server, absent when there is none.
const HeapString& newestShown();
enum class ShownText {
  None,     // not an away text this run put there
  Telling,  // one whose template shows the captured description, which is not empty
  Shared,   // one that any character could show: the template has no "<desc>", or it is empty
};
// Returns whether the server's report is one of the away texts this run put there, and whether it
// tells whose it is.
ShownText shownAwayText(std::string_view reported);
inline bool isShownAwayText(std::string_view reported) {
  return shownAwayText(reported) != ShownText::None;
}
// Call once the server is known to show something else: forgets both shown away texts.
void forgetShown();
// Call before the working description template is replaced: one whose away text reached the
// server without being kept becomes the newest shown one (moved, so that no memory is needed).
void keepLostShown();
// Gives the server back the description captured before going away, when one was captured (an
// empty line would wipe the player's description instead): at once when connected, otherwise on
// the next connection. A restore that finds no memory for its line stays owed, like one that finds
// no connection, and goes with the next message. Since a dropped connection nothing goes until the
// proxy reports what the server shows: the report decides (see onPlayerDesc), and until then the
// description stays in its journal.
void restoreDescription();
// Call when the proxy reports the connection gone.
void connectionDropped();
// Call first on every message the proxy passes: while connected, a restore that could not go out
// goes out now, before anything else. Inline, since every message asks it.
inline void sendPendingRestore() {
  if (!awayState.restorePending || !awayState.connected) return;
  awayState.restorePending = false;
  restoreDescription();
}
// Call when away mode is over: clears the flag, forgets the whispers counted for the return and
// resets the working templates.
void endAwayPeriod();
