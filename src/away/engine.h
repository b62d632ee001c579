// The away state machine: idle timer, entering and leaving away mode, the typed "@afk" command.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char ENTER_NOTICE[] = "\n(<>Dozlet: Entering Away Mode...\n";
inline constexpr char DESC_UNKNOWN_NOTICE[] =
    "\n(<>Dozlet: Your description is left as it is: Dozlet does not know it yet.\n";
inline constexpr char EXIT_NOTICE[] = "\n(<>Dozlet: Exiting Away Mode...\n";
inline constexpr char AFK_COMMAND[] = "@afk";
inline constexpr unsigned REFRESH_SECONDS = 60;
// Ticks of the timer this far apart or more say that the module did not run between them: the
// machine slept or hibernated, or the proxy's thread stood still.
inline constexpr uint32_t TICK_GAP_SECONDS = 60;

// Call on every tick of the module's timer, connected or not: the time since the tick before, or
// since the switch-on, when it says that the module did not run, is no idle time of a present
// player.
void noteTimerTick();
void onIdleTick();
void onKeyDown();
void onActivity();
void onPlayerDesc(const char* desc);
void onAfkCommand(const char* line);
void enterAwayMode();
void leaveAwayMode();
void sendAwayDescription();

// Returns whether the line begins with the "@afk" command.
bool beginsWithAfk(const char* line);

// The texts of an "@afk" line: after the command word and one skipped character, the description
// stands before the first '|' and the whisper after it; each is cut at the template limit.
struct AfkParts {
  std::string_view desc;
  std::string_view whisper;
};
// Returns the texts of `line`, which begins with the command.
AfkParts splitAfkCommand(const char* line);
