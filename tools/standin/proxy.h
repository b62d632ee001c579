// A stand-in for the Quillmere proxy: it owns a main window, loads a module the way the proxy does,
// answers the module's service calls, and records everything the module does to the outside
// world, each with the virtual time at which it happened.
//
// The module's view of the clock, its timers and its message boxes are redirected into the
// stand-in by rewriting its import table, so a test decides when time passes and no call blocks
// on a person.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/quil.h"

namespace standin {

// Which QuillmereModule.dll the module finds in the process when it loads.
enum class Support {
  Present,                 // the complete support DLL
  Absent,                  // none loaded at all
  WithoutFillQuilInfo,     // a support DLL that lacks FillQuilInfo
  WithoutFillQuilExports,  // a support DLL that lacks FillQuilExports
};

// One more of the module's imports pointed at a test's own function before OnLoad runs, for
// faults (a file call that fails) and for counting (the module's heap calls).
struct Redirect {
  const char* dll;
  const char* name;
  const void* replacement;
};

// How the system answers a module that asks for the session's notices (WM_WTSSESSION_CHANGE).
enum class SessionNotices {
  Given,    // wtsapi32's calls are found and the registration succeeds
  Missing,  // GetProcAddress finds neither call
  Refused,  // the registration fails, as before the services it needs have started
};

struct LoadOptions {
  uint32_t version = 1300;              // what getVersion answers
  std::optional<std::string> settings;  // data.ini's bytes; nullopt: no data.ini
  uint32_t moduleId = 7;                // QuilInfo's moduleId
  Support support = Support::Present;
  std::string modulePath;  // empty: Dozlet.dll beside the program
  // Keep the previous load's folder and its files: `settings`, when given, still replaces
  // data.ini; when nullopt the folder is left exactly as the last module left it.
  bool keepFolder = false;
  // Non-empty: the module's folder is this one (ending with a backslash), another process's, which
  // this stand-in neither fills, empties nor removes.
  std::string sharedFolder = {};
  std::vector<Redirect> redirects = {};
  // Whether the module's GetProcAddress finds wtsapi32's session notices, and whether they take
  // its window.
  SessionNotices notices = SessionNotices::Given;
};

enum class EventKind {
  FillQuilInfo,     // the module asked the support DLL for the information record
  FillQuilExports,  // ... and for the services table
  GetVersion,
  GetModuleFolder,
  ActivateModule,
  SendToServer,
  ShowToClient,
  MessageBox,
  SetTimer,
  KillTimer,
  // Not among events(): the module's calls of the system that the stand-in watches, in
  // systemCalls().
  GetProcAddress,        // text: the name asked for (by name only)
  InitCommonControlsEx,  // value: the classes asked for
  RegisterSession,       // the module's WTSRegisterSessionNotification; value: its flags
  UnregisterSession,
};

struct Event {
  EventKind kind = EventKind::SendToServer;
  int64_t time = 0;          // virtual clock when it happened
  std::string text = {};     // SendToServer: exactly the bytes; ShowToClient, MessageBox: the text
  std::string caption = {};  // MessageBox
  uint32_t moduleId = 0;     // SendToServer: first argument
  uint32_t count = 0;        // SendToServer: byte count
  uint32_t last = 0;         // SendToServer: fourth argument
  uint32_t value = 0;        // ActivateModule: second argument; GetVersion, MessageBox: the answer
  bool ownInstance = false;  // ActivateModule, GetModuleFolder: the module's instance was passed
  bool secondCopy = false;   // ActivateModule, GetModuleFolder: the second copy's instance was
  HWND window = nullptr;     // MessageBox: owner; SetTimer, KillTimer: the window
  uint32_t style = 0;        // MessageBox
  uintptr_t timerId = 0;     // SetTimer, KillTimer
  uint32_t period = 0;       // SetTimer
  bool hasProc = false;      // SetTimer: a timer procedure was given
  bool wasRunning = false;   // SetTimer, KillTimer: that timer ran before the call
  // GetProcAddress, InitCommonControlsEx: comctl32 was loaded in the process, and an activation
  // context other than the one around the module's calls was active.
  bool commonControlsLoaded = false;
  bool contextActive = false;
};

struct Timer {
  HWND window;
  uintptr_t id;
  uint32_t period;
  TIMERPROC proc;
};

struct TextResult {
  uint8_t handled;
  std::string buffer;  // the writable text as the module left it, up to its first NUL
};

// What the module finds when it looks at the screen through the system: the input desktop can be
// opened and switched to only while it is the player's own (not when the workstation is locked,
// the session is switched away from the console, or a secure desktop such as a UAC prompt's
// shows); only SPI_GETSCREENSAVERRUNNING tells of the saver. A locked or disconnected session is
// also told to the window registered for the session's notices, and so is its end.
enum class Screen {
  Open,
  Locked,  // WTS_SESSION_LOCK, then WTS_SESSION_UNLOCK when it ends
  Saver,
  Secure,        // a UAC prompt or the Ctrl+Alt+Del screen: no notice
  Disconnected,  // another user's turn: WTS_CONSOLE_DISCONNECT, then WTS_CONSOLE_CONNECT
};

struct TickCount {
  uint32_t delivered = 0;
  uint32_t handled = 0;  // ticks on which the module set the handled flag
};

class StandinProxy {
 public:
  // One at a time: the module's patched imports and the support DLL reach this instance.
  StandinProxy();
  ~StandinProxy();
  StandinProxy(const StandinProxy&) = delete;
  StandinProxy& operator=(const StandinProxy&) = delete;

  // Unloads any previous module, prepares a fresh module folder, puts the chosen support DLL in
  // place, loads the module, redirects its imports and calls OnLoad. Throws std::runtime_error
  // when the module cannot be loaded at all.
  void load(const LoadOptions& options = {});
  // FreeLibrary without Shutdown; the module's timers go with it, and so does a second copy.
  void unload();
  // A second copy of the module beside the loaded one, as a proxy loads it that finds Dozlet in two
  // of its module folders: the DLL at `modulePath`, which must be another file than the first's
  // (the same path would give the same module), with its own imports redirected as the first's
  // are, and `folder` (ending with a backslash) as what getModuleFolder tells it; then its OnLoad.
  // It shares the main window, the clock and the event log with the first. Throws
  // std::runtime_error when it cannot be loaded.
  void loadSecondCopy(const std::string& modulePath, const std::string& folder);
  // FreeLibrary of the second copy, without Shutdown.
  void unloadSecondCopy();
  HMODULE secondCopy() const { return second_; }
  // The second copy's exports, called as those of the first.
  void secondActivate(uint32_t flag);
  void secondBeckon();
  void secondShutdown();
  uint8_t secondPump(uint32_t msg, uintptr_t wParam, uint8_t handledIn = 0);
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  HWND hostWindow() const { return window_; }
  uint32_t version() const { return version_; }

  // The module's exports, called with the proxy's calling convention. A missing export is a
  // finding and the call is skipped.
  void activate(uint32_t flag);
  void beckon();
  void shutdown();
  // MessagePump called directly, as the proxy does for its notifications; returns the handled
  // byte as the module left it.
  uint8_t pump(uint32_t msg, uintptr_t wParam, uint8_t handledIn = 0);
  // The same with a writable, NUL-terminated copy of `text` as wParam.
  TextResult textMessage(uint32_t msg, const std::string& text, uint8_t handledIn = 0);
  // A message sent to the main window, which hands it to MessagePump; the handled byte.
  uint8_t sendToWindow(UINT msg, WPARAM wParam, LPARAM lParam = 0);

  uint8_t key(uint8_t handledIn = 0);
  uint8_t connect();
  uint8_t disconnect();
  uint8_t activity(uint8_t handledIn = 0);
  uint8_t newModuleId(uint32_t id);
  TextResult playerDesc(const std::string& desc, uint8_t handledIn = 0);
  TextResult line(const std::string& text, uint8_t handledIn = 0);
  TextResult whisper(const std::string& name, uint8_t handledIn = 0);
  TextResult display(const std::string& name, uint8_t handledIn = 0);

  // The virtual clock the module reads through the C library.
  int64_t now() const { return clock_; }
  void setClock(int64_t seconds) { clock_ = seconds; }
  // Moves the clock without ticks.
  void advance(int64_t seconds) { clock_ += seconds; }
  // Second by second: the clock moves on by one, then every timer the module runs on the main
  // window gets one WM_TIMER through the window, then pending window messages are processed.
  void wait(int64_t seconds);
  void processPendingMessages();

  std::vector<Timer> runningTimers() const;
  bool timerRunning(uintptr_t id) const;  // on the main window
  const TickCount& ticks() const { return ticks_; }

  const std::vector<Event>& events() const { return events_; }
  size_t mark() const { return events_.size(); }
  std::vector<Event> since(size_t mark) const;
  std::vector<Event> since(size_t mark, EventKind kind) const;
  std::vector<std::string> serverLines(size_t mark = 0) const;
  std::vector<std::string> clientTexts(size_t mark = 0) const;
  // Forgets what was recorded so far, for long runs that check as they go; marks start again.
  void clearEvents() { events_.clear(); }
  // Breaches of the interface seen from the proxy's side: a wrong calling convention, a nonzero
  // MessagePump result, a cleared handled flag, writes outside a buffer, a missing export.
  const std::vector<std::string>& anomalies() const { return anomalies_; }
  // The module's GetProcAddress, InitCommonControlsEx and session registrations since its load.
  const std::vector<Event>& systemCalls() const { return systemCalls_; }
  // Which of the module's imports were redirected, as "dll!name".
  const std::vector<std::string>& patchedImports() const { return patched_; }

  // The module folder (ends with a backslash), data.ini and other files in it, and the names of
  // its files, sorted. A running module holds a lock file there that it never writes; it is
  // listed only when asked for.
  const std::string& folder() const { return folder_; }
  std::optional<std::string> readSettings() const;
  std::optional<std::string> readFile(const std::string& name) const;
  std::vector<std::string> folderFiles(bool withLocks = false) const;

  // The answer to the next message box that has none yet (IDYES, IDNO ...); a box without one is
  // answered IDOK.
  void answerNextBox(int answer) { boxAnswers_.push_back(answer); }

  // The screen the module sees from now on (Open after construction, kept across loads); a change
  // that Windows tells is posted to the registered windows and the main loop run.
  void setScreen(Screen screen);
  // The windows registered for the session's notices and not yet unregistered.
  const std::vector<HWND>& sessionWindows() const { return sessionWindows_; }
  // Whether the module has looked at the screen through the system since the last clear.
  bool screenAsked() const { return screenAsked_; }
  void clearScreenAsked() { screenAsked_ = false; }
  // The module's waits (Sleep), in milliseconds, since its load: none really waits.
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }

  // Real seconds one call into the module may take before the process is ended as hung; 0: no
  // limit. Catches a message box or dialog that waits for a person.
  void setHangLimit(unsigned seconds) { hangLimit_ = seconds; }

  static std::string programFolder();
  // The settings file that the module's default settings save to: 84 bytes.
  static std::string defaultSettings();

  // Entry points for the support DLL, the patched imports and the window procedure.
  static StandinProxy* current() { return current_; }
  void noteSupportCall(const char* exportName);
  void serviceActivateModule(HINSTANCE instance, uint32_t on);
  void serviceGetModuleFolder(HINSTANCE instance, char* buffer);
  void serviceSendToServer(uint32_t id, const char* bytes, uint32_t count, uint32_t last);
  void serviceShowToClient(const char* text);
  uint32_t serviceGetVersion();
  int fakeMessageBox(HWND owner, const char* text, const char* caption, UINT style);
  UINT_PTR fakeSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC proc);
  BOOL fakeKillTimer(HWND window, UINT_PTR id);
  FARPROC fakeGetProcAddress(HMODULE module, const char* name);
  BOOL fakeInitCommonControlsEx(const void* classes);
  BOOL fakeRegisterSession(HWND window, DWORD flags);
  BOOL fakeUnregisterSession(HWND window);
  HDESK fakeOpenInputDesktop();
  BOOL fakeSwitchDesktop(HDESK desktop);
  BOOL fakeCloseDesktop(HDESK desktop);
  BOOL fakeScreenSaverRunning(BOOL* running);
  void fakeSleep(DWORD milliseconds);
  LRESULT windowMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  struct Exports {
    const void* onLoad = nullptr;
    const void* activate = nullptr;
    const void* beckon = nullptr;
    const void* messagePump = nullptr;
    const void* shutdown = nullptr;
  };

  void call(const char* name, const void* function, std::initializer_list<uint32_t> arguments);
  uint8_t callPump(uint32_t msg, uintptr_t wParam, int32_t lParam, uint8_t handledIn);
  uint8_t callPumpOf(const void* function, uint32_t msg, uintptr_t wParam, int32_t lParam,
                     uint8_t handledIn);
  Exports findExports(HMODULE module);
  void placeSupport(Support support);
  void releaseSupport();
  void makeFolder();
  void removeFolder();
  void redirectImports(HMODULE module, const std::vector<Redirect>& extra);
  void record(Event event);
  void recordSystemCall(Event event);
  void anomaly(std::string what);
  void checkDesktopsClosed(const std::string& call);
  bool otherContextActive() const;
  void watchdog();
  static DWORD WINAPI watchdogThread(void* self);

  static StandinProxy* current_;

  HWND window_ = nullptr;
  HMODULE module_ = nullptr;
  HMODULE support_ = nullptr;
  Support supportKind_ = Support::Absent;
  Exports exports_;
  HMODULE second_ = nullptr;
  Exports secondExports_;
  std::string secondFolder_;
  QuilInfo info_{};
  QuilExports table_{};
  uint32_t version_ = 1300;
  int64_t clock_ = 1'800'000'000;
  std::string folder_;
  bool ownFolder_ = true;
  std::map<std::pair<HWND, uintptr_t>, Timer> timers_;
  UINT_PTR nextThreadTimer_ = 0x7F00;
  TickCount ticks_;
  std::vector<Event> events_;
  std::vector<std::string> anomalies_;
  std::vector<std::string> patched_;
  std::vector<uint32_t> sleeps_;
  std::deque<int> boxAnswers_;
  std::vector<Event> systemCalls_;
  bool inTick_ = false;
  uint8_t tickHandled_ = 0;
  Screen screen_ = Screen::Open;
  bool screenAsked_ = false;
  std::vector<HDESK> openDesktops_;  // handed to the module and not yet closed
  uintptr_t nextDesktop_ = 0xDE5C0;
  SessionNotices notices_ = SessionNotices::Given;
  std::vector<HWND> sessionWindows_;
  HANDLE outerContext_ = nullptr;         // active around the module's calls, the host's own
  FARPROC initCommonControls_ = nullptr;  // comctl32's, which the module's call is passed on to

  // Read by the watchdog thread.
  std::atomic<const char*> callName_{nullptr};
  std::atomic<DWORD> callStarted_{0};
  std::atomic<int> callDepth_{0};
  std::atomic<unsigned> hangLimit_{30};
  HANDLE stopWatchdog_ = nullptr;
  HANDLE watchdog_ = nullptr;
};

const char* eventKindName(EventKind kind);

}  // namespace standin
