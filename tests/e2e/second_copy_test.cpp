// Two copies of the real Dozlet.dll in one proxy, as a proxy loads them that finds the module in
// two of its folders (an upgrade unpacked beside the old one): the first to load runs, the second
// stays off, touches none of its files and says so once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/lifecycle.h"
#include "proxy.h"
#include "windows_support.h"

namespace {

using standin::Event;
using standin::EventKind;
using standin::StandinProxy;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Files = std::map<std::string, std::string>;

constexpr uint32_t QM_CONNECTED = 0x423;
constexpr uint32_t QM_PLAYERDESC = 0x42E;
constexpr uint32_t QM_CLIENTLINE = 0x44F;
constexpr uint32_t QM_WHISPERRECEIVED = 0x44A;
constexpr char OWN[] = "Kit the fox.";

// A folder of the test's own, removed with everything in it at the end.
class Folder {
 public:
  explicit Folder(const std::string& name) {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp, length) + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    clear();
    if (!CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error("cannot make " + path_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { clear(); }
  const std::string& path() const { return path_; }

  // Every file with its bytes, locks included.
  Files files() const {
    Files found;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((path_ + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::ifstream file(path_ + name, std::ios::binary);
      found[name] = std::string(std::istreambuf_iterator<char>(file), {});
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  void clear() const {
    for (const auto& [name, bytes] : files()) DeleteFileA((path_ + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  std::string path_;
};

// data.ini with a delay of 30 seconds and auto-activation: a copy that read it would ask to be
// switched on.
std::string activatingSettings() {
  const std::string desc = "<desc> [AFF]";
  return little32(30) + little32(static_cast<uint32_t>(desc.size())) + little32(0) + desc + '\x01';
}

class SecondCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // A journal that a closed copy left in its folder, owing the player's description.
    proxy.load();
    proxy.connect();
    proxy.playerDesc(OWN);
    proxy.line("@afk");
    ASSERT_THAT(proxy.serverLines(), ElementsAre("\ndesc Kit the fox. [AFF 0h,0m]\n"));
    proxy.unload();
    for (const std::string& name : proxy.folderFiles()) {
      copyFolder.write(name, proxy.readFile(name).value_or(""));
    }
    copyFolder.write("data.ini", activatingSettings());
    if (!CopyFileA((StandinProxy::programFolder() + "Dozlet.dll").c_str(),
                   (copyFolder.path() + "Dozlet.dll").c_str(), FALSE)) {
      throw std::runtime_error("cannot copy Dozlet.dll");
    }
    before = copyFolder.files();
    ASSERT_EQ(before.size(), 3u) << "Dozlet.dll, data.ini and one journal";
  }
  void TearDown() override { EXPECT_THAT(proxy.anomalies(), IsEmpty()); }

  void loadSecond() {
    secondLoaded = proxy.mark();
    proxy.loadSecondCopy(copyFolder.path() + "Dozlet.dll", copyFolder.path());
  }
  std::vector<std::string> boxes(size_t mark) const {
    std::vector<std::string> texts;
    for (const Event& box : proxy.since(mark, EventKind::MessageBox)) texts.push_back(box.text);
    return texts;
  }
  std::string expectedBox() const {
    const std::string folder = copyFolder.path().substr(0, copyFolder.path().size() - 1);
    return std::string(SECOND_COPY_HEAD) + folder + SECOND_COPY_TAIL;
  }

  StandinProxy proxy;
  Folder copyFolder{"dozlet-second-copy"};
  Files before;
  size_t secondLoaded = 0;
};

TEST_F(SecondCopy, StaysOffTouchesNoFileAndSaysSoOnce) {
  const size_t first = proxy.mark();
  proxy.load();  // the first copy, on the defaults: it switches itself on
  ASSERT_EQ(proxy.since(first, EventKind::ActivateModule).size(), 1u);
  loadSecond();

  const std::vector<Event> shown = proxy.since(secondLoaded, EventKind::MessageBox);
  ASSERT_EQ(boxes(secondLoaded), std::vector<std::string>{expectedBox()});
  EXPECT_EQ(shown[0].caption, "Warning");
  EXPECT_EQ(shown[0].window, proxy.hostWindow());
  EXPECT_EQ(shown[0].style, static_cast<uint32_t>(MB_OK | MB_ICONWARNING));
  EXPECT_THAT(proxy.since(secondLoaded, EventKind::ActivateModule), IsEmpty())
      << "its data.ini asks for activation, but it was never read";
  const std::vector<Event> folders = proxy.since(secondLoaded, EventKind::GetModuleFolder);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].secondCopy);

  // Every export and every message does nothing.
  const size_t mark = proxy.mark();
  proxy.secondActivate(1);
  proxy.secondBeckon();
  EXPECT_EQ(settingsWindow(), nullptr);
  EXPECT_EQ(proxy.secondPump(QM_CONNECTED, 0), 0);
  char desc[] = "Kit the fox.";
  EXPECT_EQ(proxy.secondPump(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(desc)), 0);
  char afk[] = "@afk Gone";
  EXPECT_EQ(proxy.secondPump(QM_CLIENTLINE, reinterpret_cast<uintptr_t>(afk)), 0)
      << "the line goes on to the server as typed";
  EXPECT_STREQ(afk, "@afk Gone");
  char furre[] = "Ann";
  EXPECT_EQ(proxy.secondPump(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(furre)), 0);
  EXPECT_EQ(proxy.secondPump(WM_TIMER, 3875), 0);
  EXPECT_EQ(proxy.secondPump(WM_KEYDOWN, 'A'), 0);
  proxy.secondActivate(0);
  EXPECT_THAT(proxy.since(mark), IsEmpty()) << "no service call, timer or box";

  // The first copy runs on as if alone.
  proxy.connect();
  proxy.playerDesc("Bo.");
  proxy.line("@afk");
  EXPECT_THAT(proxy.serverLines(mark), ElementsAre("\ndesc Bo. [AFF 0h,0m]\n"));

  proxy.secondShutdown();
  proxy.unloadSecondCopy();
  EXPECT_EQ(copyFolder.files(), before) << "nothing read away, written or removed";
  EXPECT_EQ(boxes(secondLoaded), std::vector<std::string>{expectedBox()}) << "one box only";
}

// The first copy lets go at its Shutdown, or when it is unloaded without one: a copy loaded after
// that is the only one, and takes its folder's settings and journal as any load does.
TEST_F(SecondCopy, RunsOnceTheFirstHasLetGo) {
  for (const bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "after Shutdown" : "after FreeLibrary without Shutdown");
    proxy.load();
    if (shutdown) {
      proxy.shutdown();
    } else {
      proxy.unload();
    }
    loadSecond();
    EXPECT_THAT(boxes(secondLoaded), IsEmpty());
    const std::vector<Event> asked = proxy.since(secondLoaded, EventKind::ActivateModule);
    ASSERT_EQ(asked.size(), 1u) << "its data.ini's auto-activation";
    EXPECT_TRUE(asked[0].secondCopy);
    EXPECT_EQ(proxy.secondPump(QM_CONNECTED, 0), 0);
    char shown[] = "Kit the fox. [AFF 0h,0m]";
    proxy.secondPump(QM_PLAYERDESC, reinterpret_cast<uintptr_t>(shown));
    EXPECT_THAT(proxy.serverLines(secondLoaded), ElementsAre("\ndesc Kit the fox.\n"))
        << "the journal's description comes back";
    proxy.secondShutdown();
    proxy.unloadSecondCopy();
    proxy.unload();
    // Back to the folder as it was, for the next round.
    for (const auto& [name, bytes] : copyFolder.files()) {
      if (before.count(name) == 0) DeleteFileA((copyFolder.path() + name).c_str());
    }
    for (const auto& [name, bytes] : before) copyFolder.write(name, bytes);
  }
}

}  // namespace
