// The module's life in the proxy, seen from the proxy's side only: load and the version warning,
// the settings file's auto-activation, switching on and off, shutdown, and a proxy whose support
// DLL is missing or incomplete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "import_patch.h"
#include "proxy.h"
#include "session.h"

namespace {

// Test names from the rows' own names.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  // GoogleTest joins this name to the test's own, so a row's name must be unique within its suite
  // and hold only letters, digits and underscores. That is why numeric rows are spelled "v1299" or
  // "x100".
  return row.param.name;
}

using standin::Event;
using standin::EventKind;
using standin::LoadOptions;
using standin::StandinProxy;
using standin::Support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared byte for byte with the box the module shows. The text says 1.30.0 where the proxy
// reports the plain number 1300, so the two forms of the threshold have to be kept in step.
constexpr char VERSION_WARNING[] =
    "Dozlet requires at least version 1.30.0 of the Quillmere proxy to run properly.";
constexpr char ENTER_NOTICE[] = "\n(<>Dozlet: Entering Away Mode...\n";
constexpr char EXIT_NOTICE[] = "\n(<>Dozlet: Exiting Away Mode...\n";
// The expected descriptions further down spell this number out, as in "timer kill 3875", so a new
// identifier has to be changed there as well.
constexpr uintptr_t IDLE_TIMER = 3875;
// Milliseconds, as SetTimer takes them, while the delay below is in seconds.
constexpr uint32_t TIMER_PERIOD = 1000;
// Seconds without activity before away mode. Tests that load the defaults wait exactly this long,
// and withFlags writes the same value into its files, so a test can use either kind of load with
// the same waits.
constexpr uint32_t DEFAULT_DELAY = 220;
constexpr uint32_t QM_WHISPERRECEIVED = 0x44A;
constexpr uint32_t QM_CLIENTLINE = 0x44F;

// Lowest byte first, whatever the host's own order: 220 becomes DC 00 00 00, and 0x01020304
// becomes 04 03 02 01.
std::string little32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// data.ini as the module's settings dialog writes it.
std::string settingsFile(uint32_t delay, const std::string& desc, const std::string& whisper,
                         uint8_t flags, const std::vector<std::string>& names = {}) {
  // Twelve bytes of header come first: the delay and the two text lengths. The texts follow
  // without terminators, so only the lengths tell where one ends and the flags byte stands. With
  // "x" and "y" the flags land at offset 14.
  std::string bytes = little32(delay) + little32(static_cast<uint32_t>(desc.size())) +
                      little32(static_cast<uint32_t>(whisper.size())) + desc + whisper +
                      static_cast<char>(flags);
  // An empty list writes no count at all, so such a file ends with its flags byte. With "Foo Bar"
  // and "Al" after the texts "x" and "y", the file has 12 + 2 + 1 + 4 + 8 + 3 = 30 bytes.
  if (!names.empty()) {
    bytes += little32(static_cast<uint32_t>(names.size()));
    // The zero is part of the format: names carry no length, so the terminator alone separates one
    // from the next.
    for (const std::string& name : names) bytes += name + '\0';
  }
  return bytes;
}

// With the description "Hi" this gives "Hi [AFF 0h,0m]" on entering away mode, the text the server
// lines below are compared with. Editing the template means editing those expectations too.
const std::string DESC_TEMPLATE = "<desc> [AFF <hour>h,<min>m]";
const std::string WHISPER_TEMPLATE = "Been out for <hour> hours and <min> minutes.";

std::string withFlags(uint8_t flags) {
  return settingsFile(DEFAULT_DELAY, DESC_TEMPLATE, WHISPER_TEMPLATE, flags);
}

// The optional keeps two cases apart: std::nullopt means there is no data.ini, while an empty
// string means a data.ini of zero bytes. The module treats them differently, as the
// auto-activation rows show.
LoadOptions withSettings(std::optional<std::string> settings) {
  LoadOptions options;
  options.settings = std::move(settings);
  return options;
}

// Only the flags byte differs from an ordinary file. With bit 0 clear the module does not ask to
// be activated at load, so a test can make the first Activate call itself.
LoadOptions switchedOffAtLoad() {
  return withSettings(withFlags(0x00));
}

class Lifecycle : public ::testing::Test {
 protected:
  // Runs after the tests of the derived fixtures as well, so a parameterised row is held to the
  // same rules for server lines without asking for it. A derived fixture that overrides TearDown
  // has to call this one to keep them.
  void TearDown() override {
    EXPECT_THAT(proxy.anomalies(), IsEmpty());
    // Every line for the server: framed by line feeds, the exact count, 0 as the last argument.
    for (const Event& sent : proxy.since(0, EventKind::SendToServer)) {
      EXPECT_EQ(sent.last, 0u) << standin::describeEvent(sent, proxy.hostWindow());
      EXPECT_EQ(sent.count, sent.text.size());
      // The size is tested first for two reasons: front() and back() need a character to look at,
      // and a lone line feed would otherwise pass as both the opening and the closing one.
      EXPECT_TRUE(sent.text.size() >= 2 && sent.text.front() == '\n' && sent.text.back() == '\n')
          << standin::describeEvent(sent, proxy.hostWindow());
    }
  }

  // Turns the events from a mark onwards into text, so that a test can compare kinds, arguments
  // and order in one assertion and a failure prints readable lines.
  std::vector<std::string> described(size_t mark) const {
    std::vector<std::string> lines;
    for (const Event& event : proxy.since(mark)) {
      lines.push_back(standin::describeEvent(event, proxy.hostWindow()));
    }
    return lines;
  }

  void expectIdleTimer(const Event& event) const {
    EXPECT_EQ(event.kind, EventKind::SetTimer);
    EXPECT_EQ(event.window, proxy.hostWindow());
    EXPECT_EQ(event.timerId, IDLE_TIMER);
    EXPECT_EQ(event.period, TIMER_PERIOD);
    // Without a callback, Windows delivers the tick as a WM_TIMER message to the host window,
    // which is how the module is meant to receive it.
    EXPECT_FALSE(event.hasProc);
  }

  // Looks at the timers running now, where expectIdleTimer looks at one recorded call. Both are
  // needed: a correct SetTimer call does not show that no second timer was left behind. It returns
  // void because ASSERT_EQ leaves the function without a value.
  void expectOnlyTheIdleTimerRuns() const {
    const std::vector<standin::Timer> timers = proxy.runningTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].window, proxy.hostWindow());
    EXPECT_EQ(timers[0].id, IDLE_TIMER);
    EXPECT_EQ(timers[0].period, TIMER_PERIOD);
    EXPECT_EQ(timers[0].proc, nullptr);
  }

  // Loaded with the defaults, connected, a description captured, then idle into away mode.
  void goAway() {
    proxy.load();
    proxy.connect();
    proxy.playerDesc("Hi");
    // Marked after the setup, so the two checks below see only what the wait brought about: one
    // notice and one away description.
    const size_t before = proxy.mark();
    proxy.wait(DEFAULT_DELAY);
    ASSERT_THAT(proxy.clientTexts(before), ElementsAre(ENTER_NOTICE));
    ASSERT_THAT(proxy.serverLines(before), ElementsAre("\ndesc Hi [AFF 0h,0m]\n"));
  }

  // Every export and every message the module listens to, with plausible data.
  void exerciseEverything() {
    proxy.activate(1);
    proxy.connect();
    proxy.playerDesc("Hi");
    proxy.key();
    proxy.activity();
    proxy.line("hello there");
    proxy.line("@afk Gone fishing|Back soon");
    proxy.whisper("Some|Furre");
    proxy.display("Some|Furre");
    proxy.newModuleId(9);
    // 0x113 is WM_TIMER. Sending it by hand brings the idle tick to the module even when no timer
    // is running, a case that waiting alone would not produce.
    proxy.pump(0x113, IDLE_TIMER);
    // Twice the default delay, 440 seconds, so a module that still counted idle time would have
    // entered away mode by the end.
    proxy.wait(2 * DEFAULT_DELAY);
    proxy.key();
    proxy.activate(0);
    proxy.disconnect();
    proxy.beckon();
    proxy.shutdown();
  }

  StandinProxy proxy;
};

// --- Load and the proxy-version warning ---

struct VersionRow {
  const char* name;
  // Failure messages name the row instead of dumping its bytes.
  friend void PrintTo(const VersionRow& row, std::ostream* out) { *out << row.name; }
  // The number the proxy reports to the module; 1300 is the lowest that brings no warning.
  uint32_t version;
  bool warns;
};

class VersionWarning : public Lifecycle, public ::testing::WithParamInterface<VersionRow> {};

// The expectation is built from a real load at 1300 instead of a fixed list. Copying the reference
// events and changing only the version entry proves that an old version adds one box and alters
// nothing else, neither the calls nor their order.
TEST_P(VersionWarning, OneBoxBelow1300AndOtherwiseTheSameLoad) {
  proxy.load();  // 1300: the reference
  std::vector<std::string> expected;
  for (const Event& event : proxy.since(0)) {
    if (event.kind == EventKind::GetVersion) {
      // The row's version replaces the reference's 1300 here. For a warning row the box is
      // expected directly after this event, before the remaining steps of the load; 0x30 in its
      // text is MB_ICONWARNING, with MB_OK adding nothing.
      expected.push_back("proxy: getVersion() -> " + std::to_string(GetParam().version));
      if (GetParam().warns) {
        expected.push_back(std::string("box \"Warning\" MB 0x30 \"") + VERSION_WARNING + "\"");
      }
    } else {
      expected.push_back(standin::describeEvent(event, proxy.hostWindow()));
    }
  }

  LoadOptions options;
  options.version = GetParam().version;
  // The reference load used the same proxy, so without this mark its events would be compared
  // along with those of the second load.
  const size_t mark = proxy.mark();
  proxy.load(options);

  EXPECT_EQ(described(mark), expected);
  const std::vector<Event> boxes = proxy.since(mark, EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), GetParam().warns ? 1u : 0u);
  if (GetParam().warns) {
    EXPECT_EQ(boxes[0].text, VERSION_WARNING);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].style, static_cast<uint32_t>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(boxes[0].window, proxy.hostWindow());
  }
}

// 1299 and 1300 sit on either side of the threshold. The last two rows would warn if the version
// were compared as a signed number, since 0x80000000 and 0xFFFFFFFF would then lie below 1300.
INSTANTIATE_TEST_SUITE_P(Versions, VersionWarning,
                         ::testing::Values(VersionRow{"zero", 0, true}, VersionRow{"one", 1, true},
                                           VersionRow{"v1299", 1299, true},
                                           VersionRow{"v1300", 1300, false},
                                           VersionRow{"v1301", 1301, false},
                                           // Compared as unsigned numbers: these are not negative.
                                           VersionRow{"top_bit", 0x80000000u, false},
                                           VersionRow{"all_bits", 0xFFFFFFFFu, false}),
                         rowName<VersionRow>);

TEST_F(Lifecycle, OnLoadBindsFirstAndReadsTheVersionOnce) {
  proxy.load();
  const std::vector<Event> events = proxy.since(0);
  // Fatal, because the three lines below index the list directly.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::FillQuilInfo);
  EXPECT_EQ(events[1].kind, EventKind::FillQuilExports);
  EXPECT_EQ(events[2].kind, EventKind::GetVersion);
  EXPECT_EQ(proxy.since(0, EventKind::FillQuilInfo).size(), 1u);
  EXPECT_EQ(proxy.since(0, EventKind::FillQuilExports).size(), 1u);
  EXPECT_EQ(proxy.since(0, EventKind::GetVersion).size(), 1u);
  const std::vector<Event> folders = proxy.since(0, EventKind::GetModuleFolder);
  ASSERT_EQ(folders.size(), 1u);
  // The module has to ask with its own instance handle: that is how the proxy can tell whose
  // folder is wanted.
  EXPECT_TRUE(folders[0].ownInstance);
}

// --- Settings and auto-activation ---

struct SettingsRow {
  const char* name;
  friend void PrintTo(const SettingsRow& row, std::ostream* out) { *out << row.name; }
  std::optional<std::string> settings;
  // Whether the load ends with the module asking the proxy to switch it on, decided by bit 0 of
  // the flags byte or, without a file, by the defaults.
  bool activates;
};

class AutoActivation : public Lifecycle, public ::testing::WithParamInterface<SettingsRow> {};

// Checks both outcomes against the same load. For a row that stays off, the absence of a request
// is not enough, so the test goes on to connect, type the command and let time pass, expecting no
// reaction.
TEST_P(AutoActivation, OnLoadEndsWithActivateModuleOnlyWhenTheFlagIsSet) {
  proxy.load(withSettings(GetParam().settings));

  const std::vector<Event> events = proxy.since(0);
  const auto request = std::find_if(events.begin(), events.end(), [](const Event& event) {
    return event.kind == EventKind::ActivateModule;
  });
  if (!GetParam().activates) {
    EXPECT_EQ(request, events.end());
    EXPECT_THAT(proxy.since(0, EventKind::SetTimer), IsEmpty());
    EXPECT_THAT(proxy.runningTimers(), IsEmpty());
    // Off: even "@afk" is not the module's business, and no tick reaches it.
    proxy.connect();
    // Zero tells the proxy that the module did not take the line, so the command passes on like
    // ordinary text.
    EXPECT_EQ(proxy.line("@afk").handled, 0);
    proxy.wait(2 * DEFAULT_DELAY);
    EXPECT_EQ(proxy.ticks().delivered, 0u);
    EXPECT_THAT(proxy.serverLines(), IsEmpty());
    EXPECT_THAT(proxy.clientTexts(), IsEmpty());
  } else {
    // Fatal, because the iterator is dereferenced below and end() refers to no event.
    ASSERT_NE(request, events.end());
    EXPECT_EQ(request->value, 1u);
    EXPECT_TRUE(request->ownInstance);
    EXPECT_EQ(proxy.since(0, EventKind::ActivateModule).size(), 1u);
    // After the request only what the proxy's Activate(1) caused: the idle timer.
    ASSERT_EQ(std::distance(request, events.end()), 2);
    // Inside the list, since the distance of 2 just checked means that exactly one event follows
    // the request.
    expectIdleTimer(*(request + 1));
    expectOnlyTheIdleTimerRuns();
    // The folder came first: that is where the settings were read from.
    const auto folder = std::find_if(events.begin(), request, [](const Event& event) {
      return event.kind == EventKind::GetModuleFolder;
    });
    // The search stopped at the request, so reaching it would mean that no folder was asked for
    // beforehand.
    EXPECT_NE(folder, request);
  }
  // Reading is all the module does with the file at load.
  EXPECT_EQ(proxy.readSettings(), GetParam().settings);
  // Counting the files catches what comparing data.ini cannot: a stray file beside it, or one
  // created where there was none.
  EXPECT_EQ(proxy.folderFiles().size(), GetParam().settings ? 1u : 0u);
}

// The flag rows differ in bit 0 alone as far as activation goes: 0xFE has it clear and stays off,
// 0xF9 has it set and switches on. The last two rows hold no flags byte. "header_only" cuts a
// 13-byte file to 12, and a missing byte counts as clear, unlike a missing file, which activates
// through the defaults.
INSTANTIATE_TEST_SUITE_P(
    Files, AutoActivation,
    ::testing::Values(
        SettingsRow{"no_file", std::nullopt, true},
        SettingsRow{"default_file", StandinProxy::defaultSettings(), true},
        SettingsRow{"flags_clear", withFlags(0x00), false},
        SettingsRow{"every_flag_but_bit0", withFlags(0xFE), false},
        SettingsRow{"bit0_and_ignored_bits", withFlags(0xF9), true},
        SettingsRow{"no_templates_bit0", settingsFile(0, "", "", 0x01), true},
        SettingsRow{"blacklist_after_flags", settingsFile(60, "x", "y", 0x01, {"Foo Bar", "Al"}),
                    true},
        SettingsRow{"blacklist_bit0_clear", settingsFile(60, "x", "y", 0x06, {"Foo Bar"}), false},
        SettingsRow{"empty_file", std::string(), false},
        SettingsRow{"header_only", settingsFile(220, "", "", 0).substr(0, 12), false}),
    rowName<SettingsRow>);

// --- Activate ---

struct FlagRow {
  const char* name;
  friend void PrintTo(const FlagRow& row, std::ostream* out) { *out << row.name; }
  uint32_t flag;
  bool on;
};

class ActivateFlag : public Lifecycle, public ::testing::WithParamInterface<FlagRow> {};

// The module is switched on first, so that a flag meaning "off" has a running timer to stop.
// Loading with the flag clear keeps the proxy's own activation out of the way.
TEST_P(ActivateFlag, OnlyTheLowByteCounts) {
  proxy.load(switchedOffAtLoad());
  proxy.activate(1);
  expectOnlyTheIdleTimerRuns();
  const size_t mark = proxy.mark();

  proxy.activate(GetParam().flag);

  const std::vector<Event> events = proxy.since(mark);
  ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(described(mark));
  if (GetParam().on) {
    // Already on, the module sets the timer again. Windows replaces a timer of the same window and
    // identifier, so one is still all that runs.
    expectIdleTimer(events[0]);
    expectOnlyTheIdleTimerRuns();
  } else {
    EXPECT_EQ(events[0].kind, EventKind::KillTimer);
    EXPECT_EQ(events[0].window, proxy.hostWindow());
    EXPECT_EQ(events[0].timerId, IDLE_TIMER);
    EXPECT_THAT(proxy.runningTimers(), IsEmpty());
  }
}

// Any non-zero low byte means on, not just bit 0: 0x80 switches on, whereas 0x100 and 0xFFFFFF00
// have a low byte of zero and switch off despite being non-zero as a whole.
INSTANTIATE_TEST_SUITE_P(Flags, ActivateFlag,
                         ::testing::Values(FlagRow{"zero", 0, false}, FlagRow{"one", 1, true},
                                           FlagRow{"x100", 0x100, false},
                                           FlagRow{"x101", 0x101, true}, FlagRow{"x80", 0x80, true},
                                           FlagRow{"xFF", 0xFF, true},
                                           FlagRow{"xFF00", 0xFF00, false},
                                           FlagRow{"x80000000", 0x80000000u, false},
                                           FlagRow{"xFFFFFF00", 0xFFFFFF00u, false}),
                         rowName<FlagRow>);

TEST_F(Lifecycle, SwitchingOffWhileOffOnlyStopsTheTimer) {
  proxy.load(switchedOffAtLoad());
  const size_t mark = proxy.mark();
  proxy.activate(0);
  EXPECT_THAT(described(mark), ElementsAre("timer kill 3875 on the host window (not running)"));
}

TEST_F(Lifecycle, SwitchingOnTwiceKeepsOneTimerAndCountsFromTheSecondCall) {
  proxy.load();  // switched on at load, through the proxy
  proxy.connect();
  proxy.playerDesc("Hi");
  proxy.advance(100);
  // The reference for the idle period: the module must count from this second call and not from
  // the load 100 seconds earlier.
  const int64_t secondOn = proxy.now();
  proxy.activate(1);
  expectOnlyTheIdleTimerRuns();
  EXPECT_EQ(proxy.since(0, EventKind::SetTimer).size(), 2u);

  // Idle counted from the first switch-on would have ended 120 s into this wait.
  proxy.wait(DEFAULT_DELAY - 1);
  EXPECT_THAT(proxy.serverLines(), IsEmpty());
  EXPECT_THAT(proxy.clientTexts(), IsEmpty());
  const size_t mark = proxy.mark();
  proxy.wait(1);
  EXPECT_THAT(proxy.clientTexts(mark), ElementsAre(ENTER_NOTICE));
  const std::vector<Event> sent = proxy.since(mark, EventKind::SendToServer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "\ndesc Hi [AFF 0h,0m]\n");
  EXPECT_EQ(sent[0].time, secondOn + DEFAULT_DELAY);
}

// A repeated Activate(1) starts the module afresh, so the away description may not be left on the
// server. The player did not come back, hence no exit notice.
TEST_F(Lifecycle, SwitchingOnWhileAwayEndsAwayModeWithARestoreButNoNotice) {
  goAway();
  const size_t mark = proxy.mark();
  proxy.activate(1);
  EXPECT_THAT(proxy.serverLines(mark), ElementsAre("\ndesc Hi\n"));
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
  // No longer away: a key press has nothing to end.
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u);
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
  expectOnlyTheIdleTimerRuns();
}

TEST_F(Lifecycle, SwitchingOffWhileAwayAndConnectedRestoresOnceWithoutNotice) {
  goAway();
  const size_t mark = proxy.mark();
  // The restore must be sent before the timer is killed, and the list compared below fixes that
  // order as well as the count.
  proxy.activate(0);
  EXPECT_THAT(described(mark),
              ElementsAre("server (id 7) \"\\ndesc Hi\\n\"", "timer kill 3875 on the host window"));
  proxy.key();
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u);
}

// Offline, the restore cannot be sent, so it has to outlive the switching off. It waits through
// the reconnection until the server reports the description the character shows; "Hi [AFF 0h,0m]"
// is recognised as the module's own away text, and only then does "Hi" go out.
TEST_F(Lifecycle, SwitchingOffWhileAwayButDisconnectedEndsAwayModeAndRestoresOnReconnection) {
  goAway();
  proxy.disconnect();
  const size_t mark = proxy.mark();
  proxy.activate(0);
  EXPECT_THAT(described(mark), ElementsAre("timer kill 3875 on the host window"));
  proxy.connect();
  EXPECT_THAT(proxy.serverLines(mark), IsEmpty()) << "not before the report of what it shows";
  proxy.playerDesc("Hi [AFF 0h,0m]");
  EXPECT_THAT(proxy.serverLines(mark), ElementsAre("\ndesc Hi\n"));
  // The restore is used up: a key press afterwards sends no second one and ends no away mode.
  proxy.key();
  EXPECT_EQ(proxy.serverLines(mark).size(), 1u);
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
}

struct ModuleIdRow {
  const char* name;
  friend void PrintTo(const ModuleIdRow& row, std::ostream* out) { *out << row.name; }
  uint32_t id;
};

class ModuleId : public Lifecycle, public ::testing::WithParamInterface<ModuleIdRow> {};

// One away period gives both kinds of line the module sends, so the identifier is checked on the
// way in and on the way back.
TEST_P(ModuleId, LinesCarryTheIdentifierFromTheInformationRecord) {
  LoadOptions options;
  options.moduleId = GetParam().id;
  proxy.load(options);
  proxy.connect();
  proxy.playerDesc("Hi");
  proxy.wait(DEFAULT_DELAY);
  proxy.key();
  const std::vector<Event> sent = proxy.since(0, EventKind::SendToServer);
  ASSERT_EQ(sent.size(), 2u);  // the away description and the restore
  for (const Event& line : sent) EXPECT_EQ(line.moduleId, GetParam().id);
  EXPECT_THAT(proxy.clientTexts(), ElementsAre(ENTER_NOTICE, EXIT_NOTICE));
}

// Zero is a valid identifier and must not be taken for "not set yet"; 0xFFFFFFFE shows that no
// bits are lost on the way to the server call.
INSTANTIATE_TEST_SUITE_P(Ids, ModuleId,
                         ::testing::Values(ModuleIdRow{"seven", 7}, ModuleIdRow{"zero", 0},
                                           ModuleIdRow{"large", 0xFFFFFFFEu}),
                         rowName<ModuleIdRow>);

// --- Shutdown ---

struct ShutdownRow {
  const char* name;
  friend void PrintTo(const ShutdownRow& row, std::ostream* out) { *out << row.name; }
  LoadOptions options;
  // Only the state of the timer differs between the rows; the call that stops it is expected in
  // both.
  bool timerRan;
};

class ShutdownTimer : public Lifecycle, public ::testing::WithParamInterface<ShutdownRow> {};

TEST_P(ShutdownTimer, StopsTheTimerWhetherOnOrOff) {
  proxy.load(GetParam().options);
  const size_t mark = proxy.mark();
  proxy.shutdown();
  const std::vector<Event> events = proxy.since(mark);
  // Exactly one event: when not away, shutdown kills the timer and sends and shows nothing.
  ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(described(mark));
  EXPECT_EQ(events[0].kind, EventKind::KillTimer);
  EXPECT_EQ(events[0].window, proxy.hostWindow());
  EXPECT_EQ(events[0].timerId, IDLE_TIMER);
  EXPECT_EQ(events[0].wasRunning, GetParam().timerRan);
  EXPECT_THAT(proxy.runningTimers(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, ShutdownTimer,
                         ::testing::Values(ShutdownRow{"on", LoadOptions{}, true},
                                           ShutdownRow{"off", switchedOffAtLoad(), false}),
                         rowName<ShutdownRow>);

// The description has to go back while the module can still send, as no later message would give
// it another chance in this run. No notice is shown, because the player did not return.
TEST_F(Lifecycle, ShutdownWhileAwayRestoresBeforeStoppingTheTimer) {
  goAway();
  const size_t mark = proxy.mark();
  proxy.shutdown();
  EXPECT_THAT(described(mark),
              ElementsAre("server (id 7) \"\\ndesc Hi\\n\"", "timer kill 3875 on the host window"));
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
}

struct FileRow {
  const char* name;
  friend void PrintTo(const FileRow& row, std::ostream* out) { *out << row.name; }
  std::optional<std::string> settings;
};

class ShutdownFile : public Lifecycle, public ::testing::WithParamInterface<FileRow> {};

// Takes the module through a whole session, away period included, because the file must survive
// use and not just load and unload. For the row without a file, none may be created either.
TEST_P(ShutdownFile, LeavesTheSettingsFileAsItWas) {
  const std::optional<std::string>& settings = GetParam().settings;
  proxy.load(withSettings(settings));
  proxy.activate(1);
  proxy.connect();
  proxy.playerDesc("Hi");
  proxy.line("hello");
  // Long enough for the rows with the 220-second default as well as the custom one, whose delay is
  // 30 seconds.
  proxy.wait(DEFAULT_DELAY + 5);
  proxy.key();
  proxy.activate(0);
  proxy.shutdown();
  EXPECT_EQ(proxy.readSettings(), settings);
  EXPECT_EQ(proxy.folderFiles(),
            settings ? std::vector<std::string>{"data.ini"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, ShutdownFile,
                         ::testing::Values(FileRow{"no_file", std::nullopt},
                                           FileRow{"default", StandinProxy::defaultSettings()},
                                           FileRow{"custom",
                                                   settingsFile(30, "<desc> zzz", "", 0x05,
                                                                {"Foo Bar", "Al"})}),
                         rowName<FileRow>);

TEST_F(Lifecycle, EveryExportIsHarmlessAfterShutdown) {
  proxy.load();
  proxy.connect();
  proxy.playerDesc("Hi");
  proxy.shutdown();
  // Taken after the shutdown, so that the lines and requests of the regular life before it do not
  // count against the checks below.
  const size_t mark = proxy.mark();
  exerciseEverything();
  EXPECT_THAT(proxy.serverLines(mark), IsEmpty());
  EXPECT_THAT(proxy.clientTexts(mark), IsEmpty());
  EXPECT_THAT(proxy.since(mark, EventKind::MessageBox), IsEmpty());
  EXPECT_THAT(proxy.since(mark, EventKind::ActivateModule), IsEmpty());
  EXPECT_THAT(proxy.runningTimers(), IsEmpty());
}

// --- A proxy without a usable support DLL ---

struct SupportRow {
  const char* name;
  friend void PrintTo(const SupportRow& row, std::ostream* out) { *out << row.name; }
  Support support;
  // An empty list means no recorded call at all is allowed.
  std::vector<EventKind> findable;  // what the module may call: what it could find
};

class MissingSupport : public Lifecycle, public ::testing::WithParamInterface<SupportRow> {};

// With either function missing, the module must not half-bind. It may call the one it found, but
// nothing beyond: even the KillTimer of switching off or shutting down would fail the loop below,
// since no row lists it.
TEST_P(MissingSupport, TheModuleStaysInertAndEveryExportIsHarmless) {
  LoadOptions options;
  options.support = GetParam().support;
  options.version = 1299;  // would show a box, were the module bound
  proxy.load(options);
  if (GetParam().support == Support::Absent) {
    // Found already loaded or not at all: the module does not load it itself.
    EXPECT_EQ(GetModuleHandleA("QuillmereModule.dll"), nullptr);
  }
  exerciseEverything();
  for (const Event& event : proxy.since(0)) {
    EXPECT_NE(std::find(GetParam().findable.begin(), GetParam().findable.end(), event.kind),
              GetParam().findable.end())
        << standin::describeEvent(event, proxy.hostWindow());
  }
  EXPECT_THAT(proxy.runningTimers(), IsEmpty());
  EXPECT_EQ(proxy.ticks().delivered, 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, MissingSupport,
                         ::testing::Values(SupportRow{"absent", Support::Absent, {}},
                                           SupportRow{"without_FillQuilInfo",
                                                      Support::WithoutFillQuilInfo,
                                                      {EventKind::FillQuilExports}},
                                           SupportRow{"without_FillQuilExports",
                                                      Support::WithoutFillQuilExports,
                                                      {EventKind::FillQuilInfo}}),
                         rowName<SupportRow>);

// A load that found no support must leave nothing behind that stops a later one: the second load
// in the same process asks for activation and starts its timer as usual.
TEST_F(Lifecycle, AfterALoadWithoutSupportTheNextLoadBindsNormally) {
  LoadOptions options;
  options.support = Support::Absent;
  proxy.load(options);
  const size_t mark = proxy.mark();
  proxy.load();
  EXPECT_EQ(proxy.since(mark, EventKind::ActivateModule).size(), 1u);
  expectOnlyTheIdleTimerRuns();
}

// --- The clock ---

struct ClockRow {
  const char* name;
  friend void PrintTo(const ClockRow& row, std::ostream* out) { *out << row.name; }
  int64_t start;
};

class Clock : public Lifecycle, public ::testing::WithParamInterface<ClockRow> {};

TEST_P(Clock, IdleAndRefreshTimesHoldWhereverTheClockStands) {
  // Set before goAway loads the module, so that the load, the idle count and the refresh all run
  // on this clock.
  proxy.setClock(GetParam().start);
  goAway();
  const size_t mark = proxy.mark();
  // The refresh is due 60 seconds after away mode began: nothing at 59, then one line in which the
  // minutes have gone from 0 to 1.
  proxy.wait(59);
  EXPECT_THAT(proxy.serverLines(mark), IsEmpty());
  proxy.wait(1);
  const std::vector<Event> sent = proxy.since(mark, EventKind::SendToServer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "\ndesc Hi [AFF 0h,1m]\n");
  // For the wrapping row, away mode begins at 2^32 - 30 and this refresh falls at 2^32 + 30. A
  // time cut to 32 bits would jump backwards between the two and upset the difference.
  EXPECT_EQ(sent[0].time, GetParam().start + DEFAULT_DELAY + 60);
}

// 2,200,000,000 lies above 2^31 = 2,147,483,648, where a signed 32-bit time turns negative, so
// that row fails if a time is kept in such a type.
INSTANTIATE_TEST_SUITE_P(Starts, Clock,
                         ::testing::Values(ClockRow{"year_2027", 1'800'000'000},
                                           ClockRow{"past_2038", 2'200'000'000},
                                           // 32 bits run out between the two lines
                                           ClockRow{"wrapping_32_bits", 0x1'0000'0000LL - 250}),
                         rowName<ClockRow>);

// --- What the stand-in relies on to be a faithful proxy ---

// Windows XP registers the classes of version 6 only when comctl32 is loaded and set up under the
// context that asks for them; the module does that itself in OnLoad, through GetProcAddress, and
// asks for the standard classes its dialogs and boxes are made of.
TEST_F(Lifecycle, OnLoadSetsUpTheCommonControlsUnderTheModulesOwnContext) {
  proxy.load();
  std::vector<Event> asked;
  std::vector<Event> initialised;
  for (const Event& call : proxy.systemCalls()) {
    // Both facts are recorded at the moment of the call. Checking after the load would not show
    // whether the library and the context were ready in time.
    if (call.kind == EventKind::GetProcAddress && call.text == "InitCommonControlsEx") {
      asked.push_back(call);
    }
    if (call.kind == EventKind::InitCommonControlsEx) initialised.push_back(call);
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].commonControlsLoaded) << "comctl32 loaded before its call is looked up";
  EXPECT_TRUE(asked[0].contextActive);
  ASSERT_EQ(initialised.size(), 1u);
  EXPECT_EQ(initialised[0].value, 0x4000u) << "ICC_STANDARD_CLASSES";
  EXPECT_TRUE(initialised[0].contextActive) << "the classes registered under the module's context";
  EXPECT_NE(GetModuleHandleA("comctl32.dll"), nullptr);
  // Switching on and off, and the proxy's messages, set up nothing more.
  const size_t afterLoad = proxy.systemCalls().size();
  proxy.activate(1);
  proxy.connect();
  proxy.activate(0);
  EXPECT_EQ(proxy.systemCalls().size(), afterLoad);
}

TEST_F(Lifecycle, TheModuleClockAndBoxesGoThroughRedirectedImports) {
  proxy.load();
  const std::vector<std::string> redirectable = {"_time64",   "_time32",     "time", "SetTimer",
                                                 "KillTimer", "MessageBoxA", "Sleep"};
  // Ways of reading the time, waiting or blocking on a person that the stand-in does not
  // intercept.
  const std::vector<std::string> unexpected = {"SleepEx",
                                               "GetLocalTime",
                                               "GetSystemTime",
                                               "_ftime",
                                               "_ftime32",
                                               "_ftime64",
                                               "clock",
                                               "_localtime64",
                                               "MessageBoxW",
                                               "MessageBoxExA",
                                               "MessageBoxExW",
                                               "MessageBoxIndirectA",
                                               "MessageBoxIndirectW",
                                               "SetCoalescableTimer"};
  for (const standin::ImportedFunction& import : standin::listImports(proxy.module())) {
    const std::string qualified = import.dll + "!" + import.name;
    // A name matters only if the module imports it; the list may hold variants, such as the three
    // time functions, that a given build does not use.
    if (std::find(redirectable.begin(), redirectable.end(), import.name) != redirectable.end()) {
      std::string dll = import.dll;
      // Import tables spell DLL names in varying case while the patched list is in lower case, so
      // only the DLL part is lowered. Function names are case-sensitive and stay as they are.
      std::transform(dll.begin(), dll.end(), dll.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::string patched = dll + "!" + import.name;
      EXPECT_NE(std::find(proxy.patchedImports().begin(), proxy.patchedImports().end(), patched),
                proxy.patchedImports().end())
          << qualified << " was not redirected";
    }
    EXPECT_EQ(std::find(unexpected.begin(), unexpected.end(), import.name), unexpected.end())
        << qualified << " escapes the stand-in";
  }
  EXPECT_FALSE(proxy.patchedImports().empty());
}

}  // namespace
