// standin-host.exe: plays a session script against a module in the stand-in proxy and prints the
// transcript. Exit status 0 when every expectation held, 1 when some did not, 2 for bad usage.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "proxy.h"
#include "session.h"
#include "text.h"

namespace {

int usage() {
  std::cerr << "usage: standin-host.exe [--module PATH] [--clock SECONDS] SESSIONFILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Byte-exact transcripts: no CR inserted before each line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  standin::SessionOptions options;
  std::optional<uint64_t> clock;
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--module" && i + 1 < argc) {
      options.modulePath = argv[++i];
    } else if (argument == "--clock" && i + 1 < argc) {
      clock = standin::parseNumber(argv[++i]);
      if (!clock) return usage();
    } else if (!argument.empty() && argument[0] != '-' && scriptPath.empty()) {
      scriptPath = argument;
    } else {
      return usage();
    }
  }
  if (scriptPath.empty()) return usage();
  std::ifstream script(scriptPath, std::ios::binary);
  if (!script) {
    std::cerr << "standin-host: cannot read " << scriptPath << "\n";
    return 2;
  }
  const size_t slash = scriptPath.find_last_of("\\/");
  if (slash != std::string::npos) options.scriptFolder = scriptPath.substr(0, slash + 1);

  try {
    standin::StandinProxy proxy;
    if (clock) proxy.setClock(static_cast<int64_t>(*clock));
    const standin::SessionTally tally =
        standin::playSessionTallied(proxy, script, std::cout, options);
    std::cout.flush();
    // On stderr, so that the transcript stays what the golden copies hold.
    std::cerr << "standin-host: " << tally.expectationsHeld << " of " << tally.expectations
              << " expectations held in " << scriptPath << "\n";
    if (tally.failures != 0) {
      std::cerr << "standin-host: " << tally.failures << " failure(s) in " << scriptPath << "\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "standin-host: " << error.what() << "\n";
    return 2;
  }
}
