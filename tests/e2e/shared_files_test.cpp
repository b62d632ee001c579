// data.ini and the restore journals while other programs on the machine hold them, through the
// real Dozlet.dll: real handles held on the files with the share modes that scanners, backup tools
// and a second proxy use, and the module's file calls refused through its import table as Windows
// refuses them while such a handle is open, for the first few attempts or for every one. The
// stand-in's Sleep only records, so a test sees every wait the module makes without waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "proxy.h"
#include "resources/resource.h"
#include "server.h"
#include "ui/settings_dialog.h"
#include "windows_support.h"

namespace {

using standin::EventKind;
using standin::GameServer;
using standin::LoadOptions;
using standin::StandinProxy;
using Lines = std::vector<std::string>;

constexpr char DESC[] = "<desc> (fishing <hour>h)";
constexpr char WHISPER[] = "Gone fishing, <furre>.";
constexpr uint32_t PLAYER_DELAY = 95;
// Names in the list box's order, as the module saves them; flags: invert and hide, no
// auto-activation, so that a load of the defaults shows in the activation it asks for.
const std::vector<std::string> NAMES = {"Ann", "Bo Rin", "cyd"};

std::string playerFile(uint32_t delay = PLAYER_DELAY) {
  std::string file = little32(delay) + little32(sizeof DESC - 1) + little32(sizeof WHISPER - 1) +
                     DESC + WHISPER + '\x06' + little32(static_cast<uint32_t>(NAMES.size()));
  for (const std::string& name : NAMES) file += name + '\0';
  return file;
}

bool endsWith(const char* path, const char* suffix) {
  const std::string text = path != nullptr ? path : "";
  const std::string end = suffix;
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One kind of file call refused as while another handle is open: on the files whose path ends
// with `suffix`, the first `times` attempts (-1: every one) fail with `error`.
struct Refusal {
  const char* suffix = "";
  DWORD error = 0;
  int times = 0;
  int attempts = 0;  // every call on such a file, refused or not

  bool refuses(const char* path) {
    if (!endsWith(path, suffix)) return false;
    ++attempts;
    if (times == 0) return false;
    if (times > 0) --times;
    SetLastError(error);
    return true;
  }
};

struct Refusals {
  Refusal readOpen, writeOpen, replace, removal;
};
Refusals refusals;

HANDLE WINAPI refusingCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                  DWORD disposition, DWORD flags, HANDLE templ) {
  Refusal& refusal = (access & GENERIC_WRITE) != 0 ? refusals.writeOpen : refusals.readOpen;
  if (refusal.refuses(path)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path, access, share, sa, disposition, flags, templ);
}

BOOL WINAPI refusingMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (refusals.replace.refuses(to)) return FALSE;
  return MoveFileExA(from, to, flags);
}

BOOL WINAPI refusingDeleteFileA(LPCSTR path) {
  if (refusals.removal.refuses(path)) return FALSE;
  return DeleteFileA(path);
}

// What another program does while the module reads a file, once.
void (*duringRead)() = nullptr;
BOOL WINAPI readingFile(HANDLE file, LPVOID into, DWORD size, LPDWORD got, LPOVERLAPPED o) {
  if (duringRead != nullptr) {
    const auto action = duringRead;
    duringRead = nullptr;
    action();
  }
  return ReadFile(file, into, size, got, o);
}

const std::vector<standin::Redirect> REFUSING = {
    {"kernel32.dll", "CreateFileA", reinterpret_cast<const void*>(&refusingCreateFileA)},
    {"kernel32.dll", "MoveFileExA", reinterpret_cast<const void*>(&refusingMoveFileExA)},
    {"kernel32.dll", "DeleteFileA", reinterpret_cast<const void*>(&refusingDeleteFileA)},
    {"kernel32.dll", "ReadFile", reinterpret_cast<const void*>(&readingFile)},
};

// A handle another program keeps open on a file.
class Held {
 public:
  Held(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

const char* errorName(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
      return "sharing_violation";
    case ERROR_LOCK_VIOLATION:
      return "lock_violation";
    case ERROR_ACCESS_DENIED:
      return "access_denied";
    default:
      return "other";
  }
}
const DWORD HELD_ERRORS[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED};
// The module tries this often in all before a refusal counts as lasting: a first attempt and one
// after each wait, the waits doubling from the first until the bound is used up.
int attemptsWithinBound() {
  int attempts = 1;
  for (DWORD wait = FILE_RETRY_FIRST_WAIT_MS, waited = 0; waited < FILE_RETRY_BOUND_MS;
       wait *= 2, ++attempts) {
    waited += std::min(wait, FILE_RETRY_BOUND_MS - waited);
  }
  return attempts;
}

class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override { refusals = {}; }
  void TearDown() override {
    refusals = {};
    duringRead = nullptr;
    EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
  }

  // The player's data.ini in a fresh folder, then a new start of the module on it: another
  // program can take hold of the file between the two.
  void placePlayerFile() {
    LoadOptions options;
    options.settings = playerFile();
    proxy.load(options);
    proxy.shutdown();
  }
  void start() {
    LoadOptions options;
    options.keepFolder = true;
    options.redirects = REFUSING;
    loaded_ = proxy.mark();
    proxy.load(options);
  }
  std::string dataIni() const { return proxy.folder() + "data.ini"; }

  uint32_t waited() const {
    return std::accumulate(proxy.sleeps().begin(), proxy.sleeps().end(), uint32_t{0});
  }
  // Since the last start.
  std::vector<std::string> boxes(size_t mark = 0) const {
    std::vector<std::string> texts;
    for (const standin::Event& box : proxy.since(std::max(mark, loaded_), EventKind::MessageBox)) {
      texts.push_back(box.text);
    }
    return texts;
  }
  bool activationAsked() const { return !proxy.since(loaded_, EventKind::ActivateModule).empty(); }
  std::string unreadWarning() const {
    return SETTINGS_UNREAD_HEAD + dataIni() + SETTINGS_UNREAD_TAIL;
  }
  std::string saveWarning() const {
    return "Dozlet could not save its settings to " + dataIni() +
           ". They stay in force until the proxy is closed.";
  }

  // The settings dialog opened; whether its fields show the player's file or the defaults.
  HWND open() {
    proxy.beckon();
    return settingsWindow();
  }
  static bool showsPlayersSettings(HWND dialog) {
    return windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)) == std::to_string(PLAYER_DELAY) &&
           windowText(GetDlgItem(dialog, IDC_DESC_TEMPLATE)) == DESC &&
           windowText(GetDlgItem(dialog, IDC_WHISPER_TEMPLATE)) == WHISPER &&
           listItems(GetDlgItem(dialog, IDC_BLACKLIST)) == NAMES &&
           IsDlgButtonChecked(dialog, IDC_AUTO_ACTIVATE) != BST_CHECKED;
  }
  // The player's settings but for the delay.
  static bool showsPlayersSettingsBut(HWND dialog, const std::string& delay) {
    return windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)) == delay &&
           windowText(GetDlgItem(dialog, IDC_DESC_TEMPLATE)) == DESC &&
           windowText(GetDlgItem(dialog, IDC_WHISPER_TEMPLATE)) == WHISPER &&
           listItems(GetDlgItem(dialog, IDC_BLACKLIST)) == NAMES &&
           IsDlgButtonChecked(dialog, IDC_AUTO_ACTIVATE) != BST_CHECKED;
  }
  static bool showsDefaults(HWND dialog) {
    return windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)) == "220" &&
           listItems(GetDlgItem(dialog, IDC_BLACKLIST)).empty() &&
           IsDlgButtonChecked(dialog, IDC_AUTO_ACTIVATE) == BST_CHECKED;
  }
  // Only the delay changed, then OK.
  void changeDelayAndConfirm(HWND dialog, uint32_t delay) {
    SetDlgItemTextA(dialog, IDC_AWAY_DELAY, std::to_string(delay).c_str());
    press(dialog, IDOK);
    proxy.processPendingMessages();
  }

  StandinProxy proxy;
  size_t loaded_ = 0;
};

// ---- data.ini ----

// A backup tool, a scanner or another proxy reading data.ini while this one starts: the player's
// settings load, and a change of the delay alone keeps everything else of theirs.
TEST_F(SharedFiles, AReaderHoldingDataIniKeepsNothingOfThePlayersFromLoading) {
  const struct {
    const char* name;
    DWORD share;
  } readers[] = {
      {"sharing_reads", FILE_SHARE_READ},
      {"sharing_reads_and_writes", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"sharing_reads_and_replace", FILE_SHARE_READ | FILE_SHARE_DELETE},
      {"sharing_everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    placePlayerFile();
    Held held(dataIni(), GENERIC_READ, reader.share);
    ASSERT_TRUE(held.open());
    start();
    EXPECT_FALSE(activationAsked()) << "the file's auto-activation is off";
    EXPECT_EQ(boxes(), Lines{});
    EXPECT_EQ(proxy.sleeps(), std::vector<uint32_t>{}) << "nothing refused, nothing waited for";
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsPlayersSettings(dialog));
    // The reader is done before the player presses OK (one still reading then: a save refused
    // through the retries, below).
    held.release();
    changeDelayAndConfirm(dialog, 300);
    EXPECT_EQ(boxes(), Lines{});
    EXPECT_EQ(proxy.readSettings(), playerFile(300));
    EXPECT_EQ(proxy.folderFiles(), Lines{"data.ini"});
  }
}

// Refusals of each kind that end within the retries: the player sees nothing of them.
TEST_F(SharedFiles, RefusalsThatEndWithinTheRetriesChangeNothing) {
  const int most = attemptsWithinBound() - 1;
  for (DWORD error : HELD_ERRORS) {
    for (int times : {1, most}) {
      SCOPED_TRACE(std::string(errorName(error)) + " x" + std::to_string(times));
      // At load: the player's settings, as if nothing had stood in the way.
      placePlayerFile();
      refusals.readOpen = {"data.ini", error, times};
      start();
      EXPECT_EQ(refusals.readOpen.attempts, times + 1);
      EXPECT_FALSE(activationAsked());
      EXPECT_EQ(boxes(), Lines{});
      EXPECT_EQ(proxy.sleeps().size(), static_cast<size_t>(times));
      EXPECT_LE(waited(), FILE_RETRY_BOUND_MS);

      // At OK: the new file is made and put in place, and no box comes up.
      const struct {
        const char* step;
        Refusal* refusal;
        const char* suffix;
      } saves[] = {{"making the new file", &refusals.writeOpen, "data.ini.new"},
                   {"replacing data.ini", &refusals.replace, "data.ini"}};
      uint32_t delay = 300;
      for (const auto& save : saves) {
        SCOPED_TRACE(save.step);
        *save.refusal = {save.suffix, error, times};
        const size_t mark = proxy.mark();
        const HWND dialog = open();
        ASSERT_NE(dialog, nullptr);
        changeDelayAndConfirm(dialog, ++delay);
        EXPECT_EQ(save.refusal->attempts, times + 1);
        EXPECT_EQ(boxes(mark), Lines{});
        EXPECT_EQ(proxy.readSettings(), playerFile(delay));
        EXPECT_EQ(proxy.folderFiles(), Lines{"data.ini"});
      }
    }
  }
}

// data.ini is there but another program keeps it (every open refused, or a real handle that
// shares nothing): the defaults for now, one warning at load that names the file, and the player's
// own settings again in the dialog once the file can be read.
TEST_F(SharedFiles, AnUnreadableDataIniWarnsOnceAndIsReadAgainByTheDialog) {
  const struct {
    const char* name;
    DWORD error;  // 0: a real handle
  } keepers[] = {{"sharing_violation", ERROR_SHARING_VIOLATION},
                 {"lock_violation", ERROR_LOCK_VIOLATION},
                 {"access_denied", ERROR_ACCESS_DENIED},
                 {"handle_sharing_nothing", 0}};
  for (const auto& keeper : keepers) {
    SCOPED_TRACE(keeper.name);
    placePlayerFile();
    std::optional<Held> held;
    if (keeper.error == 0) {
      held.emplace(dataIni(), GENERIC_READ | GENERIC_WRITE, 0);
      ASSERT_TRUE(held->open());
    } else {
      refusals.readOpen = {"data.ini", keeper.error, -1};
    }
    start();
    if (keeper.error != 0) {
      EXPECT_EQ(refusals.readOpen.attempts, attemptsWithinBound());
    }
    EXPECT_EQ(waited(), FILE_RETRY_BOUND_MS) << "the whole bound, and no more";
    EXPECT_TRUE(activationAsked()) << "the defaults are in force";
    ASSERT_EQ(boxes(), Lines{unreadWarning()});
    const std::vector<standin::Event> box = proxy.since(loaded_, EventKind::MessageBox);
    EXPECT_EQ(box[0].caption, "Warning");
    EXPECT_EQ(box[0].window, proxy.hostWindow());
    EXPECT_EQ(box[0].style, static_cast<uint32_t>(MB_OK | MB_ICONWARNING));

    // Still kept when the dialog opens: the defaults it shows are the ones in force.
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsDefaults(dialog));
    press(dialog, IDCANCEL);
    proxy.processPendingMessages();

    // Let go: the next opening reads the file, and OK keeps all of the player's but the delay.
    held.reset();
    refusals.readOpen = {};
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsPlayersSettings(dialog));
    changeDelayAndConfirm(dialog, 300);
    EXPECT_EQ(boxes(), Lines{unreadWarning()}) << "no further box";
    EXPECT_EQ(proxy.readSettings(), playerFile(300));
    proxy.shutdown();
  }
}

// data.ini kept from the module at load, switched on and connected, the player's own description
// shown; the file can be read from the next opening of the dialog on.
class ReadAgain : public SharedFiles {
 protected:
  void startOnDefaultsOverThePlayersFile() {
    placePlayerFile();
    refusals.readOpen = {"data.ini", ERROR_SHARING_VIOLATION, -1};
    start();
    server.connect();
    server.playerSets("Kit the fox.");
    proxy.activate(1);
  }

  GameServer server{proxy};
};

// Read again by the dialog, the player's settings are the ones in force, not only the ones shown.
TEST_F(ReadAgain, SettingsReadByTheDialogAreInForce) {
  startOnDefaultsOverThePlayersFile();
  refusals.readOpen = {};
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
  // The file's inverted blacklist: a furre not on it is answered while the player is here, and
  // its whisper is hidden.
  const size_t mark = proxy.mark();
  EXPECT_EQ(proxy.whisper("Zed").handled, 1);
  EXPECT_EQ(proxy.serverLines(mark), Lines{"\nwh Zed Gone fishing, Zed.\n"});
  proxy.wait(PLAYER_DELAY);
  EXPECT_EQ(server.description(), "Kit the fox. (fishing 0h)") << "the file's delay and template";
  proxy.key();
  EXPECT_EQ(server.description(), "Kit the fox.");
}

// Read again while the player is away on the defaults: as with OK, the away period keeps the text
// it began with, and the file's template takes over when it ends.
TEST_F(ReadAgain, SettingsReadWhileAwayTakeOverWhenTheAwayPeriodEnds) {
  startOnDefaultsOverThePlayersFile();
  proxy.wait(220);
  ASSERT_EQ(server.description(), "Kit the fox. [AFF 0h,0m]");
  refusals.readOpen = {};
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(showsPlayersSettings(dialog));
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
  proxy.wait(60);
  EXPECT_EQ(server.description(), "Kit the fox. [AFF 0h,1m]");
  proxy.key();
  EXPECT_EQ(server.description(), "Kit the fox.");
  proxy.wait(PLAYER_DELAY);
  EXPECT_EQ(server.description(), "Kit the fox. (fishing 0h)");
  proxy.key();
}

// A refusal that outlasts the retries ends a save as before: the box, and data.ini as it was.
TEST_F(SharedFiles, ASaveRefusedThroughTheRetriesWarnsAndLeavesTheFile) {
  const struct {
    const char* name;
    Refusal Refusals::*step;
    const char* suffix;
    DWORD share;  // of a real reader's handle held across OK instead; 0: none
  } cases[] = {
      {"new_file_refused", &Refusals::writeOpen, "data.ini.new", 0},
      {"replace_refused", &Refusals::replace, "data.ini", 0},
      {"reader_sharing_reads", nullptr, "", FILE_SHARE_READ},
      {"reader_sharing_replace", nullptr, "", FILE_SHARE_READ | FILE_SHARE_DELETE},
  };
  for (const auto& refused : cases) {
    for (DWORD error : HELD_ERRORS) {
      if (refused.step == nullptr && error != ERROR_SHARING_VIOLATION) continue;
      SCOPED_TRACE(std::string(refused.name) + " " + errorName(error));
      placePlayerFile();
      start();
      std::optional<Held> held;
      if (refused.step != nullptr) {
        refusals.*refused.step = {refused.suffix, error, -1};
      } else {
        held.emplace(dataIni(), GENERIC_READ, refused.share);
        ASSERT_TRUE(held->open());
      }
      const HWND dialog = open();
      ASSERT_NE(dialog, nullptr);
      changeDelayAndConfirm(dialog, 300);
      if (refused.step != nullptr) {
        EXPECT_EQ((refusals.*refused.step).attempts, attemptsWithinBound());
      }
      EXPECT_EQ(waited(), FILE_RETRY_BOUND_MS);
      EXPECT_EQ(boxes(), Lines{saveWarning()});
      held.reset();
      EXPECT_EQ(proxy.readSettings(), playerFile());
      EXPECT_EQ(proxy.folderFiles(), Lines{"data.ini"}) << "no new file left beside it";
      refusals = {};
    }
  }
}

// Only a file that is not there gives the defaults silently, and it is never waited for.
TEST_F(SharedFiles, AMissingDataIniIsNeitherRetriedNorReported) {
  refusals.readOpen = {"data.ini", 0, 0};
  start();
  EXPECT_EQ(proxy.sleeps(), std::vector<uint32_t>{});
  EXPECT_EQ(refusals.readOpen.attempts, 1);
  EXPECT_EQ(boxes(), Lines{});
  EXPECT_TRUE(activationAsked());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(showsDefaults(dialog));
}

// Two proxies sharing one installation start at once: while the first module reads data.ini, a
// second one, in a process of its own, reads it too. Both run on the player's settings.
constexpr char SECOND_FOLDER[] = "DOZLET_SECOND_MODULE_FOLDER";

// This program started again as another proxy's process, running the tests of `filter` only:
// "passed", "failed", "not started", or "still running" after `limitMs`.
std::string runAsAnotherProxy(const char* filter, DWORD limitMs) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --gtest_filter=" + filter;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return "not started";
  }
  const DWORD waitResult = WaitForSingleObject(process.hProcess, limitMs);
  if (waitResult != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waitResult != WAIT_OBJECT_0) return "still running";
  return status == 0 ? "passed" : "failed";
}

std::string secondModule() {
  // Well within the stand-in's limit on the first module's OnLoad, which this runs inside.
  const std::string outcome = runAsAnotherProxy("SecondModule.*", 20000);
  return outcome == "passed" ? "read the player's settings" : outcome;
}

std::string secondOutcome;

TEST_F(SharedFiles, ASecondModuleStartingWhileTheFirstReadsGetsThePlayersSettings) {
  placePlayerFile();
  SetEnvironmentVariableA(SECOND_FOLDER, proxy.folder().c_str());
  secondOutcome.clear();
  duringRead = [] { secondOutcome = secondModule(); };
  start();
  SetEnvironmentVariableA(SECOND_FOLDER, nullptr);
  EXPECT_EQ(duringRead, nullptr) << "the first module read the file";
  EXPECT_EQ(secondOutcome, "read the player's settings");
  EXPECT_FALSE(activationAsked());
  EXPECT_EQ(boxes(), Lines{});
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(showsPlayersSettings(dialog));
}

// The second module of the test above; on its own it has nothing to do.
TEST(SecondModule, ReadsThePlayersSettings) {
  const char* folder = std::getenv(SECOND_FOLDER);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the second module of the test above";
  StandinProxy proxy;
  LoadOptions options;
  options.sharedFolder = folder;
  proxy.load(options);
  EXPECT_EQ(proxy.since(0, EventKind::ActivateModule).size(), 0u);
  EXPECT_EQ(proxy.since(0, EventKind::MessageBox).size(), 0u);
  EXPECT_EQ(proxy.sleeps(), std::vector<uint32_t>{});
  proxy.beckon();
  const HWND dialog = settingsWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)), std::to_string(PLAYER_DELAY));
  EXPECT_EQ(listItems(GetDlgItem(dialog, IDC_BLACKLIST)), NAMES);
  proxy.shutdown();
}

// ---- two proxies on one folder ----

constexpr char OTHER_FOLDER[] = "DOZLET_OTHER_PROXY_FOLDER";
constexpr char OTHER_DELAY[] = "DOZLET_OTHER_PROXY_DELAY";

// Another proxy, in a process of its own, on the same folder: its module loads, the player sets
// `delay` in its settings and presses OK, and the proxy closes.
std::string otherProxySaves(const std::string& folder, uint32_t delay) {
  SetEnvironmentVariableA(OTHER_FOLDER, folder.c_str());
  SetEnvironmentVariableA(OTHER_DELAY, std::to_string(delay).c_str());
  const std::string outcome = runAsAnotherProxy("OtherProxy.*", 60000);
  SetEnvironmentVariableA(OTHER_FOLDER, nullptr);
  SetEnvironmentVariableA(OTHER_DELAY, nullptr);
  return outcome == "passed" ? "saved" : outcome;
}

// The other proxy of the tests below; on its own it has nothing to do.
TEST(OtherProxy, SavesADelay) {
  const char* folder = std::getenv(OTHER_FOLDER);
  const char* delay = std::getenv(OTHER_DELAY);
  if (folder == nullptr || delay == nullptr) GTEST_SKIP() << "runs only as another proxy";
  StandinProxy proxy;
  LoadOptions options;
  options.sharedFolder = folder;
  proxy.load(options);
  proxy.beckon();
  const HWND dialog = settingsWindow();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_AWAY_DELAY, delay);
  press(dialog, IDOK);
  proxy.processPendingMessages();
  EXPECT_EQ(settingsWindow(), nullptr);
  EXPECT_EQ(proxy.since(0, EventKind::MessageBox).size(), 0u);
  proxy.shutdown();
}

class SharedFolder : public SharedFiles {
 protected:
  // This proxy on the player's file, switched on, connected, the player's own description shown.
  void startConnected() {
    placePlayerFile();
    start();
    server.connect();
    server.playerSets(OWN_DESC);
    proxy.activate(1);
  }
  // Another proxy's save, as its OK makes it: a new file put in data.ini's place.
  void anotherProxyWrites(const std::string& bytes) const {
    const std::string fresh = dataIni() + ".other";
    {
      std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    MoveFileExA(fresh.c_str(), dataIni().c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // The away text of the delay in force shows after `delay` idle seconds, not one before.
  void expectDelayInForce(uint32_t delay, const std::string& away) {
    proxy.key();
    proxy.wait(delay - 1);
    EXPECT_EQ(server.description(), OWN_DESC);
    proxy.wait(1);
    EXPECT_EQ(server.description(), away);
    proxy.key();
    EXPECT_EQ(server.description(), OWN_DESC);
  }
  std::vector<standin::Event> questions(size_t mark) const {
    std::vector<standin::Event> found;
    for (const standin::Event& box : proxy.since(mark, EventKind::MessageBox)) {
      if (box.text == SAVED_ELSEWHERE) found.push_back(box);
    }
    return found;
  }

  static constexpr char OWN_DESC[] = "Kit the fox.";
  static constexpr char PLAYERS_AWAY[] = "Kit the fox. (fishing 0h)";
  GameServer server{proxy};
};

// Two proxies for real: one saves a new delay while the other runs. The other shows it when its
// settings open, has it in force from then on, and its own OK keeps it.
TEST_F(SharedFolder, TheDialogShowsAndTakesWhatAnotherProxySaved) {
  startConnected();
  ASSERT_EQ(otherProxySaves(proxy.folder(), 300), "saved");
  ASSERT_EQ(proxy.readSettings(), playerFile(300));
  HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)), "300");
  EXPECT_EQ(listItems(GetDlgItem(dialog, IDC_BLACKLIST)), NAMES);
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
  expectDelayInForce(300, PLAYERS_AWAY);
  // This proxy's OK, with the whisper changed, keeps the other's delay and asks nothing.
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextA(dialog, IDC_WHISPER_TEMPLATE, "Out.");
  press(dialog, IDOK);
  proxy.processPendingMessages();
  EXPECT_EQ(boxes(), Lines{});
  const std::optional<std::string> saved = proxy.readSettings();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->substr(0, 4), little32(300));
  EXPECT_NE(saved->find("Out."), std::string::npos);
}

// Switching on takes what another proxy saved, as a load would.
TEST_F(SharedFolder, SwitchingOnTakesWhatAnotherProxySaved) {
  startConnected();
  proxy.activate(0);
  anotherProxyWrites(playerFile(300));
  proxy.activate(1);
  expectDelayInForce(300, PLAYERS_AWAY);
  EXPECT_EQ(boxes(), Lines{});
}

// While away, the period in progress keeps its texts (the templates', or an "@afk" line's) until
// it ends; the saved template takes over with the next one.
TEST_F(SharedFolder, AnAwayPeriodKeepsItsTextsUntilItEnds) {
  const std::string otherDesc = "<desc> (out)";
  const std::string otherFile = little32(PLAYER_DELAY) + little32(otherDesc.size()) +
                                little32(sizeof WHISPER - 1) + otherDesc + WHISPER + '\x06' +
                                little32(static_cast<uint32_t>(NAMES.size())) + "Ann" + '\0' +
                                "Bo Rin" + '\0' + "cyd" + '\0';
  const struct {
    const char* name;
    const char* afkLine;  // nullptr: away by idling
    const char* away;
  } periods[] = {{"idle", nullptr, PLAYERS_AWAY},
                 {"afk_line", "@afk Gone fishing", "Gone fishing"}};
  for (const auto& period : periods) {
    SCOPED_TRACE(period.name);
    startConnected();
    if (period.afkLine != nullptr) {
      proxy.line(period.afkLine);
    } else {
      proxy.wait(PLAYER_DELAY);
    }
    ASSERT_EQ(server.description(), period.away);
    anotherProxyWrites(otherFile);
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_DESC_TEMPLATE)), otherDesc);
    press(dialog, IDCANCEL);
    proxy.processPendingMessages();
    proxy.wait(60);
    EXPECT_EQ(server.description(), period.away) << "the refresh keeps the period's text";
    expectDelayInForce(PLAYER_DELAY, "Kit the fox. (out)");
    server.disconnect();
    proxy.shutdown();
  }
}

// Another proxy saves while this one's settings are open: OK asks, once. Yes writes this window's
// settings; No writes nothing and shows, and puts in force, the saved ones, and a second OK then
// asks nothing more.
TEST_F(SharedFolder, OkAsksBeforeReplacingASaveMadeWhileTheWindowWasOpen) {
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    startConnected();
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_AWAY_DELAY, "400");
    anotherProxyWrites(playerFile(300));
    const size_t mark = proxy.mark();
    proxy.answerNextBox(answer);
    press(dialog, IDOK);
    proxy.processPendingMessages();
    const std::vector<standin::Event> asked = questions(mark);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(boxes(mark), Lines{SAVED_ELSEWHERE}) << "no other box";
    EXPECT_EQ(asked[0].caption, "Warning");
    EXPECT_EQ(asked[0].window, dialog) << "owned by the window it asks about";
    EXPECT_EQ(asked[0].style, static_cast<uint32_t>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    if (answer == IDYES) {
      EXPECT_EQ(settingsWindow(), nullptr);
      EXPECT_EQ(proxy.readSettings(), playerFile(400));
      expectDelayInForce(400, PLAYERS_AWAY);
    } else {
      ASSERT_EQ(settingsWindow(), dialog) << "still open";
      EXPECT_EQ(proxy.readSettings(), playerFile(300));
      EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)), "300");
      EXPECT_TRUE(showsPlayersSettingsBut(dialog, "300"));
      expectDelayInForce(300, PLAYERS_AWAY);
      const size_t again = proxy.mark();
      press(dialog, IDOK);
      proxy.processPendingMessages();
      EXPECT_EQ(settingsWindow(), nullptr);
      EXPECT_EQ(boxes(again), Lines{});
      EXPECT_EQ(proxy.readSettings(), playerFile(300));
    }
    server.disconnect();
    proxy.shutdown();
  }
}

// The saved settings shown after No replace everything the window showed, the checks and the list
// too, also where the saved ones are empty or clear.
TEST_F(SharedFolder, NoShowsTheSavedSettingsInEveryField) {
  startConnected();
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(showsPlayersSettings(dialog));
  // Saved elsewhere: the defaults' texts, auto-activation, no list, nothing hidden or inverted.
  anotherProxyWrites(StandinProxy::defaultSettings());
  proxy.answerNextBox(IDNO);
  press(dialog, IDOK);
  proxy.processPendingMessages();
  ASSERT_EQ(settingsWindow(), dialog);
  EXPECT_TRUE(showsDefaults(dialog));
  EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_DESC_TEMPLATE)), "<desc> [AFF <hour>h,<min>m]");
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_HIDE_BLACKLISTED), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(proxy.readSettings(), StandinProxy::defaultSettings());
  // And the other way: an empty whisper saved elsewhere empties the field.
  anotherProxyWrites(playerFile().substr(0, 8) + little32(0) + DESC + '\x06' +
                     little32(static_cast<uint32_t>(NAMES.size())) + "Ann" + '\0' + "Bo Rin" +
                     '\0' + "cyd" + '\0');
  proxy.answerNextBox(IDNO);
  press(dialog, IDOK);
  proxy.processPendingMessages();
  ASSERT_EQ(settingsWindow(), dialog);
  EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_WHISPER_TEMPLATE)), "");
  EXPECT_EQ(listItems(GetDlgItem(dialog, IDC_BLACKLIST)), NAMES);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_AUTO_ACTIVATE), static_cast<UINT>(BST_UNCHECKED));
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
}

// A data.ini that another proxy makes where there was none is taken as any other save.
TEST_F(SharedFolder, AFileAnotherProxyMakesWhereThereWasNoneIsTaken) {
  start();
  anotherProxyWrites(playerFile(300));
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(showsPlayersSettingsBut(dialog, "300"));
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
}

// What this proxy saved itself is never taken for another's save, also when the file could not be
// read in between.
TEST_F(SharedFolder, ItsOwnSaveIsNeverTakenForAnotherProxys) {
  startConnected();
  HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  changeDelayAndConfirm(dialog, 300);
  std::optional<Held> held;
  held.emplace(dataIni(), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(held->open());
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  held.reset();
  changeDelayAndConfirm(dialog, 400);
  EXPECT_EQ(boxes(), Lines{});
  EXPECT_EQ(proxy.readSettings(), playerFile(400));
}

// A data.ini that cannot be read when the window opens keeps what is in force and shown; once it
// can be read again, OK still finds the other proxy's save and asks.
TEST_F(SharedFolder, AFileHeldAtTheOpeningIsComparedAgainAtOk) {
  startConnected();
  anotherProxyWrites(playerFile(300));
  std::optional<Held> held;
  held.emplace(dataIni(), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(held->open());
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(showsPlayersSettings(dialog)) << "the delay of the load, 95";
  EXPECT_EQ(boxes(), Lines{}) << "no warning: the settings in force are the player's";
  held.reset();
  const size_t mark = proxy.mark();
  proxy.answerNextBox(IDNO);
  press(dialog, IDOK);
  proxy.processPendingMessages();
  EXPECT_EQ(questions(mark).size(), 1u);
  EXPECT_EQ(windowText(GetDlgItem(dialog, IDC_AWAY_DELAY)), "300");
  press(dialog, IDCANCEL);
  proxy.processPendingMessages();
}

// ---- the restore journals ----

constexpr char OWN[] = "Kit the fox.";
constexpr char AWAY[] = "Kit the fox. [AFF 0h,0m]";

class SharedJournals : public SharedFiles {
 protected:
  // A fresh folder without data.ini, connected, the player's own description shown.
  void startConnected() {
    server.setReport(standin::DescReport::AfterConnected);
    proxy.load();
    proxy.shutdown();
    start();
    server.connect();
    server.playerSets(OWN);
  }
  std::vector<std::string> journals() const {
    std::vector<std::string> found;
    for (const std::string& name : proxy.folderFiles()) {
      if (endsWith(name.c_str(), ".journal")) found.push_back(name);
    }
    return found;
  }
  // The proxy closes within the minute and starts again; the server shows what it showed.
  void restartAndConnect() {
    server.disconnect();
    proxy.shutdown();
    start();
    server.connect();
  }

  GameServer server{proxy};
};

// A scanner looking at the journal just written refuses its replace: once, or through every retry
// of the first away line and then no longer. Either way the proxy closed soon after finds it.
TEST_F(SharedJournals, AJournalReplaceRefusedAtTheAwayLineStillGivesTheDescriptionBack) {
  for (DWORD error : HELD_ERRORS) {
    for (int times : {1, -1}) {
      SCOPED_TRACE(std::string(errorName(error)) + (times < 0 ? " every time" : " once"));
      startConnected();
      refusals.replace = {".journal", error, times};
      proxy.wait(220);
      ASSERT_EQ(server.description(), AWAY);
      if (times < 0) {
        EXPECT_EQ(refusals.replace.attempts, attemptsWithinBound());
        EXPECT_EQ(waited(), FILE_RETRY_BOUND_MS);
        EXPECT_EQ(journals(), Lines{}) << "the first away line left no journal";
        refusals.replace = {};
        proxy.wait(60);  // the next away line tries again
      }
      EXPECT_EQ(journals().size(), 1u);
      const size_t mark = proxy.mark();
      restartAndConnect();
      EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Kit the fox.\n"});
      EXPECT_EQ(server.description(), OWN);
      EXPECT_EQ(journals(), Lines{}) << "its restore went out";
      server.disconnect();
      proxy.shutdown();
      refusals = {};
    }
  }
}

// A journal that another program reads when the proxy starts again is still read, and a removal
// refused for a moment still removes it once the restore has gone out.
TEST_F(SharedJournals, AJournalHeldAtTheRestartIsReadAndThenRemoved) {
  const struct {
    const char* name;
    DWORD share;  // of a reader's handle across the start; 0: none
    int refusedRemovals;
  } cases[] = {{"reader_sharing_reads", FILE_SHARE_READ, 0},
               {"reader_sharing_replace", FILE_SHARE_READ | FILE_SHARE_DELETE, 0},
               {"removal_refused_for_a_moment", 0, 3}};
  for (const auto& held : cases) {
    SCOPED_TRACE(held.name);
    startConnected();
    proxy.wait(220);
    ASSERT_EQ(journals().size(), 1u);
    // By its own name: the new run's removal of a journal of its own, never written, is no
    // attempt on this one.
    const std::string name = journals()[0];
    const std::string journal = proxy.folder() + name;
    server.disconnect();
    proxy.shutdown();
    std::optional<Held> reader;
    if (held.share != 0) {
      reader.emplace(journal, GENERIC_READ, held.share);
      ASSERT_TRUE(reader->open());
    }
    start();
    refusals.removal = {name.c_str(), ERROR_SHARING_VIOLATION, held.refusedRemovals};
    const size_t mark = proxy.mark();
    server.connect();
    EXPECT_EQ(proxy.serverLines(mark), Lines{"\ndesc Kit the fox.\n"});
    EXPECT_EQ(server.description(), OWN);
    reader.reset();
    if (held.share == 0) {
      EXPECT_EQ(refusals.removal.attempts, held.refusedRemovals + 1);
    }
    if (held.share == FILE_SHARE_READ) {
      EXPECT_EQ(waited(), FILE_RETRY_BOUND_MS) << "its removal was refused while it was read";
    } else {
      EXPECT_EQ(journals(), Lines{});
    }
    server.disconnect();
    proxy.shutdown();
    refusals = {};
  }
}

}  // namespace
