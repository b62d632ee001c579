// standin-bench.exe: the module's hot paths through the real DLL, each beside an empty stdcall
// round trip timed in the same run. The host here is as thin as a host can be (its services do
// nothing but count), so what is timed is the module's own work and the calls into it. As in the
// stand-in proxy, the module's clock is redirected to a fixed reading: Wine's C library takes
// microseconds for each `time` call, which Windows answers in nanoseconds. Medians of
// repetitions, by QueryPerformanceCounter; the figures to read are the ratios.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "away/messages.h"
#include "host/quil.h"
#include "import_patch.h"
#include "support_link.h"

namespace {

using MessagePumpProc = int32_t(QUIL_CALL*)(uint32_t, uintptr_t, int32_t, int32_t, uint8_t*);
using NoArgumentsProc = void(QUIL_CALL*)();
using ActivateProc = void(QUIL_CALL*)(uint32_t);

uint32_t linesSent = 0;
uint32_t bytesSent = 0;
uint32_t noticesShown = 0;
std::string folder;

void QUIL_CALL sendToServer(uint32_t, const char*, uint32_t count, uint32_t) {
  ++linesSent;
  bytesSent += count;
}
void QUIL_CALL showToClient(const char*) {
  ++noticesShown;
}
void QUIL_CALL activateModule(HINSTANCE, uint32_t) {}
void QUIL_CALL getModuleFolder(HINSTANCE, char* buffer) {
  lstrcpynA(buffer, folder.c_str(), static_cast<int>(MODULE_FOLDER_SIZE));
}
uint32_t QUIL_CALL getVersion() {
  return 1300;
}

constexpr int64_t CLOCK = 1'900'000'000;
int64_t __cdecl fixedTime64(int64_t* out) {
  if (out != nullptr) *out = CLOCK;
  return CLOCK;
}
int32_t __cdecl fixedTime32(int32_t* out) {
  if (out != nullptr) *out = static_cast<int32_t>(CLOCK);
  return static_cast<int32_t>(CLOCK);
}

// The yardstick: a call with MessagePump's arguments that does nothing but return. Reached through
// a volatile pointer, as the proxy reaches an export, so it is neither inlined nor dropped.
__attribute__((noinline)) int32_t QUIL_CALL emptyPump(uint32_t, uintptr_t, int32_t, int32_t,
                                                      uint8_t*) {
  return 0;
}

double ticksPerNanosecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart) / 1e9;
}

// Nanoseconds per call of `body`, over one timed batch of `batch` calls.
template <typename Body>
double batchNanoseconds(Body body, int batch) {
  static const double perNs = ticksPerNanosecond();
  LARGE_INTEGER start, stop;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < batch; ++i) body();
  QueryPerformanceCounter(&stop);
  return static_cast<double>(stop.QuadPart - start.QuadPart) / perNs / batch;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string programFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, length);
  return text.substr(0, text.find_last_of('\\') + 1);
}

}  // namespace

// standin-bench.exe [MODULE]: Dozlet.dll beside the program unless another is named.
int main(int argc, char** argv) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  folder = std::string(temp) + "dozlet-bench\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA((folder + "data.ini").c_str());  // the default settings

  const std::string here = programFolder();
  HMODULE support = LoadLibraryA((here + "QuillmereModule.dll").c_str());
  if (support == nullptr) {
    std::fprintf(stderr, "cannot load QuillmereModule.dll\n");
    return 2;
  }
  static QuilInfo info = {nullptr, 0, 7};
  static QuilExports table = {};
  table.activateModule = activateModule;
  table.getModuleFolder = getModuleFolder;
  table.sendToServer = sendToServer;
  table.showToClient = showToClient;
  table.getVersion = getVersion;
  auto attach = reinterpret_cast<StandinAttachProc>(
      reinterpret_cast<void*>(GetProcAddress(support, "StandinAttach")));
  attach(&info, &table, nullptr);

  const std::string modulePath = argc > 1 ? argv[1] : here + "Dozlet.dll";
  HMODULE module = LoadLibraryA(modulePath.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load Dozlet.dll\n");
    return 2;
  }
  standin::patchImport(module, "msvcrt.dll", "_time64",
                       reinterpret_cast<const void*>(&fixedTime64));
  standin::patchImport(module, "msvcrt.dll", "_time32",
                       reinterpret_cast<const void*>(&fixedTime32));
  standin::patchImport(module, "msvcrt.dll", "time", reinterpret_cast<const void*>(&fixedTime32));
  auto proc = [module](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
  MessagePumpProc volatile pump = reinterpret_cast<MessagePumpProc>(proc("MessagePump"));
  MessagePumpProc volatile empty = emptyPump;
  reinterpret_cast<NoArgumentsProc>(proc("OnLoad"))();
  reinterpret_cast<ActivateProc>(proc("Activate"))(1);
  uint8_t handled = 0;
  pump(QM_CONNECTED, 0, 0, 0, &handled);

  // The longest text an "@afk" line gives the description: a template of 2,047 characters.
  std::string templ = " [AFF <hour>h,<min>m]";
  while (templ.size() < 2047) templ = "Out walking the dunes, back soon. " + templ;
  templ = templ.substr(templ.size() - 2047);
  const std::string afkLine = "@afk " + templ;

  // Each repetition times the round trip and then each path right after it, so that a busy
  // moment of the machine weighs on both sides of a ratio alike.
  constexpr int REPETITIONS = 31, BATCH = 100000, AFK_BATCH = 2000;
  std::vector<double> roundTrips, ignoredTimes, afkTimes, ignoredRatios, afkRatios;
  const uint32_t linesBefore = linesSent, noticesBefore = noticesShown;
  for (int r = 0; r < REPETITIONS; ++r) {
    const double roundTrip = batchNanoseconds(
        [&] {
          handled = 0;
          empty(0x0200, 0, 0, 0, &handled);
        },
        BATCH);
    const double ignored = batchNanoseconds(
        [&] {
          handled = 0;
          pump(0x0200, 0, 0, 0, &handled);  // a mouse move on the proxy's window
        },
        BATCH);
    const double afk = batchNanoseconds(
        [&] {
          handled = 0;
          pump(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(afkLine.c_str()), 0, 0, &handled);
        },
        AFK_BATCH);
    roundTrips.push_back(roundTrip);
    ignoredTimes.push_back(ignored);
    afkTimes.push_back(afk);
    ignoredRatios.push_back(ignored / roundTrip);
    afkRatios.push_back(afk / roundTrip);
  }
  const uint32_t afkCalls = AFK_BATCH * REPETITIONS;
  const bool afkSent =
      linesSent - linesBefore == afkCalls && noticesShown - noticesBefore == afkCalls;

  reinterpret_cast<NoArgumentsProc>(proc("Shutdown"))();
  FreeLibrary(module);
  FreeLibrary(support);
  DeleteFileA((folder + "data.ini").c_str());
  RemoveDirectoryA(folder.c_str());

  std::printf("Through Dozlet.dll under Wine, medians of %d repetitions:\n", REPETITIONS);
  std::printf("  %-38s %8.2f ns\n", "empty stdcall round trip", median(roundTrips));
  std::printf("  %-38s %8.2f ns  %6.1fx the round trip\n", "ignored message through MessagePump",
              median(ignoredTimes), median(ignoredRatios));
  std::printf("  %-38s %8.0f ns  %6.0fx the round trip%s\n",
              "\"@afk\" entry, 2,047-character template", median(afkTimes), median(afkRatios),
              afkSent ? "" : "  (NOT every entry sent its line and notice)");
  std::printf("    each entry sent a line of %u bytes\n",
              linesSent != 0 ? bytesSent / linesSent : 0);
  return afkSent ? 0 : 1;
}
