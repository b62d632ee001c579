// Session scripts: a plain-text list of steps played against the stand-in proxy, with a transcript
// of every step and every effect of the module that it caused, and expectations checked on the
// way. The transcript is deterministic so that a golden copy can be compared byte for byte.
#pragma once

#include <windows.h>

#include <cstdint>
#include <iosfwd>
#include <string>

#include "proxy.h"

namespace standin {

struct SessionOptions {
  std::string modulePath;    // used by every load step; empty: Dozlet.dll beside the program
  std::string scriptFolder;  // settings=file:PATH is relative to it (ends with a separator)
};

// What a played session came to. Failures are unmet expectations, steps that could not be played
// and breaches of the module interface; each is also reported in the transcript on a line
// beginning "!! ". An expectation is an `expect` step; it held when it added no failure.
struct SessionTally {
  int failures = 0;
  int expectations = 0;
  int expectationsHeld = 0;
};

SessionTally playSessionTallied(StandinProxy& proxy, std::istream& script, std::ostream& transcript,
                                const SessionOptions& options = {});
// The number of failures alone.
int playSession(StandinProxy& proxy, std::istream& script, std::ostream& transcript,
                const SessionOptions& options = {});

// An event as its transcript line shows it, without the time stamp.
std::string describeEvent(const Event& event, HWND hostWindow);
// "[hh:mm:ss]" for seconds since the session's start.
std::string elapsedStamp(int64_t seconds);

}  // namespace standin
