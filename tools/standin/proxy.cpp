/*
 * Runs one module DLL inside a make-believe host, so that a test can drive it and see what it did.
 * load() prepares the folder and the support DLL, maps the module, rewrites its imports and calls
 * OnLoad; later entries go through call() or callPumpOf(). What the module calls back arrives in
 * free thunks and redirected functions, which reach the live object through current_ and record
 * events, system calls or timers. Time is the counter clock_, moved by wait(). Breaches of the
 * calling rules are collected by anomaly(), while a watchdog thread ends the process when a call
 * does not return.
 */
#include "proxy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "import_patch.h"
#include "stdcall_call.h"
#include "support_link.h"

namespace standin {

StandinProxy* StandinProxy::current_ = nullptr;

namespace {

constexpr char WINDOW_CLASS[] = "DozletStandinProxy";
// Used both as a bare name, to ask whether the DLL is mapped, and as the tail of the variants'
// paths. The variants share this file name and differ only in their folder.
constexpr char SUPPORT_DLL[] = "QuillmereModule.dll";
constexpr uint32_t UNUSED_INFO_FIELD = 0x5EED5EED;  // not the module's to read; easy to spot
// Fills the guard bytes around the handled flag and behind a text buffer. A stray write goes
// unnoticed only if it stores this same value.
constexpr uint8_t CANARY = 0xA5;
constexpr size_t TEXT_GUARD = 16;

// Reads the thread's last error, so it has to run before another system call replaces that value.
std::string lastErrorText(const char* what, const std::string& subject) {
  std::ostringstream out;
  out << what << " " << subject << " (error " << GetLastError() << ")";
  return out.str();
}

// Cuts after the last separator of either kind; a path without one comes back whole, which also
// covers the "?" that crashFilter starts with.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The module's calls through the services table and the support DLL's notifications arrive here
// with the proxy's calling convention and are handed to the one live stand-in.

void QUIL_CALL activateModuleThunk(HINSTANCE instance, uint32_t on) {
  if (auto* proxy = StandinProxy::current()) proxy->serviceActivateModule(instance, on);
}

void QUIL_CALL getModuleFolderThunk(HINSTANCE instance, char* buffer) {
  if (auto* proxy = StandinProxy::current()) proxy->serviceGetModuleFolder(instance, buffer);
}

void QUIL_CALL sendToServerThunk(uint32_t id, const char* bytes, uint32_t count, uint32_t last) {
  if (auto* proxy = StandinProxy::current()) proxy->serviceSendToServer(id, bytes, count, last);
}

void QUIL_CALL showToClientThunk(const char* text) {
  if (auto* proxy = StandinProxy::current()) proxy->serviceShowToClient(text);
}

uint32_t QUIL_CALL getVersionThunk() {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->serviceGetVersion() : 0;
}

void QUIL_CALL supportNotifyThunk(const char* exportName) {
  if (auto* proxy = StandinProxy::current()) proxy->noteSupportCall(exportName);
}

// The slots the module has no use for. Their real signatures are unknown here, so returning would
// leave the module's stack wrong: stop the process with a message that names the slot.
template <int Slot>
void QUIL_CALL unusedSlot() {
  std::fprintf(stderr, "standin: the module called services slot %d, which it does not use\n",
               Slot);
  // TerminateProcess runs no C runtime clean-up, so buffered output would be lost without these
  // flushes. The exit codes tell the three forced ends apart: 70 for a crash, 71 for an unused
  // slot, 72 for a hang.
  std::fflush(stderr);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 71);
}

// Instantiates unusedSlot once per index, so that each table entry has a function of its own that
// knows its number. With the sequence 0 to 19 the whole array is filled.
template <int... Slots>
void fillUnusedSlots(void* (&slots)[20], std::integer_sequence<int, Slots...>) {
  ((slots[Slots] = reinterpret_cast<void*>(&unusedSlot<Slots>)), ...);
}

// The module's redirected imports.

int64_t __cdecl redirectedTime64(int64_t* out) {
  auto* proxy = StandinProxy::current();
  const int64_t now = proxy != nullptr ? proxy->now() : 0;
  if (out != nullptr) *out = now;
  return now;
}

// Keeps the low 32 bits of the virtual clock. Up to 2147483647 the value is unchanged; 2147483648
// becomes -2147483648, as a signed 32-bit time wraps.
int32_t __cdecl redirectedTime32(int32_t* out) {
  auto* proxy = StandinProxy::current();
  const auto now = static_cast<int32_t>(static_cast<uint32_t>(proxy != nullptr ? proxy->now() : 0));
  if (out != nullptr) *out = now;
  return now;
}

int WINAPI redirectedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeMessageBox(owner, text, caption, style) : IDOK;
}

void WINAPI redirectedSleep(DWORD milliseconds) {
  if (auto* proxy = StandinProxy::current()) proxy->fakeSleep(milliseconds);
}

UINT_PTR WINAPI redirectedSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC proc) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeSetTimer(window, id, period, proc) : 0;
}

BOOL WINAPI redirectedKillTimer(HWND window, UINT_PTR id) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeKillTimer(window, id) : FALSE;
}

// The desktop handles are the stand-in's own values, never the system's: the module's handle is
// checked for where it came from and that it is closed, and no real desktop is switched.
HDESK WINAPI redirectedOpenInputDesktop(DWORD, BOOL, ACCESS_MASK) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeOpenInputDesktop() : nullptr;
}

BOOL WINAPI redirectedSwitchDesktop(HDESK desktop) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeSwitchDesktop(desktop) : FALSE;
}

BOOL WINAPI redirectedCloseDesktop(HDESK desktop) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeCloseDesktop(desktop) : FALSE;
}

// Only the question about a running screen saver is answered from screen_; other actions go to the
// real function with their arguments unchanged.
BOOL WINAPI redirectedSystemParametersInfoA(UINT action, UINT param, void* value, UINT winIni) {
  auto* proxy = StandinProxy::current();
  if (action == SPI_GETSCREENSAVERRUNNING && proxy != nullptr) {
    return proxy->fakeScreenSaverRunning(static_cast<BOOL*>(value));
  }
  return SystemParametersInfoA(action, param, value, winIni);
}

// The module's GetProcAddress: wtsapi32's session calls and comctl32's set-up are answered or
// watched by the stand-in; every other name goes to the system.
FARPROC WINAPI redirectedGetProcAddress(HMODULE module, LPCSTR name) {
  auto* proxy = StandinProxy::current();
  if (proxy == nullptr) return GetProcAddress(module, name);
  return proxy->fakeGetProcAddress(module, name);
}

BOOL WINAPI redirectedInitCommonControlsEx(const void* classes) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeInitCommonControlsEx(classes) : FALSE;
}

// Not reached through the import table: fakeGetProcAddress hands out its address when the module
// asks for the function by name.
BOOL WINAPI redirectedRegisterSession(HWND window, DWORD flags) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeRegisterSession(window, flags) : FALSE;
}

BOOL WINAPI redirectedUnregisterSession(HWND window) {
  auto* proxy = StandinProxy::current();
  return proxy != nullptr ? proxy->fakeUnregisterSession(window) : FALSE;
}

template <typename Function>
FARPROC procOf(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto* proxy = StandinProxy::current()) {
    return proxy->windowMessage(window, msg, wParam, lParam);
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// A crash inside the module must fail the test that caused it, not open a debugger that waits.
LONG WINAPI crashFilter(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  HMODULE where = nullptr;
  char path[MAX_PATH] = "?";
  // Finds the module that contains the faulting address. The unchanged-refcount flag keeps the
  // lookup from adding a reference that nobody would release.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCSTR>(record->ExceptionAddress), &where);
  if (where != nullptr) GetModuleFileNameA(where, path, sizeof path);
  // An offset from the load address stays comparable between runs: a fault at 0x10001234 in a
  // module loaded at 0x10000000 prints +0x1234. If no module contains the address, where is null
  // and the offset is the address itself.
  const auto offset =
      reinterpret_cast<uintptr_t>(record->ExceptionAddress) - reinterpret_cast<uintptr_t>(where);
  std::fflush(stdout);
  std::fprintf(stderr, "standin: unhandled exception 0x%08lX at %s+0x%lX\n",
               static_cast<unsigned long>(record->ExceptionCode), baseName(path).c_str(),
               static_cast<unsigned long>(offset));
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 70);
  return EXCEPTION_EXECUTE_HANDLER;
}

void registerWindowClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = hostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = WINDOW_CLASS;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  if (RegisterClassA(&windowClass) == 0) {
    throw std::runtime_error(lastErrorText("cannot register the window class", WINDOW_CLASS));
  }
  registered = true;
}

// Turns slashes into backslashes before the path reaches the loader and makes it absolute. A
// result that does not fit falls back to the converted but possibly relative path.
std::string fullPath(const std::string& path) {
  std::string windowsPath = path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(windowsPath.c_str(), sizeof buffer, buffer, nullptr);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed. So a value of sizeof buffer or more means that buffer holds no usable path.
  if (length == 0 || length >= sizeof buffer) return windowsPath;
  return std::string(buffer, length);
}

// Present and Absent share the plain path, but placeSupport returns before asking for the path of
// Absent.
std::string supportPath(Support support) {
  switch (support) {
    case Support::WithoutFillQuilInfo:
      return StandinProxy::programFolder() + "support-variants\\no-fillquilinfo\\" + SUPPORT_DLL;
    case Support::WithoutFillQuilExports:
      return StandinProxy::programFolder() + "support-variants\\no-fillquilexports\\" + SUPPORT_DLL;
    case Support::Present:
    case Support::Absent:
      break;
  }
  return StandinProxy::programFolder() + SUPPORT_DLL;
}

}  // namespace

// Returns the name of the call as a reader of a test's output knows it, which is not always the
// enumerator's spelling. The switch has no default; a value outside the enumeration falls through
// to "?".
const char* eventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::FillQuilInfo:
      return "FillQuilInfo";
    case EventKind::FillQuilExports:
      return "FillQuilExports";
    case EventKind::GetVersion:
      return "getVersion";
    case EventKind::GetModuleFolder:
      return "getModuleFolder";
    case EventKind::ActivateModule:
      return "activateModule";
    case EventKind::SendToServer:
      return "sendToServer";
    case EventKind::ShowToClient:
      return "showToClient";
    case EventKind::MessageBox:
      return "MessageBoxA";
    case EventKind::SetTimer:
      return "SetTimer";
    case EventKind::KillTimer:
      return "KillTimer";
    case EventKind::GetProcAddress:
      return "GetProcAddress";
    case EventKind::InitCommonControlsEx:
      return "InitCommonControlsEx";
    case EventKind::RegisterSession:
      return "WTSRegisterSessionNotification";
    case EventKind::UnregisterSession:
      return "WTSUnRegisterSessionNotification";
  }
  return "?";
}

// Everything that can throw here comes before current_ is set, so a failed construction does not
// block the next attempt. The window has to exist before load(), which puts its handle into info_.
StandinProxy::StandinProxy() {
  if (current_ != nullptr) throw std::logic_error("only one StandinProxy may exist at a time");
  SetUnhandledExceptionFilter(crashFilter);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  registerWindowClass();
  window_ = CreateWindowExA(0, WINDOW_CLASS, "Quillmere proxy (stand-in)", WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) {
    throw std::runtime_error(lastErrorText("cannot create the main window:",
                                           "no X display (run under xvfb-run), or a "
                                           "Wine session started without one is still "
                                           "running (wineserver -w waits for it)"));
  }
  table_ = {};
  void* slots[20] = {};
  fillUnusedSlots(slots, std::make_integer_sequence<int, 20>{});
  static_assert(sizeof slots == sizeof table_);
  std::memcpy(&table_, slots, sizeof table_);
  table_.activateModule = activateModuleThunk;
  table_.getModuleFolder = getModuleFolderThunk;
  table_.sendToServer = sendToServerThunk;
  table_.showToClient = showToClientThunk;
  table_.getVersion = getVersionThunk;
  current_ = this;
  // Manual reset and initially unsignalled: the watchdog keeps polling until the destructor sets
  // the event, and the event then stays set.
  stopWatchdog_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  watchdog_ = CreateThread(nullptr, 0, watchdogThread, this, 0, nullptr);
}

StandinProxy::~StandinProxy() {
  SetEvent(stopWatchdog_);
  if (watchdog_ != nullptr) {
    WaitForSingleObject(watchdog_, INFINITE);
    CloseHandle(watchdog_);
  }
  CloseHandle(stopWatchdog_);
  unload();
  releaseSupport();
  DestroyWindow(window_);
  removeFolder();
  if (outerContext_ != nullptr) ReleaseActCtx(outerContext_);
  current_ = nullptr;
}

// The result keeps its trailing separator, so that callers can append a file name directly.
// Without any separator in the path it is empty, and names built on it are relative.
std::string StandinProxy::programFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Builds the bytes of a data.ini: three 32-bit numbers, the two texts without terminators, and one
// final byte. The second and third numbers are the lengths of the texts, here 27 and 44, so the
// whole is 12 + 27 + 44 + 1 = 84 bytes. Changing a text changes its length field with it.
std::string StandinProxy::defaultSettings() {
  const std::string desc = "<desc> [AFF <hour>h,<min>m]";
  const std::string whisper = "Been out for <hour> hours and <min> minutes.";
  // Writes the lowest byte first whatever the machine's order is: 220 becomes DC 00 00 00.
  auto little = [](uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  return little(220) + little(static_cast<uint32_t>(desc.size())) +
         little(static_cast<uint32_t>(whisper.size())) + desc + whisper + '\x01';
}

// Starts a fresh life of the module. The previous copy is unloaded first, since LoadLibraryA on a
// module that is still mapped would only add a reference and keep its globals. The events list is
// not cleared here, so marks taken before a reload still point at the same place; the lists of
// sleeps and system calls do start anew.
void StandinProxy::load(const LoadOptions& options) {
  unload();
  if (!options.sharedFolder.empty()) {
    removeFolder();
    folder_ = options.sharedFolder;
    ownFolder_ = false;
  } else if (!options.keepFolder || folder_.empty() || !ownFolder_) {
    removeFolder();
    makeFolder();
  }
  if (options.settings && ownFolder_) {
    std::ofstream file(folder_ + "data.ini", std::ios::binary | std::ios::trunc);
    file.write(options.settings->data(), static_cast<std::streamsize>(options.settings->size()));
    if (!file) throw std::runtime_error("cannot write data.ini in " + folder_);
  }
  version_ = options.version;
  notices_ = options.notices;
  info_ = {window_, UNUSED_INFO_FIELD, options.moduleId};
  if (outerContext_ != nullptr) ReleaseActCtx(outerContext_);
  outerContext_ = nullptr;
  // Remembers the activation context in force before the module is loaded; otherContextActive
  // compares against it later. GetCurrentActCtx adds a reference, which is released at the next
  // load or in the destructor.
  GetCurrentActCtx(&outerContext_);
  // The support DLL is mapped and attached before the module is loaded, so that a lookup by its
  // name finds it from the start.
  placeSupport(options.support);

  const std::string path =
      options.modulePath.empty() ? programFolder() + "Dozlet.dll" : fullPath(options.modulePath);
  module_ = LoadLibraryA(path.c_str());
  if (module_ == nullptr) throw std::runtime_error(lastErrorText("cannot load", path));
  sleeps_.clear();
  systemCalls_.clear();
  // module_ has to be set by now, because redirectImports compares against it to decide what goes
  // into patched_. The redirection also has to come before OnLoad, or that call would already see
  // the real clock and timers.
  redirectImports(module_, options.redirects);
  exports_ = findExports(module_);
  call("OnLoad", exports_.onLoad, {});
}

// A missing export becomes one anomaly here and a null entry in the result. The later calls skip
// null entries quietly, so that the same lack is not reported again with each call.
StandinProxy::Exports StandinProxy::findExports(HMODULE module) {
  auto find = [&](const char* name) {
    const void* function = reinterpret_cast<const void*>(GetProcAddress(module, name));
    if (function == nullptr) anomaly(std::string("the module does not export ") + name);
    return function;
  };
  Exports exports;
  exports.onLoad = find("OnLoad");
  exports.activate = find("Activate");
  exports.beckon = find("Beckon");
  exports.messagePump = find("MessagePump");
  exports.shutdown = find("Shutdown");
  return exports;
}

// Runs another copy of a module beside the first, with its own handle, exports and folder, while
// events, timers and the clock are shared. The recorded events tell the two apart by the instance
// handle the caller passes.
void StandinProxy::loadSecondCopy(const std::string& modulePath, const std::string& folder) {
  unloadSecondCopy();
  const std::string path = fullPath(modulePath);
  const HMODULE copy = LoadLibraryA(path.c_str());
  if (copy == nullptr) throw std::runtime_error(lastErrorText("cannot load", path));
  // Loading the same file again returns the existing handle with its count raised. FreeLibrary
  // takes back just that one reference, and the first copy stays loaded.
  if (copy == module_) {
    FreeLibrary(copy);
    throw std::runtime_error(path + " is the first copy itself");
  }
  second_ = copy;
  secondFolder_ = folder;
  // Each module has an import table of its own: the first's redirections do nothing for it.
  redirectImports(second_, {});
  secondExports_ = findExports(second_);
  call("OnLoad", secondExports_.onLoad, {});
}

void StandinProxy::unloadSecondCopy() {
  if (second_ == nullptr) return;
  // The members are cleared before FreeLibrary, so that anything the copy calls while it unloads
  // is no longer taken for the second copy.
  const HMODULE copy = second_;
  second_ = nullptr;
  secondExports_ = {};
  secondFolder_.clear();
  FreeLibrary(copy);
}

void StandinProxy::secondActivate(uint32_t flag) {
  call("Activate", secondExports_.activate, {flag});
}

void StandinProxy::secondBeckon() {
  call("Beckon", secondExports_.beckon, {});
}

void StandinProxy::secondShutdown() {
  call("Shutdown", secondExports_.shutdown, {});
}

uint8_t StandinProxy::secondPump(uint32_t msg, uintptr_t wParam, uint8_t handledIn) {
  return callPumpOf(secondExports_.messagePump, msg, wParam, 0, handledIn);
}

void StandinProxy::unload() {
  unloadSecondCopy();
  if (module_ == nullptr) return;
  char path[MAX_PATH];
  // The path has to be read while the module is still mapped; it is needed after FreeLibrary to
  // ask whether the module is really gone.
  const DWORD length = GetModuleFileNameA(module_, path, sizeof path);
  const HMODULE module = module_;
  // Cleared before FreeLibrary: windowMessage and serviceActivateModule test module_, so nothing
  // that arrives during unloading is passed into code that is going away.
  module_ = nullptr;
  exports_ = {};
  timers_.clear();
  patched_.clear();
  // A module unloaded without Shutdown leaves its registration behind; what it named is gone.
  sessionWindows_.clear();
  FreeLibrary(module);
  // A module that stays mapped would keep its globals into the next load.
  if (length > 0 && GetModuleHandleA(std::string(path, length).c_str()) != nullptr) {
    anomaly("the module is still loaded after FreeLibrary");
  }
}

void StandinProxy::placeSupport(Support support) {
  // The same variant stays mapped across loads and is only attached again. StandinAttach was found
  // to exist when the DLL was first loaded, so it is not tested a second time here.
  if (support_ != nullptr && supportKind_ == support) {
    auto attach = reinterpret_cast<StandinAttachProc>(
        reinterpret_cast<void*>(GetProcAddress(support_, "StandinAttach")));
    attach(&info_, &table_, supportNotifyThunk);
    return;
  }
  releaseSupport();
  supportKind_ = support;
  if (support == Support::Absent) return;
  const std::string path = supportPath(support);
  support_ = LoadLibraryA(path.c_str());
  if (support_ == nullptr) throw std::runtime_error(lastErrorText("cannot load", path));
  auto attach = reinterpret_cast<StandinAttachProc>(
      reinterpret_cast<void*>(GetProcAddress(support_, "StandinAttach")));
  if (attach == nullptr) throw std::runtime_error(path + " does not export StandinAttach");
  // The support DLL receives the addresses of info_ and table_, not of temporaries. Both are
  // members, and the destructor releases the DLL before they cease to exist.
  attach(&info_, &table_, supportNotifyThunk);
}

void StandinProxy::releaseSupport() {
  if (support_ != nullptr) FreeLibrary(support_);
  support_ = nullptr;
  supportKind_ = Support::Absent;
  // Whoever else took a reference: an absent support DLL has to be really absent.
  for (int i = 0; i < 16; ++i) {
    // GetModuleHandleA adds no reference of its own, so each round drops one that somebody else
    // holds. If 5 are left, the sixth round finds nothing and returns; after 16 rounds the attempt
    // is given up.
    const HMODULE left = GetModuleHandleA(SUPPORT_DLL);
    if (left == nullptr) return;
    FreeLibrary(left);
  }
  throw std::runtime_error("QuillmereModule.dll will not unload");
}

void StandinProxy::makeFolder() {
  static unsigned sequence = 0;
  char temp[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) throw std::runtime_error("no temporary folder");
  std::string parent(temp, length);
  if (parent.back() != '\\') parent += '\\';
  // Wine reuses process ids, and a run that crashed leaves its folder behind: take the next free
  // name rather than anything that exists.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::ostringstream name;
    name << parent << "dozlet-standin-" << GetCurrentProcessId() << "-" << ++sequence;
    if (CreateDirectoryA(name.str().c_str(), nullptr)) {
      folder_ = name.str() + "\\";
      return;
    }
    // Only a name already taken is worth another attempt. Any other error would come back for the
    // next name as well, so it is reported at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error(lastErrorText("cannot create", name.str()));
    }
  }
  throw std::runtime_error("no free folder name in " + parent);
}

void StandinProxy::removeFolder() {
  if (!ownFolder_) {
    folder_.clear();
    ownFolder_ = true;
    return;
  }
  if (folder_.empty()) return;
  // Lock files are included here, unlike in a listing without them, because RemoveDirectoryA
  // refuses a folder that is not empty.
  for (const std::string& file : folderFiles(true)) {
    const std::string path = folder_ + file;
    // DeleteFileA refuses a read-only file, so the attributes are reset first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
  RemoveDirectoryA(folder_.c_str());
  folder_.clear();
}

std::optional<std::string> StandinProxy::readSettings() const {
  return readFile("data.ini");
}

// No value means that the file could not be opened; an existing empty file gives an empty string.
// Binary mode keeps bytes such as carriage returns as they are on disk.
std::optional<std::string> StandinProxy::readFile(const std::string& name) const {
  std::ifstream file(folder_ + name, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> StandinProxy::folderFiles(bool withLocks) const {
  std::vector<std::string> files;
  if (folder_.empty()) return files;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    const std::string name = found.cFileName;
    // A name counts as a lock only if something stands before the ending: "data.ini.lock" does,
    // while a file called just ".lock" is listed like any other.
    const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
    if (name != "." && name != ".." && (withLocks || !lock)) files.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The order in which a file system lists names is not fixed, so sorting keeps comparisons in
  // tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

// Rewrites the time, timer, message box, desktop, sleep and lookup imports of one module. The time
// functions are listed under both C runtime names, since a module may import from either; an entry
// the module does not import simply changes no slot.
void StandinProxy::redirectImports(HMODULE module, const std::vector<Redirect>& extra) {
  const Redirect redirects[] = {
      {"msvcrt.dll", "_time64", reinterpret_cast<const void*>(&redirectedTime64)},
      {"msvcrt.dll", "_time32", reinterpret_cast<const void*>(&redirectedTime32)},
      {"msvcrt.dll", "time", reinterpret_cast<const void*>(&redirectedTime32)},
      {"api-ms-win-crt-time-l1-1-0.dll", "_time64",
       reinterpret_cast<const void*>(&redirectedTime64)},
      {"api-ms-win-crt-time-l1-1-0.dll", "_time32",
       reinterpret_cast<const void*>(&redirectedTime32)},
      {"user32.dll", "SetTimer", reinterpret_cast<const void*>(&redirectedSetTimer)},
      {"user32.dll", "KillTimer", reinterpret_cast<const void*>(&redirectedKillTimer)},
      {"user32.dll", "MessageBoxA", reinterpret_cast<const void*>(&redirectedMessageBoxA)},
      {"user32.dll", "OpenInputDesktop",
       reinterpret_cast<const void*>(&redirectedOpenInputDesktop)},
      {"user32.dll", "SwitchDesktop", reinterpret_cast<const void*>(&redirectedSwitchDesktop)},
      {"user32.dll", "CloseDesktop", reinterpret_cast<const void*>(&redirectedCloseDesktop)},
      {"user32.dll", "SystemParametersInfoA",
       reinterpret_cast<const void*>(&redirectedSystemParametersInfoA)},
      {"kernel32.dll", "Sleep", reinterpret_cast<const void*>(&redirectedSleep)},
      {"kernel32.dll", "GetProcAddress", reinterpret_cast<const void*>(&redirectedGetProcAddress)},
  };
  std::vector<Redirect> all(std::begin(redirects), std::end(redirects));
  // The extra entries are applied after the built-in ones, so for an import named in both the
  // extra replacement is the one that stays.
  all.insert(all.end(), extra.begin(), extra.end());
  for (const Redirect& redirect : all) {
    // patched_ lists only what was really rewritten in the first module; the second copy's imports
    // are redirected as well but not listed.
    if (patchImport(module, redirect.dll, redirect.name, redirect.replacement) > 0 &&
        module == module_) {
      patched_.push_back(std::string(redirect.dll) + "!" + redirect.name);
    }
  }
}

// Enters the module through callStdcall, which reports how many bytes the callee removed from the
// stack. A stdcall function removes its own arguments, 4 bytes each: Activate has one and must
// remove 4, Beckon has none and must remove 0. Any other count is noted as an anomaly.
void StandinProxy::call(const char* name, const void* function,
                        std::initializer_list<uint32_t> arguments) {
  if (function == nullptr) return;  // already reported at load
  // Calls nest when the module calls a service that enters it again. Only the outermost call sets
  // the name and the start time, so a nested one cannot give the watchdog a later start.
  if (callDepth_++ == 0) {
    callName_ = name;
    callStarted_ = GetTickCount();
  }
  const StdcallResult result = callStdcall(function, arguments);
  --callDepth_;
  // Runs after the depth has gone down, because the check does nothing while an outer call is
  // still in progress.
  checkDesktopsClosed(name);
  const auto expected = static_cast<uint32_t>(4 * arguments.size());
  if (result.popped != expected) {
    std::ostringstream what;
    what << name << " removed " << static_cast<int32_t>(result.popped)
         << " bytes of arguments from the stack instead of " << expected;
    anomaly(what.str());
  }
}

void StandinProxy::activate(uint32_t flag) {
  call("Activate", exports_.activate, {flag});
}

void StandinProxy::beckon() {
  call("Beckon", exports_.beckon, {});
}

void StandinProxy::shutdown() {
  // The checks below read what is left in sessionWindows_ once the module's Shutdown has returned,
  // so they must stay behind this call.
  call("Shutdown", exports_.shutdown, {});
  // The registration goes before its window, and both with the module's Shutdown.
  for (const HWND window : sessionWindows_) {
    anomaly(IsWindow(window) ? "Shutdown left a window registered for the session's notices"
                             : "Shutdown destroyed a window still registered for the session's "
                               "notices");
  }
  // Emptied after reporting, so that a second shutdown() or a later load does not blame the same
  // windows again.
  sessionWindows_.clear();
}

uint8_t StandinProxy::callPump(uint32_t msg, uintptr_t wParam, int32_t lParam, uint8_t handledIn) {
  return callPumpOf(exports_.messagePump, msg, wParam, lParam, handledIn);
}

uint8_t StandinProxy::callPumpOf(const void* function, uint32_t msg, uintptr_t wParam,
                                 int32_t lParam, uint8_t handledIn) {
  // With no such export the flag passes through unchanged, as if the module had not touched it.
  if (function == nullptr) return handledIn;
  // The flag sits between guard bytes: the module may write that one byte and no other.
  uint8_t cell[9];
  std::memset(cell, CANARY, sizeof cell);
  // Index 4 of the 9 bytes leaves four guard bytes on each side, enough to catch a module that
  // writes the flag as a 32-bit value.
  cell[4] = handledIn;
  if (callDepth_++ == 0) {
    callName_ = "MessagePump";
    callStarted_ = GetTickCount();
  }
  const StdcallResult result =
      callStdcall(function, {msg, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam), 0,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&cell[4]))});
  --callDepth_;
  std::ostringstream what;
  what << "MessagePump(0x" << std::hex << msg << std::dec << ")";
  checkDesktopsClosed(what.str());
  // Five arguments of 4 bytes each, so a correct stdcall function removes 20.
  if (result.popped != 20) {
    anomaly(what.str() + " removed " + std::to_string(static_cast<int32_t>(result.popped)) +
            " bytes of arguments from the stack instead of 20");
  }
  if (result.value != 0) {
    anomaly(what.str() + " returned " + std::to_string(static_cast<int32_t>(result.value)));
  }
  // One stray byte is enough for the report, and the loop stops there, so a single call gives at
  // most one such anomaly.
  for (size_t i = 0; i < sizeof cell; ++i) {
    if (i != 4 && cell[i] != CANARY) {
      anomaly(what.str() + " wrote next to the handled flag");
      break;
    }
  }
  // The module may set the flag but not take back what another has set: 1 going in and 0 coming
  // out is an anomaly, 0 staying 0 is not.
  if (handledIn != 0 && cell[4] == 0) anomaly(what.str() + " cleared the handled flag");
  return cell[4];
}

uint8_t StandinProxy::pump(uint32_t msg, uintptr_t wParam, uint8_t handledIn) {
  return callPump(msg, wParam, 0, handledIn);
}

// Passes a writable text, which the module may change in place, and returns what is there
// afterwards. A 5-character text gets 5 + 1 + 16 = 22 bytes. The replacement may be shorter but
// not longer: the original terminator and the 16 guard bytes behind it must be unchanged.
TextResult StandinProxy::textMessage(uint32_t msg, const std::string& text, uint8_t handledIn) {
  std::vector<char> buffer(text.size() + 1 + TEXT_GUARD, static_cast<char>(CANARY));
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  const uint8_t handled = callPump(msg, reinterpret_cast<uintptr_t>(buffer.data()), 0, handledIn);
  const bool guardIntact =
      buffer[text.size()] == '\0' &&
      std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(text.size()) + 1, buffer.end(),
                  [](char c) { return c == static_cast<char>(CANARY); });
  if (!guardIntact) {
    std::ostringstream what;
    what << "MessagePump(0x" << std::hex << msg << std::dec << ") wrote past the end of its text";
    anomaly(what.str());
  }
  // The string is read up to its first zero byte, so a text that the module shortened comes back
  // short.
  return {handled, std::string(buffer.data())};
}

// The result of SendMessageA cannot show whether the module handled the message, since the default
// procedure may return 0 as well. So windowMessage leaves the flag in tickHandled_ while inTick_
// is set.
uint8_t StandinProxy::sendToWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
  inTick_ = true;
  tickHandled_ = 0;
  SendMessageA(window_, msg, wParam, lParam);
  inTick_ = false;
  return tickHandled_;
}

uint8_t StandinProxy::key(uint8_t handledIn) {
  return pump(WM_KEYDOWN, 'A', handledIn);
}
// These helpers wrap pump and textMessage with fixed message numbers. Those that take a text
// return the text as the module left it.
uint8_t StandinProxy::connect() {
  return pump(0x423, 0);
}
uint8_t StandinProxy::disconnect() {
  return pump(0x424, 0);
}
uint8_t StandinProxy::activity(uint8_t handledIn) {
  return pump(0x42A, 0, handledIn);
}
uint8_t StandinProxy::newModuleId(uint32_t id) {
  return pump(0x48A, id);
}
TextResult StandinProxy::playerDesc(const std::string& desc, uint8_t handledIn) {
  return textMessage(0x42E, desc, handledIn);
}
TextResult StandinProxy::line(const std::string& text, uint8_t handledIn) {
  return textMessage(0x44F, text, handledIn);
}
TextResult StandinProxy::whisper(const std::string& name, uint8_t handledIn) {
  return textMessage(0x44A, name, handledIn);
}
TextResult StandinProxy::display(const std::string& name, uint8_t handledIn) {
  return textMessage(0x452, name, handledIn);
}

// Offers a message of the main window to the module first, the way a host would, and gives it to
// the system's default handling only if the module did not set the flag. Before a module is loaded
// and after it is unloaded the default handling gets everything.
LRESULT StandinProxy::windowMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (window == window_ && module_ != nullptr && exports_.messagePump != nullptr) {
    const uint8_t handled = callPump(msg, wParam, static_cast<int32_t>(lParam), 0);
    // Written after callPump returns, so messages nested inside the module's handling have already
    // stored their flags and the outer message's value is the one that remains.
    if (inTick_) tickHandled_ = handled;
    if (handled != 0) return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// Moves the virtual clock one second at a time without real waiting. In each second every timer of
// the main window that is still running gets one tick, then posted messages are dispatched. With
// one such timer left running, wait(3) adds 3 to ticks_.delivered.
void StandinProxy::wait(int64_t seconds) {
  for (int64_t i = 0; i < seconds; ++i) {
    ++clock_;
    // The ticks work on a copy, because the module may set or kill timers from inside a tick and
    // would otherwise change the map while it is being walked. A timer set during a tick gets its
    // first tick in the next second.
    std::vector<Timer> due;
    for (const auto& [key, timer] : timers_) {
      if (timer.window == window_) due.push_back(timer);
    }
    for (const Timer& timer : due) {
      // An earlier tick of this second may have stopped it.
      if (timers_.count({timer.window, timer.id}) == 0) continue;
      ++ticks_.delivered;
      // A timer with a procedure is called directly with the four arguments of a TIMERPROC, and
      // counts as delivered but not as handled. Without one, WM_TIMER goes through the window, and
      // the module's flag decides whether it was handled.
      if (timer.proc != nullptr) {
        call("a timer procedure", reinterpret_cast<const void*>(timer.proc),
             {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(timer.window)), WM_TIMER,
              static_cast<uint32_t>(timer.id), GetTickCount()});
      } else if (sendToWindow(WM_TIMER, timer.id, 0) != 0) {
        ++ticks_.handled;
      }
    }
    processPendingMessages();
  }
}

void StandinProxy::processPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

std::vector<Timer> StandinProxy::runningTimers() const {
  std::vector<Timer> running;
  for (const auto& [key, timer] : timers_) running.push_back(timer);
  return running;
}

// Looks only at timers of the main window; one set without a window or for another window is not
// found here, though runningTimers lists it.
bool StandinProxy::timerRunning(uintptr_t id) const {
  return timers_.count({window_, id}) != 0;
}

// A mark is the number of events there were when it was taken. With mark 3 and 5 events, those at
// index 3 and 4 are returned; a mark at or beyond the end gives an empty list.
std::vector<Event> StandinProxy::since(size_t mark) const {
  if (mark >= events_.size()) return {};
  return std::vector<Event>(events_.begin() + static_cast<std::ptrdiff_t>(mark), events_.end());
}

std::vector<Event> StandinProxy::since(size_t mark, EventKind kind) const {
  std::vector<Event> found;
  for (size_t i = mark; i < events_.size(); ++i) {
    if (events_[i].kind == kind) found.push_back(events_[i]);
  }
  return found;
}

std::vector<std::string> StandinProxy::serverLines(size_t mark) const {
  std::vector<std::string> lines;
  for (const Event& event : since(mark, EventKind::SendToServer)) lines.push_back(event.text);
  return lines;
}

std::vector<std::string> StandinProxy::clientTexts(size_t mark) const {
  std::vector<std::string> texts;
  for (const Event& event : since(mark, EventKind::ShowToClient)) texts.push_back(event.text);
  return texts;
}

void StandinProxy::record(Event event) {
  // Stamped with the virtual clock, so tests can compare event times exactly. System calls are
  // stamped alike but kept in their own list, which leaves the positions in events_ unaffected by
  // them.
  event.time = clock_;
  events_.push_back(std::move(event));
}

void StandinProxy::recordSystemCall(Event event) {
  event.time = clock_;
  systemCalls_.push_back(std::move(event));
}

// Breaches are collected here rather than thrown, since many are found while the module's own
// frames are still on the stack.
void StandinProxy::anomaly(std::string what) {
  anomalies_.push_back(std::move(what));
}

void StandinProxy::noteSupportCall(const char* exportName) {
  const bool info = std::strcmp(exportName, "FillQuilInfo") == 0;
  // Only "FillQuilInfo" is compared; any other export name is recorded as FillQuilExports.
  record({.kind = info ? EventKind::FillQuilInfo : EventKind::FillQuilExports});
}

void StandinProxy::serviceActivateModule(HINSTANCE instance, uint32_t on) {
  // Both tests need the null check, or a null instance would match a copy that is not loaded.
  const bool own = module_ != nullptr && instance == module_;
  const bool second = second_ != nullptr && instance == second_;
  record(
      {.kind = EventKind::ActivateModule, .value = on, .ownInstance = own, .secondCopy = second});
  // This enters the module again from within its own service call, which is why call() counts its
  // depth. Any nonzero value is passed on as 1.
  if (second) secondActivate(on != 0 ? 1 : 0);
  // The proxy switches on the module it knows by that instance, and no other.
  if (own) activate(on != 0 ? 1 : 0);
}

void StandinProxy::serviceGetModuleFolder(HINSTANCE instance, char* buffer) {
  const bool own = module_ != nullptr && instance == module_;
  const bool second = second_ != nullptr && instance == second_;
  record({.kind = EventKind::GetModuleFolder, .ownInstance = own, .secondCopy = second});
  if (buffer == nullptr) {
    anomaly("getModuleFolder was given no buffer");
    return;
  }
  // The second copy is told its own folder; any other instance, even an unknown one, gets the
  // first folder, and ownInstance in the record shows which it was.
  const std::string& folder = second ? secondFolder_ : folder_;
  // One byte is held back for the terminator, so a folder name that is too long is cut and still
  // ends properly within MODULE_FOLDER_SIZE bytes.
  const size_t length = std::min(folder.size(), MODULE_FOLDER_SIZE - 1);
  std::memcpy(buffer, folder.data(), length);
  buffer[length] = '\0';
}

void StandinProxy::serviceSendToServer(uint32_t id, const char* bytes, uint32_t count,
                                       uint32_t last) {
  Event event{.kind = EventKind::SendToServer, .moduleId = id, .count = count, .last = last};
  if (bytes == nullptr && count != 0) {
    anomaly("sendToServer was given no bytes but a count of " + std::to_string(count));
  } else if (bytes != nullptr) {
    // Takes exactly count bytes and does not stop at a zero byte, so the event shows a terminator
    // or other zero that the module included in its count.
    event.text.assign(bytes, count);
  }
  record(std::move(event));
}

void StandinProxy::serviceShowToClient(const char* text) {
  if (text == nullptr) anomaly("showToClient was given no text");
  record({.kind = EventKind::ShowToClient, .text = text != nullptr ? text : ""});
}

uint32_t StandinProxy::serviceGetVersion() {
  record({.kind = EventKind::GetVersion, .value = version_});
  return version_;
}

int StandinProxy::fakeMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  // As if the user had pressed the button at once.
  int answer = IDOK;
  // Prepared answers are used up in order, one per box; once the queue is empty the answer is
  // IDOK.
  if (!boxAnswers_.empty()) {
    answer = boxAnswers_.front();
    boxAnswers_.pop_front();
  }
  record({.kind = EventKind::MessageBox,
          .text = text != nullptr ? text : "",
          .caption = caption != nullptr ? caption : "",
          .value = static_cast<uint32_t>(answer),
          .window = owner,
          .style = style});
  return answer;
}

void StandinProxy::fakeSleep(DWORD milliseconds) {
  // Only noted: the call returns at once, and the virtual clock does not move.
  sleeps_.push_back(milliseconds);
}

UINT_PTR StandinProxy::fakeSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC proc) {
  // Without a window the system chooses the identifier, as SetTimer does.
  const UINT_PTR effective = window == nullptr ? ++nextThreadTimer_ : id;
  // Looked up before the assignment below, so that wasRunning tells a new timer from a replaced
  // one. Setting the same window and identifier again overwrites the period and procedure and
  // leaves a single entry.
  const bool running = timers_.count({window, effective}) != 0;
  record({.kind = EventKind::SetTimer,
          .window = window,
          .timerId = effective,
          .period = period,
          .hasProc = proc != nullptr,
          .wasRunning = running});
  timers_[{window, effective}] = {window, effective, period, proc};
  return window == nullptr ? effective : (id != 0 ? id : 1);
}

BOOL StandinProxy::fakeKillTimer(HWND window, UINT_PTR id) {
  // The number of erased entries is the answer: killing a timer that does not run is recorded with
  // wasRunning false and returns FALSE.
  const bool running = timers_.erase({window, id}) != 0;
  record({.kind = EventKind::KillTimer, .window = window, .timerId = id, .wasRunning = running});
  return running ? TRUE : FALSE;
}

// Tells whether the caller has activated a context other than the one in force at load. A null
// context, which is the process default, does not count as another.
bool StandinProxy::otherContextActive() const {
  HANDLE active = nullptr;
  if (!GetCurrentActCtx(&active)) return false;
  const bool other = active != nullptr && active != outerContext_;
  // GetCurrentActCtx added a reference to the handle, which has to be given back; only the
  // comparison result outlives it.
  if (active != nullptr) ReleaseActCtx(active);
  return other;
}

FARPROC StandinProxy::fakeGetProcAddress(HMODULE module, const char* name) {
  // An ordinal is no name: passed on as it is.
  if (reinterpret_cast<uintptr_t>(name) <= 0xFFFF) return GetProcAddress(module, name);
  recordSystemCall({.kind = EventKind::GetProcAddress,
                    .text = name,
                    .commonControlsLoaded = GetModuleHandleA("comctl32.dll") != nullptr,
                    .contextActive = otherContextActive()});
  const std::string asked = name;
  if (asked == "InitCommonControlsEx") {
    initCommonControls_ = GetProcAddress(module, name);
    return initCommonControls_ != nullptr ? procOf(&redirectedInitCommonControlsEx) : nullptr;
  }
  const bool session =
      asked == "WTSRegisterSessionNotification" || asked == "WTSUnRegisterSessionNotification";
  if (!session) return GetProcAddress(module, name);
  if (notices_ == SessionNotices::Missing) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return asked == "WTSRegisterSessionNotification" ? procOf(&redirectedRegisterSession)
                                                   : procOf(&redirectedUnregisterSession);
}

BOOL StandinProxy::fakeInitCommonControlsEx(const void* classes) {
  uint32_t asked = 0;
  // The structure starts with its size, and the set of requested classes is the second 32-bit
  // field, hence the offset of 4.
  if (classes != nullptr) std::memcpy(&asked, static_cast<const uint8_t*>(classes) + 4, 4);
  recordSystemCall({.kind = EventKind::InitCommonControlsEx,
                    .value = asked,
                    .commonControlsLoaded = GetModuleHandleA("comctl32.dll") != nullptr,
                    .contextActive = otherContextActive()});
  using Init = BOOL(WINAPI*)(const void*);
  return reinterpret_cast<Init>(reinterpret_cast<void*>(initCommonControls_))(classes);
}

BOOL StandinProxy::fakeRegisterSession(HWND window, DWORD flags) {
  recordSystemCall({.kind = EventKind::RegisterSession, .value = flags, .window = window});
  if (!IsWindow(window)) {
    anomaly("WTSRegisterSessionNotification for something that is no window");
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Tested after the window itself, so a bad window is reported as an anomaly even when the
  // registration would be refused anyway.
  if (notices_ == SessionNotices::Refused) {
    SetLastError(RPC_S_INVALID_BINDING);
    return FALSE;
  }
  // A second registration succeeds but is kept only once, so a single unregistration clears it.
  if (std::find(sessionWindows_.begin(), sessionWindows_.end(), window) != sessionWindows_.end()) {
    anomaly("WTSRegisterSessionNotification twice for one window");
  } else {
    sessionWindows_.push_back(window);
  }
  return TRUE;
}

BOOL StandinProxy::fakeUnregisterSession(HWND window) {
  recordSystemCall({.kind = EventKind::UnregisterSession, .window = window});
  const auto registered = std::find(sessionWindows_.begin(), sessionWindows_.end(), window);
  if (registered == sessionWindows_.end()) {
    anomaly("WTSUnRegisterSessionNotification for a window that is not registered");
    return FALSE;
  }
  // The order is wrong but the entry is still removed, so the same window is not reported again by
  // shutdown().
  if (!IsWindow(window)) anomaly("WTSUnRegisterSessionNotification after its window was destroyed");
  sessionWindows_.erase(registered);
  return TRUE;
}

void StandinProxy::setScreen(Screen screen) {
  const Screen before = screen_;
  // Changed before any notice goes out, so a module that asks about the screen while handling the
  // notice sees the new state.
  screen_ = screen;
  if (before == screen) return;
  // Leaving a state comes before entering the next: from Locked to Disconnected the windows get
  // the unlock notice and then the console disconnect. Changes among the other states, such as
  // Open to Saver, send nothing.
  std::vector<WPARAM> changes;
  if (before == Screen::Locked) changes.push_back(WTS_SESSION_UNLOCK);
  if (before == Screen::Disconnected) changes.push_back(WTS_CONSOLE_CONNECT);
  if (screen == Screen::Locked) changes.push_back(WTS_SESSION_LOCK);
  if (screen == Screen::Disconnected) changes.push_back(WTS_CONSOLE_DISCONNECT);
  if (changes.empty() || sessionWindows_.empty()) return;
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  for (const WPARAM change : changes) {
    for (const HWND window : sessionWindows_) {
      PostMessageA(window, WM_WTSSESSION_CHANGE, change, static_cast<LPARAM>(session));
    }
  }
  // The notices were only posted; dispatching them here means that the module has seen them when
  // setScreen returns.
  processPendingMessages();
}

HDESK StandinProxy::fakeOpenInputDesktop() {
  // Set even when the request is then refused: it tells that the module looked at the screen, not
  // what it found.
  screenAsked_ = true;
  // The secure desktop of the logon screen, of a UAC prompt or of another session is not the
  // player's to open.
  if (screen_ == Screen::Locked || screen_ == Screen::Secure || screen_ == Screen::Disconnected) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const auto desktop = reinterpret_cast<HDESK>(nextDesktop_);
  // Handle values are not used again, so one that was closed stays recognisably invalid.
  nextDesktop_ += 4;
  openDesktops_.push_back(desktop);
  return desktop;
}

BOOL StandinProxy::fakeSwitchDesktop(HDESK desktop) {
  if (std::find(openDesktops_.begin(), openDesktops_.end(), desktop) == openDesktops_.end()) {
    anomaly("SwitchDesktop with a handle that OpenInputDesktop did not give or that is closed");
    return FALSE;
  }
  // The state is read at this moment, so a handle opened while the screen was open can still be
  // refused after it has been locked.
  return screen_ == Screen::Open || screen_ == Screen::Saver ? TRUE : FALSE;
}

BOOL StandinProxy::fakeCloseDesktop(HDESK desktop) {
  const auto open = std::find(openDesktops_.begin(), openDesktops_.end(), desktop);
  if (open == openDesktops_.end()) {
    anomaly("CloseDesktop with a handle that OpenInputDesktop did not give or that is closed");
    return FALSE;
  }
  openDesktops_.erase(open);
  return TRUE;
}

BOOL StandinProxy::fakeScreenSaverRunning(BOOL* running) {
  screenAsked_ = true;
  if (running == nullptr) return FALSE;
  *running = screen_ == Screen::Saver ? TRUE : FALSE;
  return TRUE;
}

// A desktop handle lives for one look at the screen; one still open when the module returns is
// a leak.
void StandinProxy::checkDesktopsClosed(const std::string& call) {
  // Within a nested call the outer one may rightly still hold a handle, so only the return of the
  // outermost call is checked.
  if (callDepth_ != 0 || openDesktops_.empty()) return;
  anomaly(call + " left " + std::to_string(openDesktops_.size()) + " desktop handle(s) open");
  // Forgotten once reported, so the next call is not blamed for them; a later CloseDesktop on one
  // of them counts as an unknown handle.
  openDesktops_.clear();
}

DWORD WINAPI StandinProxy::watchdogThread(void* self) {
  static_cast<StandinProxy*>(self)->watchdog();
  return 0;
}

void StandinProxy::watchdog() {
  // Wakes every 200 ms, so a hang is noticed up to that much after the limit. The loop ends as
  // soon as the destructor sets the event.
  while (WaitForSingleObject(stopWatchdog_, 200) == WAIT_TIMEOUT) {
    const unsigned limit = hangLimit_;
    // A limit of 0 turns the check off, and at depth 0 no call into the module is in progress.
    if (limit == 0 || callDepth_ == 0) continue;
    // The unsigned subtraction stays right when the tick counter wraps: started at 0xFFFFFF00 and
    // now at 0x00000100, the difference is 0x200, or 512 ms.
    if (GetTickCount() - callStarted_ < limit * 1000u) continue;
    std::fflush(stdout);
    std::fprintf(stderr, "standin: %s has not returned after %u s; is it waiting for a person?\n",
                 callName_.load() != nullptr ? callName_.load() : "the module", limit);
    std::fflush(stderr);
    // The hanging thread cannot be made to return from here, so the whole process ends with its
    // own exit code.
    TerminateProcess(GetCurrentProcess(), 72);
  }
}

}  // namespace standin
