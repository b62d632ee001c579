// What the end-to-end tests share for reading and working the module's windows, and for writing
// data.ini's numbers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"

inline constexpr char SETTINGS_CAPTION[] = "Dozlet Settings";

inline std::string little32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline std::string className(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

inline std::string windowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got));
  return text;
}

inline BOOL CALLBACK collectDialog(HWND window, LPARAM found) {
  if (className(window) == "#32770") reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

inline std::vector<HWND> threadDialogs() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), collectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

inline std::vector<HWND> settingsWindows() {
  std::vector<HWND> found;
  for (HWND dialog : threadDialogs()) {
    if (windowText(dialog) == SETTINGS_CAPTION) found.push_back(dialog);
  }
  return found;
}

inline HWND settingsWindow() {
  const std::vector<HWND> found = settingsWindows();
  return found.empty() ? nullptr : found.front();
}

// A button press as the button itself reports it to its dialog.
inline void press(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The blacklist's name dialog, while it runs.
inline HWND nameDialogWindow() {
  for (HWND dialog : threadDialogs()) {
    if (IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_NAME) != nullptr) return dialog;
  }
  return nullptr;
}

// An open popup menu, such as the blacklist's context menu.
inline HWND visibleMenuWindow() {
  HWND menu = nullptr;
  while ((menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) != nullptr) {
    if (IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

// A list box's names, in its order, read as wide text and handed back in the ANSI code page, as the
// module reads its list: the ANSI message would go through a conversion buffer of the system's, 512
// characters under Wine, which a longer item of a version 6 list overruns.
inline std::vector<std::string> listItems(HWND list) {
  std::vector<std::string> items;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide.data()));
    wide.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
    const int wideLength = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, text.data(), bytes, nullptr, nullptr);
    items.push_back(text);
  }
  return items;
}

// CF_TEXT on the clipboard, written and read as the module's edits do; false when it was busy.
inline bool setClipboard(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  const bool set = SetClipboardData(CF_TEXT, memory) != nullptr;
  CloseClipboard();
  return set;
}

inline std::string clipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<clipboard busy>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}
