// standin-bench.exe: the module's hot paths through the real DLL, each beside a yardstick timed in
// the same run: an empty stdcall round trip for a message, the C library's memcpy of 2,047 bytes
// for an away entry. The C library calls the module makes are timed here too, on texts as long
// as an away line, since Wine's may be plain byte loops where Windows has tuned ones. The host here
// is as thin as a host can be (its services do nothing but count), so what is timed is the module's
// own work and the calls into it. As in the stand-in proxy, the module's clock is redirected to a
// fixed reading: Wine's C library takes microseconds for each `time` call, which Windows answers in
// nanoseconds. Medians of repetitions, by QueryPerformanceCounter; the figures to read are the
// ratios.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "away/messages.h"
#include "host/quil.h"
#include "import_patch.h"
#include "resources/resource.h"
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

// Stands still but where a bench moves it on by hand.
int64_t clockReading = 1'900'000'000;
int64_t __cdecl fixedTime64(int64_t* out) {
  if (out != nullptr) *out = clockReading;
  return clockReading;
}
int32_t __cdecl fixedTime32(int32_t* out) {
  if (out != nullptr) *out = static_cast<int32_t>(clockReading);
  return static_cast<int32_t>(clockReading);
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

using MemcpyProc = void*(__cdecl*)(void*, const void*, size_t);

// The C library the module runs on: Wine's builtin msvcrt.dll, exactly as the module imports it.
template <typename Proc>
Proc cLibrary(const char* name) {
  return reinterpret_cast<Proc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
}

constexpr size_t COPY_BYTES = 2047;  // the longest away text
char copyFrom[COPY_BYTES + 1], copyTo[COPY_BYTES + 1];

// One memcpy of an away text's length, through the C library.
double copyNanoseconds(int batch) {
  static MemcpyProc volatile copy = cLibrary<MemcpyProc>("memcpy");
  return batchNanoseconds([] { copy(copyTo, copyFrom, COPY_BYTES); }, batch);
}

// data.ini as the module reads it: delay, the two template lengths, the templates, the flags.
void writeSettings(const std::string& path, const std::string& desc, const std::string& whisper,
                   uint8_t flags = 0) {
  std::string bytes;
  auto number = [&bytes](uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  number(220);
  number(static_cast<uint32_t>(desc.size()));
  number(static_cast<uint32_t>(whisper.size()));
  bytes += desc + whisper;
  bytes.push_back(static_cast<char>(flags));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The module loaded, switched on and connected, as the proxy leaves it.
struct LoadedModule {
  HMODULE module = nullptr;
  MessagePumpProc pump = nullptr;

  explicit LoadedModule(const std::string& path) {
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) return;
    standin::patchImport(module, "msvcrt.dll", "_time64",
                         reinterpret_cast<const void*>(&fixedTime64));
    standin::patchImport(module, "msvcrt.dll", "_time32",
                         reinterpret_cast<const void*>(&fixedTime32));
    standin::patchImport(module, "msvcrt.dll", "time", reinterpret_cast<const void*>(&fixedTime32));
    pump = reinterpret_cast<MessagePumpProc>(proc("MessagePump"));
    reinterpret_cast<NoArgumentsProc>(proc("OnLoad"))();
    reinterpret_cast<ActivateProc>(proc("Activate"))(1);
    message(QM_CONNECTED, 0);
  }
  ~LoadedModule() {
    if (module == nullptr) return;
    reinterpret_cast<NoArgumentsProc>(proc("Shutdown"))();
    FreeLibrary(module);
  }
  void* proc(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  }
  uint8_t message(uint32_t msg, uintptr_t wParam) const {
    uint8_t handled = 0;
    pump(msg, wParam, 0, 0, &handled);
    return handled;
  }
};

constexpr int REPETITIONS = 31;

// An away entry whose description template comes from data.ini, with `saved` reported as the
// player's description before the first "@afk": then "@afk" over and over while away, as a
// player repeats it, each a notice, an expansion, a line and a send.
struct AwayEntry {
  const char* name;
  std::string templ;
  std::string saved;
  double goal;  // times the memcpy
  double median = 0, ratio = 0;
  uint32_t lineBytes = 0;
  bool everySent = false;
};

void timeAwayEntry(const std::string& modulePath, AwayEntry& entry) {
  writeSettings(folder + "data.ini", entry.templ, "Been out for <hour> hours and <min> minutes.");
  LoadedModule loaded(modulePath);
  if (loaded.pump == nullptr) return;
  loaded.message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(entry.saved.c_str()));
  static const char afk[] = "@afk";
  loaded.message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(afk));  // now away
  constexpr int BATCH = 2000;
  const uint32_t linesBefore = linesSent, bytesBefore = bytesSent, noticesBefore = noticesShown;
  std::vector<double> times, ratios;
  for (int r = 0; r < REPETITIONS; ++r) {
    const double copy = copyNanoseconds(BATCH);
    const double time = batchNanoseconds(
        [&] { loaded.message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(afk)); }, BATCH);
    times.push_back(time);
    ratios.push_back(time / copy);
  }
  const uint32_t lines = linesSent - linesBefore;
  entry.median = median(times);
  entry.ratio = median(ratios);
  entry.lineBytes = lines != 0 ? (bytesSent - bytesBefore) / lines : 0;
  entry.everySent = lines == BATCH * REPETITIONS && noticesShown - noticesBefore == lines;
}

// The restore journal's write, as the player meets it once a period (and again when an "@afk"
// brings another text while away): an "@afk" whose text differs from the last one sent, which
// copies the text, expands it, sends the line and writes the journal, against an "@afk" that
// repeats the text sent last and writes none. The difference is the write's own cost (and the
// small copy of the template kept for recognising it). Each write is counted as the rename that
// puts the journal in place, so that a batch that wrote a journal fewer or more times than it
// should is reported.
uint32_t journalsPutInPlace = 0;
BOOL WINAPI countedMoveFileEx(const char* from, const char* to, DWORD flags) {
  ++journalsPutInPlace;
  return MoveFileExA(from, to, flags);
}

struct JournalWrite {
  double repeatMedian = 0, changeMedian = 0, writeMedian = 0, writeRatio = 0;
  bool everyWritten = false;
};

JournalWrite timeJournalWrite(const std::string& modulePath) {
  JournalWrite result;
  DeleteFileA((folder + "data.ini").c_str());
  LoadedModule loaded(modulePath);
  if (loaded.pump == nullptr) return result;
  standin::patchImport(loaded.module, "kernel32.dll", "MoveFileExA",
                       reinterpret_cast<const void*>(&countedMoveFileEx));
  static const char desc[] = "A tall fox with a red scarf.";
  static const char first[] = "@afk Out walking the dunes, back soon.";
  static const char second[] = "@afk Out walking the cliffs, back soon.";
  loaded.message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(desc));
  loaded.message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(first));  // now away, one journal
  constexpr int BATCH = 20;  // even: each batch of changes ends on `first`, which the next repeats
  const uint32_t before = journalsPutInPlace;
  uint32_t changes = 0;
  std::vector<double> repeats, changed, writes, ratios;
  for (int r = 0; r < REPETITIONS; ++r) {
    const double repeat = batchNanoseconds(
        [&] { loaded.message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(first)); }, BATCH);
    const double change = batchNanoseconds(
        [&] {
          loaded.message(QM_CLIENTLINE,
                         reinterpret_cast<uintptr_t>(changes++ % 2 == 0 ? second : first));
        },
        BATCH);
    repeats.push_back(repeat);
    changed.push_back(change);
    writes.push_back(change - repeat);
    ratios.push_back(change / repeat);
  }
  result.repeatMedian = median(repeats);
  result.changeMedian = median(changed);
  result.writeMedian = median(writes);
  result.writeRatio = median(ratios);
  result.everyWritten = journalsPutInPlace - before == changes;
  loaded.message(WM_KEYDOWN, 0);  // back, so that the journal is removed
  return result;
}

// A present player's idle tick, with "Away when the screen is locked" clear and checked: the box
// adds the system's answer on the screen (Wine's own OpenInputDesktop, SwitchDesktop, CloseDesktop
// and SystemParametersInfoA here, not the stand-in's). The clock stands, so no tick is idle long
// enough to go away by the delay.
struct ScreenTick {
  double clearMedian = 0, checkedMedian = 0, ratio = 0;
  bool stayedPresent = false;
};

ScreenTick timeScreenTick(const std::string& modulePath) {
  ScreenTick result;
  std::vector<double> clear, checked, ratios;
  constexpr int BATCH = 2000;
  const uint32_t noticesBefore = noticesShown;
  for (const uint8_t flags : {uint8_t{0}, uint8_t{8}}) {
    writeSettings(folder + "data.ini", "<desc> [AFF <hour>h,<min>m]", "", flags);
    LoadedModule loaded(modulePath);
    if (loaded.pump == nullptr) return result;
    std::vector<double>& times = flags == 0 ? clear : checked;
    for (int r = 0; r < REPETITIONS; ++r) {
      times.push_back(batchNanoseconds([&] { loaded.message(WM_TIMER, IDLE_TIMER_ID); }, BATCH));
    }
  }
  for (int r = 0; r < REPETITIONS; ++r) ratios.push_back(checked[r] / clear[r]);
  result.clearMedian = median(clear);
  result.checkedMedian = median(checked);
  result.ratio = median(ratios);
  result.stayedPresent = noticesShown == noticesBefore;
  return result;
}

// The settings dialog over a long blacklist, as the player meets it: `Beckon` from its call to its
// return, with the dialog filled and shown, and OK from the click to data.ini in place (the
// module's MoveFileExA returning), not counting the window's teardown that follows. The names are
// made up, unique in any letter case and in no order; the first OK writes them in the list's own
// order, which is what every later opening reads, and the opening over the file in made-up order
// is timed too.
constexpr uint32_t DIALOG_NAMES = 10000;

LARGE_INTEGER fileInPlace = {};
BOOL WINAPI timedMoveFileEx(const char* from, const char* to, DWORD flags) {
  const BOOL moved = MoveFileExA(from, to, flags);
  QueryPerformanceCounter(&fileInPlace);
  return moved;
}

void writeSettingsWithNames(const std::string& path, const std::vector<std::string>& names) {
  writeSettings(path, "<desc> [AFF <hour>h,<min>m]",
                "Been out for <hour> hours and <min> minutes.");
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(names.size() >> (8 * i)));
  for (const std::string& name : names) bytes += name + '\0';
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::vector<std::string> madeUpNames(uint32_t count) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::string> names;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    const uint32_t length = 3 + next() % 14;
    for (uint32_t c = 0; c < length; ++c) name += letters[next() % (sizeof letters - 1)];
    // Each ends in its own five digits, so that no two are equal in any letter case.
    char tail[8];
    std::snprintf(tail, sizeof tail, "%05u", static_cast<unsigned>(i));
    name += tail;
    names.push_back(name);
  }
  return names;
}

void drainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

struct DialogTimes {
  double unorderedOpen = 0, openMedian = 0, okMedian = 0;
  bool everyNameShown = false;
};

DialogTimes timeSettingsDialog(const std::string& modulePath) {
  DialogTimes result;
  writeSettingsWithNames(folder + "data.ini", madeUpNames(DIALOG_NAMES));
  LoadedModule loaded(modulePath);
  if (loaded.pump == nullptr) return result;
  standin::patchImport(loaded.module, "kernel32.dll", "MoveFileExA",
                       reinterpret_cast<const void*>(&timedMoveFileEx));
  const auto beckon = reinterpret_cast<NoArgumentsProc>(loaded.proc("Beckon"));
  static const double perMs = ticksPerNanosecond() * 1e6;
  constexpr int DIALOG_REPETITIONS = 15;
  std::vector<double> opens, oks;
  result.everyNameShown = true;
  // The first round opens the file in made-up order; its OK puts the names in the list's order.
  for (int r = 0; r <= DIALOG_REPETITIONS; ++r) {
    LARGE_INTEGER start, shown, click;
    QueryPerformanceCounter(&start);
    beckon();
    QueryPerformanceCounter(&shown);
    const HWND dialog = FindWindowA("#32770", "Dozlet Settings");
    const LRESULT count = SendDlgItemMessageA(dialog, IDC_BLACKLIST, LB_GETCOUNT, 0, 0);
    result.everyNameShown = result.everyNameShown && count == DIALOG_NAMES;
    drainMessages();
    fileInPlace = {};
    QueryPerformanceCounter(&click);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    drainMessages();
    const double open = static_cast<double>(shown.QuadPart - start.QuadPart) / perMs;
    const double ok = static_cast<double>(fileInPlace.QuadPart - click.QuadPart) / perMs;
    result.everyNameShown = result.everyNameShown && fileInPlace.QuadPart != 0;
    if (r == 0) {
      result.unorderedOpen = open;
    } else {
      opens.push_back(open);
      oks.push_back(ok);
    }
  }
  result.openMedian = median(opens);
  result.okMedian = median(oks);
  return result;
}

// A whisper through the DLL, as the proxy delivers it, against a blacklist of `names` made-up
// names read from data.ini: while present or away, from a furre on the list (the last in the
// file, so the whole list is read) or not. Each whisper comes a minute after the one before, as a
// person writes, so every one that is due is answered and none is held back by its burst. With a
// second DLL, each repetition times a batch through one and then through the other, so that a
// busy moment of the machine weighs on both alike, and the ratio of each pair is kept.
struct WhisperCase {
  bool away;
  bool listed;
  uint32_t names;
  double median[2] = {0, 0}, ratio = 0;
  bool asExpected[2] = {true, true};
};

constexpr int WHISPER_REPETITIONS = 41;

void timeWhisperCase(const std::vector<std::string>& modulePaths, WhisperCase& c) {
  const std::vector<std::string> names = madeUpNames(c.names);
  writeSettingsWithNames(folder + "data.ini", names);
  std::vector<std::unique_ptr<LoadedModule>> loaded;
  for (const std::string& path : modulePaths)
    loaded.push_back(std::make_unique<LoadedModule>(path));
  static const char desc[] = "A tall fox with a red scarf.";
  static const char afk[] = "@afk";
  for (size_t m = 0; m < loaded.size(); ++m) {
    if (loaded[m]->pump == nullptr) {
      c.asExpected[m] = false;
      continue;
    }
    loaded[m]->message(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(desc));
    if (c.away) loaded[m]->message(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(afk));
  }
  const std::string from = c.listed ? names.back() : "Not|On|The|List";
  const int batch = c.names >= 10000 ? 300 : c.names >= 1000 ? 3000 : 30000;
  // A reply is due to a listed furre, and to anyone while away.
  const uint32_t linesEach = c.listed || c.away ? 1 : 0;
  std::vector<double> times[2], ratios;
  for (int r = 0; r < WHISPER_REPETITIONS; ++r) {
    for (size_t m = 0; m < loaded.size(); ++m) {
      if (loaded[m]->pump == nullptr) continue;
      const LoadedModule& module = *loaded[m];
      char buffer[64];
      const uint32_t linesBefore = linesSent;
      times[m].push_back(batchNanoseconds(
          [&] {
            clockReading += 60;
            std::memcpy(buffer, from.c_str(), from.size() + 1);
            module.message(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(buffer));
          },
          batch));
      if (linesSent - linesBefore != linesEach * static_cast<uint32_t>(batch)) {
        c.asExpected[m] = false;
      }
    }
    if (times[1].size() == times[0].size() && !times[1].empty()) {
      ratios.push_back(times[0].back() / times[1].back());
    }
  }
  for (size_t m = 0; m < loaded.size(); ++m) {
    if (!times[m].empty()) c.median[m] = median(times[m]);
  }
  if (!ratios.empty()) c.ratio = median(ratios);
}

// Every whisper case, through this DLL and, when given, another one timed alternately with it.
bool timeWhispers(const std::vector<std::string>& modulePaths) {
  std::vector<WhisperCase> cases;
  for (const bool away : {false, true}) {
    for (const bool listed : {false, true}) {
      for (const uint32_t names : {10u, 1000u, 10000u}) cases.push_back({away, listed, names});
    }
  }
  const bool two = modulePaths.size() > 1;
  std::printf(
      "\nA whisper through the DLL against a blacklist from data.ini, medians of %d repetitions%s:"
      "\n",
      WHISPER_REPETITIONS, two ? ",\nthis DLL and the other timed alternately" : "");
  if (two) std::printf("  (the other: %s)\n", modulePaths[1].c_str());
  bool everyAsExpected = true;
  for (WhisperCase& c : cases) {
    timeWhisperCase(modulePaths, c);
    char what[64];
    std::snprintf(what, sizeof what, "%s, %s, %u names", c.away ? "away" : "present",
                  c.listed ? "listed" : "unlisted", static_cast<unsigned>(c.names));
    const bool held = c.asExpected[0] && (!two || c.asExpected[1]);
    everyAsExpected = everyAsExpected && held;
    std::printf("  %-32s %9.3f us", what, c.median[0] / 1000);
    if (two) std::printf("  other %9.3f us  %5.2fx the other", c.median[1] / 1000, c.ratio);
    std::printf("%s\n", held ? "" : "  (NOT the lines expected)");
  }
  return everyAsExpected;
}

// Each C library function the module imports that takes time in proportion to a text, on a text
// of an away line's length, beside the memcpy of as many bytes.
void timeCLibrary(HMODULE module) {
  using LengthProc = size_t(__cdecl*)(const char*);
  using FindProc = const void*(__cdecl*)(const void*, int, size_t);
  using CompareProc = int(__cdecl*)(const void*, const void*, size_t);
  using CompareTextProc = int(__cdecl*)(const char*, const char*, size_t);
  using AllocateProc = void*(__cdecl*)(size_t);
  using FreeProc = void(__cdecl*)(void*);
  static char text[COPY_BYTES + 1], other[COPY_BYTES + 1];
  std::memset(text, 'x', COPY_BYTES);
  std::memset(other, 'x', COPY_BYTES);
  constexpr int BATCH = 2000;
  struct Call {
    const char* name;
    double (*time)();
  };
  static LengthProc volatile strlenOf = cLibrary<LengthProc>("strlen");
  static FindProc volatile memchrOf = cLibrary<FindProc>("memchr");
  static CompareProc volatile memcmpOf = cLibrary<CompareProc>("memcmp");
  static MemcpyProc volatile memmoveOf = cLibrary<MemcpyProc>("memmove");
  static CompareTextProc volatile strncmpOf = cLibrary<CompareTextProc>("strncmp");
  static AllocateProc volatile mallocOf = cLibrary<AllocateProc>("malloc");
  static FreeProc volatile freeOf = cLibrary<FreeProc>("free");
  const Call calls[] = {
      {"strlen", [] { return batchNanoseconds([] { strlenOf(text); }, BATCH); }},
      {"memchr", [] { return batchNanoseconds([] { memchrOf(text, '<', COPY_BYTES); }, BATCH); }},
      {"memcmp", [] { return batchNanoseconds([] { memcmpOf(text, other, COPY_BYTES); }, BATCH); }},
      {"memmove",
       [] { return batchNanoseconds([] { memmoveOf(other, text, COPY_BYTES); }, BATCH); }},
      {"strncmp",
       [] { return batchNanoseconds([] { strncmpOf(text, other, COPY_BYTES); }, BATCH); }},
      {"malloc+free",
       [] { return batchNanoseconds([] { freeOf(mallocOf(COPY_BYTES + 1)); }, BATCH); }},
  };
  std::vector<std::string> imported;
  for (const standin::ImportedFunction& function : standin::listImports(module)) {
    if (lstrcmpiA(function.dll.c_str(), "msvcrt.dll") == 0) imported.push_back(function.name);
  }
  auto imports = [&imported](const char* name) {
    return std::find(imported.begin(), imported.end(), name) != imported.end();
  };
  std::printf("Wine's C library on 2,047 bytes, medians of %d repetitions, beside its memcpy:\n",
              REPETITIONS);
  for (const Call& call : calls) {
    std::vector<double> times, ratios;
    for (int r = 0; r < REPETITIONS; ++r) {
      const double copy = copyNanoseconds(BATCH);
      const double time = call.time();
      times.push_back(time);
      ratios.push_back(time / copy);
    }
    const bool used = std::string(call.name) == "malloc+free" ? imports("malloc") && imports("free")
                                                              : imports(call.name);
    std::printf("  %-12s %8.1f ns  %6.1fx memcpy  %s\n", call.name, median(times), median(ratios),
                used ? "imported by the module" : "no longer imported");
  }
}

}  // namespace

// standin-bench.exe [MODULE [OTHER]]: Dozlet.dll beside the program unless another is named; with
// OTHER, another build of the module whose whispers are timed alternately with MODULE's.
// standin-bench.exe --whispers MODULE [OTHER]: the whispers only.
int main(int argc, char** argv) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  folder = std::string(temp) + "dozlet-bench\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA((folder + "data.ini").c_str());  // the default settings
  std::memset(copyFrom, 'x', COPY_BYTES);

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

  int first = 1;
  const bool whispersOnly = argc > 1 && std::string(argv[1]) == "--whispers";
  if (whispersOnly) ++first;
  const std::string modulePath = argc > first ? argv[first] : here + "Dozlet.dll";
  std::vector<std::string> whisperModules = {modulePath};
  if (argc > first + 1) whisperModules.push_back(argv[first + 1]);
  if (whispersOnly) {
    const bool held = timeWhispers(whisperModules);
    FreeLibrary(support);
    DeleteFileA((folder + "data.ini").c_str());
    RemoveDirectoryA(folder.c_str());
    return held ? 0 : 1;
  }
  std::vector<double> roundTrips, ignoredTimes, afkTimes, ignoredRatios, afkRatios;
  bool afkSent = false;
  {
    const LoadedModule loaded(modulePath);
    if (loaded.pump == nullptr) {
      std::fprintf(stderr, "cannot load Dozlet.dll\n");
      return 2;
    }
    MessagePumpProc volatile pump = loaded.pump;
    MessagePumpProc volatile empty = emptyPump;
    uint8_t handled = 0;

    // The longest text an "@afk" line gives the description: a template of 2,047 characters.
    std::string templ = " [AFF <hour>h,<min>m]";
    while (templ.size() < 2047) templ = "Out walking the dunes, back soon. " + templ;
    templ = templ.substr(templ.size() - 2047);
    const std::string afkLine = "@afk " + templ;
    // Only over a description it knows does the module send an away line at all.
    static const char desc[] = "A tall fox with a red scarf.";
    handled = 0;
    pump(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(desc), 0, 0, &handled);

    // Each repetition times the round trip and then each path right after it, so that a busy
    // moment of the machine weighs on both sides of a ratio alike.
    constexpr int BATCH = 100000, AFK_BATCH = 2000;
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
    afkSent = linesSent - linesBefore == afkCalls && noticesShown - noticesBefore == afkCalls;
    std::printf("Through Dozlet.dll under Wine, medians of %d repetitions:\n", REPETITIONS);
    std::printf("  %-38s %8.2f ns\n", "empty stdcall round trip", median(roundTrips));
    std::printf("  %-38s %8.2f ns  %6.1fx the round trip\n", "ignored message through MessagePump",
                median(ignoredTimes), median(ignoredRatios));
    std::printf("  %-38s %8.0f ns  %6.0fx the round trip%s\n",
                "\"@afk\" line with a 2,047-character text", median(afkTimes), median(afkRatios),
                afkSent ? "" : "  (NOT every entry sent its line and notice)");
    std::printf("\n");
    timeCLibrary(loaded.module);
  }

  std::string seconds;
  for (int i = 0; i < 400; ++i) seconds += "<sec>";
  seconds += std::string(2047 - seconds.size(), 'x');
  std::string banners;
  for (int i = 0; i < 37; ++i) banners += "<spam>";
  const std::string description = "A tall fox with a red scarf.";  // 28 characters
  AwayEntry entries[] = {
      {"default template", "<desc> [AFF <hour>h,<min>m]", description, 6},
      {"\"<desc>\", saved \"ab<desc>\"", "<desc>", "ab<desc>", 12},
      {"400 \"<sec>\", letters to 2,047", seconds, description, 12},
      {"37 \"<spam>\"", banners, description, 12},
  };
  bool everySent = afkSent;
  for (AwayEntry& entry : entries) timeAwayEntry(modulePath, entry);
  std::vector<double> copies;
  for (int r = 0; r < REPETITIONS; ++r) copies.push_back(copyNanoseconds(2000));
  std::printf(
      "\nAway entries by \"@afk\" while away, template from data.ini, medians of %d"
      " repetitions\nbeside a memcpy of 2,047 bytes (%.1f ns):\n",
      REPETITIONS, median(copies));
  for (const AwayEntry& entry : entries) {
    everySent = everySent && entry.everySent;
    std::printf("  %-32s %8.0f ns  %5.1fx memcpy  goal <= %2.0fx %-6s  line of %u bytes%s\n",
                entry.name, entry.median, entry.ratio, entry.goal,
                entry.ratio <= entry.goal ? "met" : "MISSED", entry.lineBytes,
                entry.everySent ? "" : "  (NOT every entry sent its line and notice)");
  }

  const JournalWrite journal = timeJournalWrite(modulePath);
  everySent = everySent && journal.everyWritten;
  std::printf(
      "\nThe restore journal's write, medians of %d repetitions (once a period, and for each\n"
      "\"@afk\" that brings another text while away):\n"
      "  %-32s %8.1f us\n  %-32s %8.1f us  %5.0fx the repeat%s\n  %-32s %8.1f us\n",
      REPETITIONS, "\"@afk\" repeating its text", journal.repeatMedian / 1000,
      "\"@afk\" bringing another text", journal.changeMedian / 1000, journal.writeRatio,
      journal.everyWritten ? "" : "  (NOT one journal written for each)", "the journal write alone",
      journal.writeMedian / 1000);

  const ScreenTick screen = timeScreenTick(modulePath);
  std::printf(
      "\nA present player's idle tick, medians of %d repetitions:\n"
      "  %-32s %8.0f ns\n  %-32s %8.0f ns  %5.1fx the box clear%s\n",
      REPETITIONS, "the screen lock box clear", screen.clearMedian, "the screen lock box checked",
      screen.checkedMedian, screen.ratio,
      screen.stayedPresent ? "" : "  (the system reported the screen locked: NOT a present tick)");

  everySent = timeWhispers(whisperModules) && everySent;

  const DialogTimes dialog = timeSettingsDialog(modulePath);
  everySent = everySent && dialog.everyNameShown;
  std::printf(
      "\nThe settings dialog over %u names, medians of 15 repetitions:\n"
      "  %-32s %8.1f ms  goal <= 100 ms %s\n  %-32s %8.1f ms\n  %-32s %8.1f ms  (once)%s\n",
      DIALOG_NAMES, "Beckon, names in the list's order", dialog.openMedian,
      dialog.openMedian <= 100 ? "met" : "MISSED", "OK, from the click to data.ini",
      dialog.okMedian, "Beckon, names in made-up order", dialog.unorderedOpen,
      dialog.everyNameShown ? "" : "  (NOT every name shown, or no file written)");

  FreeLibrary(support);
  DeleteFileA((folder + "data.ini").c_str());
  RemoveDirectoryA(folder.c_str());
  return everySent ? 0 : 1;
}
