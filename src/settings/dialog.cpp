/*
 * Destroys the settings window and nulls its handle, so repeated calls do nothing.
 */
#include "settings/dialog.h"

HWND settingsDialog = nullptr;

void beckon() {}

void destroySettingsDialog() {
  if (settingsDialog == nullptr) return;
  DestroyWindow(settingsDialog);
  settingsDialog = nullptr;
}
