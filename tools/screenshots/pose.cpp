// pose.exe: opens the settings dialog in the stand-in proxy, with the default settings and a small
// blacklist, brings up the pose asked for (the dialog alone, its context menu opened by a right
// click or from the keyboard, or the name dialog) and writes a picture of it as POSE.bmp into the
// current folder. tools/screenshots.sh runs it.
//
// Each window's own drawing is copied, bottom to top. Inside a Wine virtual desktop under Xvfb a
// window that opens over the settings dialog shows black on the X screen, while the window itself
// has drawn itself correctly.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>

#include "proxy.h"
#include "resources/resource.h"
#include "windows_support.h"

namespace {

constexpr DWORD POSE_LIMIT_MS = 30000;
constexpr int PAINT_TICKS = 10;  // ticks of 40 ms for everything to be drawn

std::string pose;
HWND settingsDialog = nullptr;
bool addChosen = false;
int settled = 0;
DWORD started = 0;
bool finished = false;
bool saved = false;

std::string settingsWithBlacklist() {
  std::string file = standin::StandinProxy::defaultSettings();
  const char* names[] = {"Kit", "Rowan", "Silver Fox"};
  file += little32(sizeof names / sizeof names[0]);
  for (const char* name : names) file += std::string(name) + '\0';
  return file;
}

bool saveWindows(std::initializer_list<HWND> windows, const std::string& path) {
  RECT area = {};
  for (HWND window : windows) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    if (IsRectEmpty(&area)) {
      area = rect;
    } else {
      UnionRect(&area, &area, &rect);
    }
  }
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file holds its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  const HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HDC canvas = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (picture == nullptr || canvas == nullptr) return false;
  const HGDIOBJ previous = SelectObject(canvas, picture);
  PatBlt(canvas, 0, 0, width, height, WHITENESS);
  for (HWND window : windows) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    const HDC source = GetWindowDC(window);
    BitBlt(canvas, rect.left - area.left, rect.top - area.top, rect.right - rect.left,
           rect.bottom - rect.top, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
  }
  GdiFlush();
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + stride * static_cast<DWORD>(height);
  bool written = false;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    written =
        std::fwrite(&header, sizeof header, 1, file) == 1 &&
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
        std::fwrite(bits, stride, static_cast<size_t>(height), file) == static_cast<size_t>(height);
    written = std::fclose(file) == 0 && written;
  }
  SelectObject(canvas, previous);
  DeleteDC(canvas);
  DeleteObject(picture);
  return written;
}

// Once `window` has been up for a while, the picture of `windows` is taken; true when done.
bool pictureOnceDrawn(HWND window, std::initializer_list<HWND> windows) {
  if (window == nullptr) return false;
  if (++settled < PAINT_TICKS) return false;
  saved = saveWindows(windows, pose + ".bmp");
  return true;
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  if (finished) return;
  if (GetTickCount() - started > POSE_LIMIT_MS) {
    EndMenu();
    if (HWND dialog = nameDialogWindow()) EndDialog(dialog, 0);
    finished = true;
    return;
  }
  if (pose == "context-menu" || pose == "keyboard-menu") {
    const HWND menu = visibleMenuWindow();
    if (pictureOnceDrawn(menu, {settingsDialog, menu})) {
      PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
      finished = true;
    }
  } else if (pose == "name-dialog") {
    if (!addChosen) {
      const HWND menu = visibleMenuWindow();
      if (menu == nullptr) return;
      PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);  // Add...
      PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
      addChosen = true;
      return;
    }
    const HWND dialog = nameDialogWindow();
    if (dialog != nullptr && settled == 0) SetDlgItemTextA(dialog, IDC_NAME, "Silver Fox");
    if (pictureOnceDrawn(dialog, {dialog})) {
      EndDialog(dialog, 0);
      finished = true;
    }
  } else if (pictureOnceDrawn(settingsDialog, {settingsDialog})) {
    finished = true;
  }
}

// As a user would: the dialog is up and drawn, then the right click on the second name.
void rightClickSecondName() {
  const HWND list = GetDlgItem(settingsDialog, IDC_BLACKLIST);
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON,
               MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
}

// As from the keyboard: the second name selected in the focused list, then the Menu key, which
// reaches the list as a context-menu request without a position.
void menuKeyOnSecondName() {
  const HWND list = GetDlgItem(settingsDialog, IDC_BLACKLIST);
  SendMessageA(settingsDialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
  SendMessageA(list, LB_SETCURSEL, 1, 0);
  PostMessageA(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(-1, -1));
}

void CALLBACK rightClickOnce(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (pose == "keyboard-menu") {
    menuKeyOnSecondName();
  } else {
    rightClickSecondName();
  }
}

}  // namespace

int main(int argc, char** argv) {
  pose = argc > 1 ? argv[1] : "settings";
  if (pose != "settings" && pose != "context-menu" && pose != "keyboard-menu" &&
      pose != "name-dialog") {
    std::fprintf(stderr, "usage: pose.exe settings|context-menu|keyboard-menu|name-dialog\n");
    return 2;
  }
  DeleteFileA((pose + ".bmp").c_str());
  try {
    standin::StandinProxy proxy;
    standin::LoadOptions options;
    options.settings = settingsWithBlacklist();
    proxy.load(options);
    proxy.beckon();
    settingsDialog = FindWindowA("#32770", "Dozlet Settings");
    if (settingsDialog == nullptr) {
      std::fprintf(stderr, "pose: the settings dialog did not open\n");
      return 1;
    }
    started = GetTickCount();
    const UINT_PTR timer = SetTimer(nullptr, 0, 40, tick);
    if (pose != "settings") SetTimer(nullptr, 0, 400, rightClickOnce);
    MSG message;
    while (!finished && GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (!IsDialogMessageA(settingsDialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
    KillTimer(nullptr, timer);
    proxy.beckon();
    if (!saved) std::fprintf(stderr, "pose: no picture of %s was taken\n", pose.c_str());
    return saved ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pose: %s\n", error.what());
    return 1;
  }
}
