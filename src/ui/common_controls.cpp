#include "ui/common_controls.h"

#include <commctrl.h>

#include <utility>

#include "common/resident.h"
#include "resources/resource.h"

namespace {

Resident<ActivationContext> residentContext;
ActivationContext& commonControls = residentContext.get();
// Version 6 of comctl32, loaded under the context and kept until unload: its classes are the ones
// the context's windows are made of.
HMODULE commonControlsLibrary = nullptr;

using InitCommonControlsExProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// Windows XP does not load version 6 by itself when a window of the context is made: its classes
// exist only once comctl32 is loaded with the context active and has registered them. The library
// is loaded by name at run time, since a static import would bind to version 5, outside the
// context. The buttons, edits, statics and list boxes of the dialogs and boxes are the standard
// classes.
HMODULE loadCommonControls(const ActivationContext& context) {
  ULONG_PTR cookie = 0;
  if (!ActivateActCtx(context.get(), &cookie)) return nullptr;
  HMODULE library = LoadLibraryA("comctl32.dll");
  bool initialised = false;
  if (library != nullptr) {
    const auto initialise = reinterpret_cast<InitCommonControlsExProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_STANDARD_CLASSES};
    initialised = initialise != nullptr && initialise(&classes) != FALSE;
  }
  DeactivateActCtx(0, cookie);
  if (!initialised && library != nullptr) {
    FreeLibrary(library);
    library = nullptr;
  }
  return library;
}

}  // namespace

ActivationContext& ActivationContext::operator=(ActivationContext&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

void ActivationContext::release() {
  if (made()) ReleaseActCtx(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

CommonControlsScope::CommonControlsScope() {
  if (commonControls.made()) active_ = ActivateActCtx(commonControls.get(), &cookie_) != FALSE;
}

CommonControlsScope::~CommonControlsScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

void makeCommonControlsContext(HINSTANCE instance) {
  if (commonControls.made()) return;
  // The module's own path as the source too: Windows looks for the resource in that file.
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
  ACTCTXA request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = length > 0 && length < sizeof path ? path : nullptr;
  request.lpResourceName = MAKEINTRESOURCEA(IDR_COMMON_CONTROLS_MANIFEST);
  request.hModule = instance;
  ActivationContext context(CreateActCtxA(&request));
  if (!context.made()) return;
  // Without the classes of version 6 a window of the context could not be made at all: then the
  // windows are made without it, with user32's own controls.
  commonControlsLibrary = loadCommonControls(context);
  if (commonControlsLibrary != nullptr) commonControls = std::move(context);
}

void releaseCommonControlsContext() {
  commonControls.release();
  if (commonControlsLibrary != nullptr) FreeLibrary(commonControlsLibrary);
  commonControlsLibrary = nullptr;
}

int messageBox(HWND owner, const char* text, const char* caption, UINT style) {
  const CommonControlsScope scope;
  return MessageBoxA(owner, text, caption, style);
}
