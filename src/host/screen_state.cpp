#include "host/screen_state.h"

#include <windows.h>

namespace {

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

}  // namespace

ScreenState systemScreenState() {
  // While the workstation is locked the input desktop is the secure one of the logon screen: a
  // program of the player's session either cannot open it or cannot switch to it. Switching to
  // the desktop that already takes the input changes nothing on the screen.
  const Desktop input(OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP));
  if (input.get() == nullptr || !SwitchDesktop(input.get())) return ScreenState::Locked;
  BOOL running = FALSE;
  if (SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running) {
    return ScreenState::SaverRunning;
  }
  return ScreenState::InUse;
}
