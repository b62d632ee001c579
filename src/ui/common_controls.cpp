#include "ui/common_controls.h"

#include <utility>

#include "resources/resource.h"

namespace {

ActivationContext commonControls;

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
  commonControls = ActivationContext(CreateActCtxA(&request));
}

void releaseCommonControlsContext() {
  commonControls.release();
}

int messageBox(HWND owner, const char* text, const char* caption, UINT style) {
  const CommonControlsScope scope;
  return MessageBoxA(owner, text, caption, style);
}
