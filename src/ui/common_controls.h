// The module's windows are made under an activation context of its own, built from the manifest
// in its resources, so that they get version 6 of the common controls whatever the proxy's
// process uses. The context is made once at load and released at unload; each window the module
// creates, dialog or message box, is created while it is active.
#pragma once

#include <windows.h>

// Owns one activation context; none when it could not be made.
class ActivationContext {
 public:
  ActivationContext() = default;
  explicit ActivationContext(HANDLE handle) : handle_(handle) {}
  ~ActivationContext() { release(); }
  ActivationContext(const ActivationContext&) = delete;
  ActivationContext& operator=(const ActivationContext&) = delete;
  ActivationContext(ActivationContext&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  ActivationContext& operator=(ActivationContext&& other) noexcept;

  bool made() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void release();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Active on this thread from construction to destruction, when there is a context to activate;
// without one, windows are made as before, with user32's own controls.
class CommonControlsScope {
 public:
  CommonControlsScope();
  ~CommonControlsScope();
  CommonControlsScope(const CommonControlsScope&) = delete;
  CommonControlsScope& operator=(const CommonControlsScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// At load, from the manifest of `instance`, with comctl32 loaded and its classes set up under the
// context; a second load keeps the context it has. Never from DllMain, where no library may be
// loaded.
void makeCommonControlsContext(HINSTANCE instance);
// At unload: no window of the module's is made after it, and comctl32 is let go.
void releaseCommonControlsContext();

// MessageBoxA, made under the module's context.
int messageBox(HWND owner, const char* text, const char* caption, UINT style);
