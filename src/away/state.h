// The runtime record the whole module shares, and the two operations that both the lifecycle and
// the away state machine need.
#pragma once

#include <cstdint>

#include "common/heap_string.h"
#include "template/expand.h"

struct AwayState {
  bool active = false;     // switched on by the proxy
  bool connected = false;  // the proxy reports the player connected
  bool away = false;
  uint32_t lastActivity = 0;  // last sign of the player; while away, the last description line
  uint32_t activatedAt = 0;
  uint32_t awayStart = 0;
  HeapString savedDesc;  // the description to give back when away mode ends
  HeapString descWorking;
  HeapString whisperWorking;  // absent: no automatic replies
  // Away mode ended while the connection was down: the description goes back on the next one.
  bool restorePending = false;
  // The template of the last away text that reached the server, kept after its period ends: the
  // server may still report that text, after a reconnection, when the working template is
  // another. At load, the settings' template stands in for an earlier run's.
  HeapString awayTemplate;
};

extern AwayState awayState;

inline constexpr char DESC_PREFIX[] = "\ndesc ";
inline constexpr uint32_t LINE_BUFFER_SIZE = 2048;

// What the tags stand for now: the captured description and the seconds since `timeBase`
// (awayStart or activatedAt).
ExpansionValues expansionValues(uint32_t timeBase, const char* furre);

// The working templates become fresh copies of the settings templates; absent stays absent.
void resetWorkingTemplates();
// Right after the settings are loaded: the working templates, and the description template taken
// for the one that the last away text of an earlier run was made with.
void startFromSettings();
// Gives the server back the description captured before going away, when one was captured (an
// empty line would wipe the player's description instead): at once when connected, otherwise on
// the next connection.
void restoreDescription();
// The connection is up: a restore that could not go out goes out now, before anything else.
void sendPendingRestore();
// Away mode is over: the flag is cleared, the whispers counted for the return forgotten and the
// working templates reset.
void endAwayPeriod();
