// The Quillmere proxy's module interface, as this module sees it: the information record and the
// services table that the proxy's support DLL fills in, and the calling convention of both sides.
#pragma once

#include <windows.h>

#include <cstdint>

#define QUIL_CALL __stdcall

struct QuilInfo {
  HWND hostWindow;    // owner of our message boxes and dialog, window of the idle timer
  uint32_t unused;    // not ours to read
  uint32_t moduleId;  // first argument of every sendToServer
};
static_assert(sizeof(QuilInfo) == 12, "three 32-bit fields");

using QuilActivateModule = void(QUIL_CALL*)(HINSTANCE module, uint32_t on);
using QuilGetModuleFolder = void(QUIL_CALL*)(HINSTANCE module, char* folder1024);
using QuilSendToServer = void(QUIL_CALL*)(uint32_t moduleId, const char* bytes, uint32_t count,
                                          uint32_t zero);
using QuilShowToClient = void(QUIL_CALL*)(const char* text);
using QuilGetVersion = uint32_t(QUIL_CALL*)();

// Twenty pointer-sized slots; only five are ours, the others keep their places.
struct QuilExports {
  void* slot0to2[3];
  QuilActivateModule activateModule;    // 3
  QuilGetModuleFolder getModuleFolder;  // 4
  QuilSendToServer sendToServer;        // 5
  void* slot6to8[3];
  QuilShowToClient showToClient;  // 9
  void* slot10;
  QuilGetVersion getVersion;  // 11
  void* slot12to19[8];
};
static_assert(sizeof(QuilExports) == 20 * sizeof(void*), "twenty slots");

// The support DLL's two exports, found by name in QuillmereModule.dll.
using FillQuilInfoProc = void(QUIL_CALL*)(QuilInfo* info);
using FillQuilExportsProc = void(QUIL_CALL*)(QuilExports* table);

inline constexpr uint32_t MINIMUM_PROXY_VERSION = 1300;  // 1.30.0
// getModuleFolder fills a buffer of this size, and is passed no size.
inline constexpr size_t MODULE_FOLDER_SIZE = 1024;
