// The settings file under faults, through the real Dozlet.dll: a read that fails at every byte of
// a real data.ini, and saves that fail at every byte, on a full disk, in a folder that refuses new
// files and at the final replace. The module's file calls are redirected through its import
// table so that each fault strikes exactly where the test says.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proxy.h"
#include "settings/codec.h"
#include "settings/model.h"
#include "windows_support.h"

namespace {

using standin::StandinProxy;

struct FaultPlan {
  bool reads = false;
  size_t readLimit = 0;  // bytes the file gives before its read fails
  size_t readCalls = 0;
  bool writes = false;
  size_t writeLimit = 0;  // bytes the disk takes before a write fails
  DWORD writeError = ERROR_WRITE_FAULT;
  size_t written = 0;
  bool refuseNewFiles = false;
  bool refuseReplace = false;
  bool refuseDelete = false;
  // Writes that report success although they wrote less than asked.
  enum class Odd { None, NothingWritten, FirstOneByteShort } odd = Odd::None;
  size_t writeCalls = 0;
};
FaultPlan plan;

BOOL WINAPI faultyReadFile(HANDLE file, LPVOID buffer, DWORD wanted, LPDWORD got, LPOVERLAPPED o) {
  ++plan.readCalls;
  if (!plan.reads) return ReadFile(file, buffer, wanted, got, o);
  const DWORD allowed = static_cast<DWORD>(std::min<size_t>(wanted, plan.readLimit));
  DWORD read = 0;
  ReadFile(file, buffer, allowed, &read, o);
  plan.readLimit -= read;
  if (got != nullptr) *got = read;
  if (read == wanted) return TRUE;
  SetLastError(ERROR_READ_FAULT);
  return FALSE;
}

BOOL WINAPI faultyWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD done, LPOVERLAPPED o) {
  ++plan.writeCalls;
  if (plan.odd == FaultPlan::Odd::NothingWritten) {
    if (done != nullptr) *done = 0;
    return TRUE;
  }
  if (plan.odd == FaultPlan::Odd::FirstOneByteShort && plan.writeCalls == 1 && count > 1) {
    return WriteFile(file, bytes, count - 1, done, o);
  }
  if (!plan.writes) return WriteFile(file, bytes, count, done, o);
  const DWORD allowed = static_cast<DWORD>(
      std::min<size_t>(count, plan.writeLimit - std::min(plan.writeLimit, plan.written)));
  DWORD wrote = 0;
  if (allowed > 0) WriteFile(file, bytes, allowed, &wrote, o);
  plan.written += wrote;
  if (done != nullptr) *done = wrote;
  if (wrote == count) return TRUE;
  SetLastError(plan.writeError);
  return FALSE;
}

HANDLE WINAPI faultyCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                DWORD disposition, DWORD flags, HANDLE templ) {
  if (plan.refuseNewFiles && (access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path, access, share, sa, disposition, flags, templ);
}

BOOL WINAPI faultyMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (plan.refuseReplace) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExA(from, to, flags);
}

// The module's heap calls: while counting, the one numbered `failing` (from 1) finds no memory.
// The blocks the module holds are tracked from load to unload, so that what it never gives back
// shows.
struct AllocPlan {
  bool counting = false;
  size_t calls = 0;
  size_t failing = 0;
  size_t callsAtLoad = 0;       // made by the load
  size_t callsBeforeLater = 0;  // made before the session's second away period
  std::set<void*> live = {};
};
AllocPlan allocs;

bool allocationFails() {
  return allocs.counting && ++allocs.calls == allocs.failing;
}
void* held(void* block) {
  if (block != nullptr) allocs.live.insert(block);
  return block;
}
void* __cdecl failingMalloc(size_t size) {
  return allocationFails() ? nullptr : held(std::malloc(size));
}
void* __cdecl failingCalloc(size_t count, size_t size) {
  return allocationFails() ? nullptr : held(std::calloc(count, size));
}
void* __cdecl failingRealloc(void* old, size_t size) {
  if (allocationFails()) return nullptr;
  void* block = std::realloc(old, size);
  if (block != nullptr || size == 0) allocs.live.erase(old);
  return held(block);
}
void __cdecl trackedFree(void* block) {
  allocs.live.erase(block);
  std::free(block);
}

const std::vector<standin::Redirect> ALLOC_FAULTS = {
    {"msvcrt.dll", "malloc", reinterpret_cast<const void*>(&failingMalloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<const void*>(&failingCalloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<const void*>(&failingRealloc)},
    {"msvcrt.dll", "free", reinterpret_cast<const void*>(&trackedFree)},
};

// As a read-only folder does: a file that is not there is still not found.
BOOL WINAPI faultyDeleteFileA(LPCSTR path) {
  if (plan.refuseDelete && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return DeleteFileA(path);
}

const std::vector<standin::Redirect> FILE_FAULTS = {
    {"kernel32.dll", "ReadFile", reinterpret_cast<const void*>(&faultyReadFile)},
    {"kernel32.dll", "WriteFile", reinterpret_cast<const void*>(&faultyWriteFile)},
    {"kernel32.dll", "CreateFileA", reinterpret_cast<const void*>(&faultyCreateFileA)},
    {"kernel32.dll", "MoveFileExA", reinterpret_cast<const void*>(&faultyMoveFileExA)},
    {"kernel32.dll", "DeleteFileA", reinterpret_cast<const void*>(&faultyDeleteFileA)},
};

// A real data.ini as the module writes it, names in the list box's order.
std::string sampleFile() {
  const std::string desc = "<desc> (fishing <hour>h)", whisper = "Gone fishing, <furre>.";
  std::string file = little32(95) + little32(static_cast<uint32_t>(desc.size())) +
                     little32(static_cast<uint32_t>(whisper.size())) + desc + whisper;
  file += static_cast<char>(0x07);
  file += little32(3) + std::string("Ann", 4) + std::string("Bo Rin", 7) + std::string("cyd", 4);
  return file;
}

// What the module's own reader and writer make of these bytes, computed by the same portable
// code linked into this test.
std::string readThenSaved(const std::string& bytes) {
  ModuleSettings read;
  decodeSettings(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read);
  std::string out(encodedSettingsSize(read), '\0');
  encodeSettings(read, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { plan = {}; }
  void TearDown() override { plan = {}; }

  void load(const std::string& file) {
    standin::LoadOptions options;
    options.settings = file;
    options.redirects = FILE_FAULTS;
    proxy.load(options);
  }
  // The settings dialog opened and closed with OK, unchanged: the module saves what it holds.
  void saveThroughTheDialog() {
    proxy.beckon();
    const HWND dialog = settingsWindow();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(GetWindow(dialog, GW_OWNER), proxy.hostWindow());
    press(dialog, IDOK);
    proxy.processPendingMessages();
  }
  std::vector<std::string> warnings(size_t mark) {
    std::vector<std::string> out;
    for (const standin::Event& e : proxy.since(mark, standin::EventKind::MessageBox)) {
      out.push_back(e.text);
    }
    return out;
  }

  StandinProxy proxy;
};

TEST_F(Faults, AReadFailingAtEveryOffsetYieldsWhatTheBytesBeforeItHold) {
  const std::string file = sampleFile();
  for (size_t offset = 0; offset <= file.size(); ++offset) {
    SCOPED_TRACE(offset);
    plan = {};
    plan.reads = true;
    plan.readLimit = offset;
    load(file);
    EXPECT_EQ(plan.readCalls, 1u) << "the file is read in one call";
    plan.reads = false;
    saveThroughTheDialog();
    EXPECT_EQ(proxy.readSettings(), readThenSaved(file.substr(0, offset)));
    const bool switchedOn = !proxy.since(0, standin::EventKind::ActivateModule).empty();
    EXPECT_EQ(switchedOn, offset > 12 + 24 + 22) << "only a flags byte that was read counts";
  }
}

TEST_F(Faults, ASaveFailingAtEveryOffsetLeavesThePreviousFileWhole) {
  const std::string file = sampleFile();
  for (size_t offset = 0; offset < file.size(); ++offset) {
    SCOPED_TRACE(offset);
    plan = {};
    load(file);
    plan.writes = true;
    plan.writeLimit = offset;
    const size_t mark = proxy.mark();
    saveThroughTheDialog();
    EXPECT_EQ(proxy.readSettings(), file);
    EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"});
    EXPECT_EQ(warnings(mark).size(), 1u) << "the user is told";
  }
}

TEST_F(Faults, FullDiskRefusedFolderAndFailedReplaceKeepTheFile) {
  struct Case {
    const char* what;
    void (*arm)();
  } cases[] = {
      {"disk full",
       [] { plan.writes = true, plan.writeLimit = 40, plan.writeError = ERROR_DISK_FULL; }},
      {"folder refuses new files", [] { plan.refuseNewFiles = true; }},
      {"replace refused", [] { plan.refuseReplace = true; }},
  };
  const std::string file = sampleFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan = {};
    load(file);
    c.arm();
    const size_t mark = proxy.mark();
    saveThroughTheDialog();
    EXPECT_EQ(proxy.readSettings(), file);
    EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"});
    const std::vector<std::string> told = warnings(mark);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(proxy.folder() + "data.ini"), std::string::npos) << told[0];
    // The values stay in force: with the list inverted, a furre not on it is answered.
    proxy.connect();
    const size_t before = proxy.serverLines().size();
    proxy.whisper("Stranger");
    EXPECT_EQ(proxy.serverLines().size(), before + 1);
  }
}

TEST_F(Faults, AWriteThatReportsSuccessIsTakenForWhatItWrote) {
  const std::string file = sampleFile();
  load(file);
  plan.odd = FaultPlan::Odd::NothingWritten;
  size_t mark = proxy.mark();
  saveThroughTheDialog();
  EXPECT_EQ(proxy.readSettings(), file);
  EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"});
  EXPECT_EQ(warnings(mark).size(), 1u) << "a write that takes nothing fails the save";

  plan = {};
  load(file);
  plan.odd = FaultPlan::Odd::FirstOneByteShort;
  mark = proxy.mark();
  saveThroughTheDialog();
  EXPECT_EQ(plan.writeCalls, 2u) << "the last byte goes in a second write";
  EXPECT_EQ(proxy.readSettings(), file) << "written whole";
  EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"});
  EXPECT_TRUE(warnings(mark).empty());
}

// What the player and the server saw of a session: the texts shown up to the second away period,
// and the texts shown and lines sent from then on.
struct Seen {
  std::vector<std::string> firstTexts, laterTexts, laterLines;
};

// Load with a file of names, an away period with "@afk" texts, whispers, the dialog's OK with a
// save that changes the file, a second away period with whispers and shutdown while away, with
// allocation `failing` finding no memory.
Seen sessionWithOneFailure(StandinProxy& proxy, const std::string& file, size_t failing) {
  allocs = {true, 0, failing};
  proxy.clearEvents();
  standin::LoadOptions options;
  options.settings = file;
  options.redirects = ALLOC_FAULTS;
  proxy.load(options);
  allocs.callsAtLoad = allocs.calls;
  proxy.connect();
  proxy.playerDesc("A tall fox.");
  proxy.whisper("Stranger");
  proxy.line("@afk gone <min>|back soon, <furre>");
  // Counted for the return: all but Stranger, whom the inverted list hides.
  for (const char* name : {"Bo|Rin", "Stranger", "cyd", "bo rin"}) proxy.whisper(name);
  proxy.wait(61);
  proxy.key();
  proxy.beckon();
  const HWND dialog = settingsWindow();
  if (dialog != nullptr) {
    CheckDlgButton(dialog, IDC_HIDE_BLACKLISTED, BST_UNCHECKED);
    press(dialog, IDOK);
  }
  proxy.processPendingMessages();
  allocs.callsBeforeLater = allocs.calls;
  const size_t mark = proxy.mark();
  Seen seen;
  seen.firstTexts = proxy.clientTexts();
  proxy.playerDesc("Back again.");
  proxy.line("@afk");
  proxy.whisper("Stranger");  // no longer hidden
  proxy.whisper("Ann");
  proxy.key();
  proxy.wait(300);
  seen.laterLines = proxy.serverLines(mark);
  seen.laterTexts = proxy.clientTexts(mark);
  proxy.shutdown();
  allocs.counting = false;
  return seen;
}

TEST_F(Faults, AnyOneAllocationOfASessionMayFail) {
  // One name too long for the dialog's field buffer, as only a file the module did not write can
  // hold: the OK reads it through a buffer of its own.
  const std::string longName(TEMPLATE_MAX + 50, 'z');
  std::string file = sampleFile();
  file.replace(12 + 24 + 22 + 1, 4, little32(4));
  file += longName + '\0';
  std::string saved = file;
  saved[12 + 24 + 22] = 0x03;  // the hide switch off
  const Seen normal = sessionWithOneFailure(proxy, file, 0);
  const size_t total = allocs.calls, beforeLater = allocs.callsBeforeLater;
  const size_t atLoad = allocs.callsAtLoad;
  const std::string enter = "\n(<>Dozlet: Entering Away Mode...\n";
  const std::string exit = "\n(<>Dozlet: Exiting Away Mode...\n";
  ASSERT_EQ(normal.firstTexts,
            (std::vector<std::string>{
                enter, exit, "\n(<>Dozlet: 3 whispers while you were away: Bo Rin (2), cyd.\n"}));
  ASSERT_EQ(normal.laterTexts,
            (std::vector<std::string>{
                enter, exit, "\n(<>Dozlet: 2 whispers while you were away: Stranger, Ann.\n",
                enter}));  // idle again, and away at shutdown
  RecordProperty("allocations", static_cast<int>(total));
  ASSERT_EQ(proxy.readSettings(), saved);
  EXPECT_TRUE(allocs.live.empty()) << allocs.live.size() << " blocks never given back";
  ASSERT_GE(total, 10u);
  for (size_t failing = 1; failing <= total; ++failing) {
    SCOPED_TRACE(testing::Message() << "allocation " << failing << " of " << total << " fails");
    const size_t anomalies = proxy.anomalies().size();
    const Seen seen = sessionWithOneFailure(proxy, file, failing);
    EXPECT_EQ(proxy.anomalies().size(), anomalies);
    for (const std::string& line : proxy.serverLines()) {
      const bool known = line.rfind("\ndesc ", 0) == 0 || line.rfind("\nwh ", 0) == 0;
      const bool printable = std::all_of(line.begin() + 1, line.end() - 1,
                                         [](char c) { return c >= ' ' && c <= '~'; });
      EXPECT_TRUE(known && printable && line.back() == '\n') << line;
    }
    const std::optional<std::string> now = proxy.readSettings();
    EXPECT_TRUE(now == file || now == saved) << "data.ini is the old file or the new one, whole";
    EXPECT_EQ(warnings(0).size(), now == file ? 1u : 0u) << "a save not made is reported";
    // A journal stays only while its restore is owed: the last description line was an away one.
    std::vector<std::string> files = proxy.folderFiles();
    const std::vector<std::string> lines = proxy.serverLines();
    const auto lastDesc = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
      return line.rfind("\ndesc ", 0) == 0;
    });
    const bool owed = lastDesc != lines.rend() && *lastDesc != "\ndesc Back again.\n";
    if (owed && files.size() == 2 && files[1].rfind("restore-", 0) == 0) files.pop_back();
    EXPECT_EQ(files, std::vector<std::string>{"data.ini"});
    EXPECT_TRUE(allocs.live.empty()) << allocs.live.size() << " blocks never given back";
    // Counting takes no memory: once the settings are in, no failure changes what the return
    // tells. A name the load could not take changes who is hidden, and so what is counted.
    if (failing > atLoad) {
      EXPECT_EQ(seen.firstTexts, normal.firstTexts);
    }
    if (failing <= beforeLater) {
      EXPECT_EQ(seen.laterLines, normal.laterLines)
          << "with memory again the module works as it always does";
      EXPECT_EQ(seen.laterTexts, normal.laterTexts);
    }
  }
}

// The journal's files beside data.ini, locks aside.
std::vector<std::string> journalFiles(const StandinProxy& proxy) {
  std::vector<std::string> found;
  for (const std::string& name : proxy.folderFiles()) {
    if (name != "data.ini") found.push_back(name);
  }
  return found;
}

// A journal written anew that fails at any byte leaves the one before it whole, or none at all
// for the first: never a part of one, never a word to the player, never a change to data.ini.
// Away mode goes on, and the restore of the run still holds.
TEST_F(Faults, AJournalWriteFailingAtEveryByteLeavesTheOldJournalOrNone) {
  const std::string file = sampleFile();
  // A clean run first, for the two journals' bytes.
  load(file);
  proxy.connect();
  proxy.playerDesc("Kit the fox.");
  proxy.line("@afk");
  ASSERT_EQ(journalFiles(proxy).size(), 1u);
  const std::string name = journalFiles(proxy)[0];
  const std::string first = proxy.readFile(name).value();
  proxy.line("@afk <desc> (eating)");
  const std::string second = proxy.readFile(name).value();
  ASSERT_NE(first, second);
  proxy.shutdown();

  for (size_t offset = 0; offset < first.size() + second.size(); ++offset) {
    const bool rewrite = offset >= first.size();
    SCOPED_TRACE(testing::Message() << (rewrite ? "rewrite" : "first write") << " fails at byte "
                                    << (rewrite ? offset - first.size() : offset));
    plan = {};
    load(file);
    proxy.connect();
    proxy.playerDesc("Kit the fox.");
    const size_t mark = proxy.mark();
    if (rewrite) proxy.line("@afk");
    plan.writes = true;
    plan.writeLimit = rewrite ? offset - first.size() : offset;
    proxy.line(rewrite ? "@afk <desc> (eating)" : "@afk");
    plan.writes = false;
    const std::vector<std::string> left = journalFiles(proxy);
    if (rewrite) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(proxy.readFile(left[0]), first) << "the journal before, whole";
    } else {
      EXPECT_EQ(left, std::vector<std::string>{}) << "no part of one";
    }
    EXPECT_EQ(warnings(mark), std::vector<std::string>{});
    EXPECT_EQ(proxy.readSettings(), file);
    proxy.disconnect();
    proxy.key();
    proxy.connect();
    EXPECT_EQ(proxy.serverLines(mark).back(), "\ndesc Kit the fox.\n");
    EXPECT_EQ(journalFiles(proxy), std::vector<std::string>{});
    proxy.shutdown();
  }
}

// A folder that takes no files and lets none go: no journal, no lock, not a word to the player;
// a journal an earlier run left there still gives its description back.
TEST_F(Faults, AReadOnlyFolderWorksAsWithoutAJournal) {
  const std::string file = sampleFile();
  load(file);
  proxy.connect();
  proxy.playerDesc("Kit the fox.");
  proxy.line("@afk");
  proxy.disconnect();
  proxy.shutdown();
  const std::vector<std::string> earlier = journalFiles(proxy);
  ASSERT_EQ(earlier.size(), 1u);

  plan.refuseNewFiles = plan.refuseReplace = plan.refuseDelete = true;
  standin::LoadOptions options;
  options.keepFolder = true;
  options.redirects = FILE_FAULTS;
  proxy.load(options);
  EXPECT_EQ(proxy.folderFiles(true), proxy.folderFiles()) << "no lock either";
  size_t mark = proxy.mark();
  proxy.connect();
  proxy.playerDesc("Kit the fox. (fishing 0h)");
  EXPECT_EQ(proxy.serverLines(mark), std::vector<std::string>{"\ndesc Kit the fox.\n"});
  EXPECT_EQ(journalFiles(proxy), earlier) << "it cannot go, and does no harm";

  mark = proxy.mark();
  proxy.playerDesc("Kit the fox.");
  proxy.line("@afk");
  EXPECT_EQ(proxy.since(mark, standin::EventKind::ShowToClient).size(), 1u) << "away all the same";
  proxy.disconnect();
  proxy.key();
  proxy.connect();
  EXPECT_EQ(proxy.serverLines(mark).back(), "\ndesc Kit the fox.\n");
  EXPECT_EQ(warnings(0), std::vector<std::string>{});
  EXPECT_EQ(proxy.readSettings(), file);
  proxy.shutdown();
  EXPECT_EQ(journalFiles(proxy), earlier);
}

TEST_F(Faults, ASaveThatSucceedsAfterFaultsReplacesTheFile) {
  std::string file = sampleFile();
  load(file);
  plan.refuseReplace = true;
  saveThroughTheDialog();
  plan = {};
  saveThroughTheDialog();
  EXPECT_EQ(proxy.readSettings(), readThenSaved(file));
  EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"});
}

}  // namespace
