/*
 * Routes each message by its number to the away engine or the whisper replies, once awayState, the
 * settings and the handled flag allow it. wParam is read as a timer id, a text pointer or a plain
 * number, depending on the message. A case whose conditions fail returns with the flag untouched.
 */
#include "away/dispatch.h"

#include "away/engine.h"
#include "away/messages.h"
#include "away/replies.h"
#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/whisper.h"
#include "settings/model.h"

void dispatchMessage(uint32_t msg, uintptr_t wParam, uint8_t* handled) {
  // A restore owed for lack of memory goes out with the next message that finds memory there.
  sendPendingRestore();
  switch (msg) {
    case WM_KEYDOWN:
      onKeyDown();
      return;
    case WM_TIMER:
      if (wParam != IDLE_TIMER_ID) return;
      // Runs before the connection check so that lastTick keeps moving while offline; otherwise
      // 600 seconds offline would pass for a gap and be taken off the idle time.
      noteTimerTick();
      if (!awayState.connected) return;
      onIdleTick();
      *handled = 1;
      return;
    case QM_CONNECTED:
      awayState.connected = true;
      // The call at the top came before the flag was set.
      sendPendingRestore();
      return;
    case QM_DISCONNECTED:
      connectionDropped();
      return;
    case QM_ACTIVITY:
      if (*handled) return;
      onActivity();
      return;
    case QM_PLAYERDESC:
      if (*handled) return;
      onPlayerDesc(reinterpret_cast<const char*>(wParam));
      return;
    case QM_WHISPERRECEIVED:
      // Without a whisper to send, a whisper while away still goes on to be counted.
      if (*handled || !awayState.connected || !awayState.active ||
          !(hasWorkingWhisper() || awayState.away)) {
        return;
      }
      onWhisperReceived(reinterpret_cast<char*>(wParam), handled);
      return;
    case QM_CLIENTLINE: {
      if (!awayState.active || !hasWorkingDesc()) return;
      const char* line = reinterpret_cast<const char*>(wParam);
      // Four characters decide: "@afkfoo" matches too, giving the description "oo".
      if (beginsWithAfk(line)) {
        onAfkCommand(line);
        *handled = 1;
      } else {
        onActivity();
      }
      return;
    }
    case QM_WHISPERDISPLAY:
      if (*handled || !awayState.active || !settings.hideBlacklisted) return;
      onWhisperDisplay(reinterpret_cast<char*>(wParam), handled);
      return;
    case QM_MODULEID:
      moduleId = static_cast<uint32_t>(wParam);
      return;
    default:
      return;
  }
}
