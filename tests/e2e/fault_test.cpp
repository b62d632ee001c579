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
#include "server.h"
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
// A whole session as numbered steps: load with a file of names, a description, idle away, a
// refresh, whispers, "@afk" with texts, the return, switching off and on, a drop, a return while
// offline, the reconnection, the dialog's OK with a save that changes the file, a new description
// after another reconnection with "@afk" and a return, and unload while away. After each `sync`
// step (a key press, then the player setting the description) the module is present with a captured
// description.
struct Session {
  struct Noted {
    size_t step;
    std::string what;
  };
  std::vector<Noted> transcript;           // every line to the server and text to the client
  std::vector<size_t> allocationsAfter;    // heap calls made by the end of each step
  std::vector<size_t> syncs;               // the steps after which the module is present again
  std::vector<std::string> boxes;          // message boxes
  std::optional<std::string> serverShows;  // the character's description at the end
  // What was noted after step `from`.
  std::vector<std::string> after(size_t from) const {
    std::vector<std::string> out;
    for (const Noted& noted : transcript) {
      if (noted.step > from) out.push_back(noted.what);
    }
    return out;
  }
};

Session sessionWithOneFailure(StandinProxy& proxy, const std::string& file, size_t failing) {
  allocs = {true, 0, failing};
  proxy.clearEvents();
  standin::GameServer server(proxy);
  server.setReport(standin::DescReport::AfterConnected);  // as the proxy does on every connection
  Session session;
  size_t step = 0, seen = 0;
  auto noteStep = [&](bool sync) {
    for (; seen < proxy.events().size(); ++seen) {
      const standin::Event& e = proxy.events()[seen];
      if (e.kind == standin::EventKind::SendToServer) session.transcript.push_back({step, e.text});
      if (e.kind == standin::EventKind::ShowToClient) {
        session.transcript.push_back({step, "client " + e.text});
      }
      if (e.kind == standin::EventKind::MessageBox) session.boxes.push_back(e.text);
    }
    session.allocationsAfter.push_back(allocs.calls);
    if (sync) session.syncs.push_back(step);
    ++step;
  };
  auto sync = [&] {
    proxy.key();
    server.playerSets("A tall fox.");
    noteStep(true);
  };
  standin::LoadOptions options;
  options.settings = file;
  options.redirects = ALLOC_FAULTS;
  proxy.load(options);
  noteStep(false);
  server.connect();
  server.playerSets("A tall fox.");
  noteStep(false);
  sync();
  proxy.whisper("Stranger");
  noteStep(false);
  proxy.wait(95);  // idle: away
  noteStep(false);
  proxy.wait(61);  // a refresh
  noteStep(false);
  // Counted for the return: all but Stranger, whom the inverted list hides.
  for (const char* name : {"Bo|Rin", "Stranger", "cyd", "bo rin"}) proxy.whisper(name);
  noteStep(false);
  proxy.line("@afk gone <min>|back soon, <furre>");
  noteStep(false);
  proxy.whisper("Bo|Rin");
  noteStep(false);
  sync();  // the return
  proxy.activate(0);
  noteStep(false);
  proxy.activate(1);
  noteStep(false);
  sync();
  proxy.line("@afk <desc> (eating)");
  noteStep(false);
  server.disconnect();  // a drop
  noteStep(false);
  proxy.key();  // a return while offline
  noteStep(false);
  server.connect();  // the reconnection
  noteStep(false);
  sync();
  proxy.beckon();
  const HWND dialog = settingsWindow();
  if (dialog != nullptr) {
    CheckDlgButton(dialog, IDC_HIDE_BLACKLISTED, BST_UNCHECKED);
    press(dialog, IDOK);
  }
  proxy.processPendingMessages();
  noteStep(false);
  sync();
  proxy.line("@afk");
  proxy.whisper("Stranger");  // no longer hidden
  proxy.whisper("Ann");
  noteStep(false);
  sync();
  server.disconnect();
  noteStep(false);
  server.connect();  // another reconnection
  noteStep(false);
  server.playerSets("A grey wolf.");
  noteStep(false);
  proxy.line("@afk");
  noteStep(false);
  proxy.key();  // the return
  noteStep(false);
  proxy.wait(300);  // idle again
  noteStep(false);
  proxy.shutdown();  // while away
  noteStep(false);
  allocs.counting = false;
  session.serverShows = server.description();
  return session;
}

// For every heap call of the session failing in turn, the same session without a failure: from
// the first moment after the failure at which the module is present with a captured description,
// both transcripts are the same to the end.
TEST_F(Faults, AfterAnyOneFailedAllocationTheSessionGoesOnAsIfNoneHadFailed) {
  // One name too long for the dialog's field buffer, as only a file the module did not write can
  // hold: the OK reads it through a buffer of its own.
  const std::string longName(TEMPLATE_MAX + 50, 'z');
  std::string file = sampleFile();
  file.replace(12 + 24 + 22 + 1, 4, little32(4));
  file += longName + '\0';
  std::string saved = file;
  saved[12 + 24 + 22] = 0x03;  // the hide switch off
  const Session normal = sessionWithOneFailure(proxy, file, 0);
  const size_t total = normal.allocationsAfter.back();
  RecordProperty("allocations", static_cast<int>(total));
  ASSERT_EQ(proxy.readSettings(), saved);
  EXPECT_TRUE(allocs.live.empty()) << allocs.live.size() << " blocks never given back";
  const std::vector<std::string> whole = normal.after(0);
  const std::string enter = "client \n(<>Dozlet: Entering Away Mode...\n";
  ASSERT_EQ(std::count(whole.begin(), whole.end(), enter), 6);
  ASSERT_EQ(normal.serverShows, "A grey wolf.");
  ASSERT_NE(std::find(whole.begin(), whole.end(),
                      "client \n(<>Dozlet: 4 whispers while you were away: Bo Rin (3), cyd.\n"),
            whole.end());
  ASSERT_NE(std::find(whole.begin(), whole.end(),
                      "client \n(<>Dozlet: 2 whispers while you were away: Stranger, Ann.\n"),
            whole.end());
  ASSERT_GE(total, 20u);
  size_t compared = 0;
  for (size_t failing = 1; failing <= total; ++failing) {
    size_t step = 0;
    while (normal.allocationsAfter[step] < failing) ++step;
    const auto sync = std::find_if(normal.syncs.begin(), normal.syncs.end(),
                                   [step](size_t s) { return s > step; });
    SCOPED_TRACE(testing::Message()
                 << "allocation " << failing << " of " << total << " fails, in step " << step);
    const size_t anomalies = proxy.anomalies().size();
    const Session failed = sessionWithOneFailure(proxy, file, failing);
    EXPECT_EQ(proxy.anomalies().size(), anomalies);
    EXPECT_EQ(failed.serverShows, "A grey wolf.")
        << "the last description the player set, never an older one";
    for (const std::string& line : failed.after(0)) {
      if (line.rfind("client ", 0) == 0) continue;
      const bool known = line.rfind("\ndesc ", 0) == 0 || line.rfind("\nwh ", 0) == 0;
      const bool printable = std::all_of(line.begin() + 1, line.end() - 1,
                                         [](char c) { return c >= ' ' && c <= '~'; });
      EXPECT_TRUE(known && printable && line.back() == '\n') << line;
    }
    const std::optional<std::string> now = proxy.readSettings();
    EXPECT_TRUE(now == file || now == saved) << "data.ini is the old file or the new one, whole";
    EXPECT_EQ(failed.boxes.size(), now == file ? 1u : 0u) << "a save not made is reported";
    EXPECT_EQ(proxy.folderFiles(), std::vector<std::string>{"data.ini"})
        << "every restore went out, and its journal with it";
    EXPECT_TRUE(allocs.live.empty()) << allocs.live.size() << " blocks never given back";
    if (sync == normal.syncs.end()) continue;  // after the last return
    EXPECT_EQ(failed.after(*sync), normal.after(*sync)) << "compared from step " << *sync;
    ++compared;
  }
  std::printf("%zu heap calls in the session, %zu of them before its last return and compared\n",
              total, compared);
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
    proxy.playerDesc(rewrite ? "Kit the fox. (eating)" : "Kit the fox. (fishing 0h)");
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
  proxy.playerDesc("Kit the fox. (fishing 0h)");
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
