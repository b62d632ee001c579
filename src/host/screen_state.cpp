#include "host/screen_state.h"

#include <cstring>

namespace {

// wtsapi32's calls, found at run time so that the module imports nothing beyond what every
// Windows it runs on has.
using RegisterSessionProc = BOOL(WINAPI*)(HWND window, DWORD flags);
using UnregisterSessionProc = BOOL(WINAPI*)(HWND window);
constexpr DWORD NOTIFY_FOR_THIS_SESSION_ONLY = 0;
// A module unloaded without Shutdown leaves its class registered, under the same instance when it
// is loaded again at the same address: the next load takes the next free name.
constexpr char WATCH_CLASS[] = "DozletSessionWatch0";
constexpr char WATCH_CLASS_NAMES = 8;

struct SessionWatch {
  HINSTANCE instance = nullptr;
  char className[sizeof WATCH_CLASS] = {};
  HWND window = nullptr;
  HMODULE library = nullptr;
  UnregisterSessionProc unregister = nullptr;
  bool registered = false;
  bool locked = false;  // as the last notice said; not locked until one does
};
SessionWatch watch;

// A locked session and one whose console another user has taken are both a player gone; the
// notices that end them are a player back at the screen, though not yet at the game.
void noteSessionChange(WPARAM change) {
  switch (change) {
    case WTS_SESSION_LOCK:
    case WTS_CONSOLE_DISCONNECT:
      watch.locked = true;
      break;
    case WTS_SESSION_UNLOCK:
    case WTS_CONSOLE_CONNECT:
      watch.locked = false;
      break;
    default:
      break;
  }
}

LRESULT CALLBACK sessionWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_WTSSESSION_CHANGE) {
    noteSessionChange(wParam);
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

bool registerForNotices() {
  watch.library = LoadLibraryA("wtsapi32.dll");
  if (watch.library == nullptr) return false;
  const auto registerWindow = reinterpret_cast<RegisterSessionProc>(
      reinterpret_cast<void*>(GetProcAddress(watch.library, "WTSRegisterSessionNotification")));
  watch.unregister = reinterpret_cast<UnregisterSessionProc>(
      reinterpret_cast<void*>(GetProcAddress(watch.library, "WTSUnRegisterSessionNotification")));
  return registerWindow != nullptr && watch.unregister != nullptr &&
         registerWindow(watch.window, NOTIFY_FOR_THIS_SESSION_ONLY) != FALSE;
}

// Owns a desktop handle for the length of one look.
class Desktop {
 public:
  explicit Desktop(HDESK handle) : handle_(handle) {}
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop() {
    if (handle_ != nullptr) CloseDesktop(handle_);
  }
  HDESK get() const { return handle_; }

 private:
  HDESK handle_;
};

// While the workstation is locked the input desktop is the secure one of the logon screen: a
// program of the player's session either cannot open it or cannot switch to it. Switching to the
// desktop that already takes the input changes nothing on the screen. The same holds for the
// secure desktop of a UAC prompt or of the Ctrl+Alt+Del screen, which is no lock: this is only
// what is left where the session's notices are not given.
bool inputDesktopElsewhere() {
  const Desktop input(OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP));
  return input.get() == nullptr || !SwitchDesktop(input.get());
}

}  // namespace

void watchSession(HINSTANCE instance) {
  if (watch.window != nullptr) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = sessionWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = watch.className;
  std::memcpy(watch.className, WATCH_CLASS, sizeof WATCH_CLASS);
  bool classMade = false;
  for (char i = 0; i < WATCH_CLASS_NAMES && !classMade; ++i) {
    watch.className[sizeof WATCH_CLASS - 2] = static_cast<char>('0' + i);
    classMade = RegisterClassA(&windowClass) != 0;
    if (!classMade && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) break;
  }
  if (!classMade) return;
  watch.instance = instance;
  watch.window = CreateWindowExA(0, watch.className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance, nullptr);
  if (watch.window != nullptr && registerForNotices()) {
    watch.registered = true;
    watch.locked = false;
    return;
  }
  stopWatchingSession();
}

void stopWatchingSession() {
  if (watch.registered) watch.unregister(watch.window);
  if (watch.window != nullptr) DestroyWindow(watch.window);
  if (watch.instance != nullptr) UnregisterClassA(watch.className, watch.instance);
  if (watch.library != nullptr) FreeLibrary(watch.library);
  watch = SessionWatch{};
}

ScreenState systemScreenState() {
  if (watch.registered ? watch.locked : inputDesktopElsewhere()) return ScreenState::Locked;
  BOOL running = FALSE;
  if (SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running) {
    return ScreenState::SaverRunning;
  }
  return ScreenState::InUse;
}
