#!/usr/bin/env bash
# Renders the settings dialog (default settings and a small blacklist), its context menu (from a
# right click and from the keyboard) and the name dialog into docs/settings.png,
# docs/context-menu.png, docs/keyboard-menu.png and docs/name-dialog.png.
#
# Xvfb has no window manager, so the poses run inside a Wine virtual desktop, where Wine draws the
# frames and captions itself. tools/screenshots/pose.cpp holds each pose and writes its picture;
# ImageMagick turns it into a PNG. `tools/bootstrap.sh screenshots` installs what this needs.
#
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build/win32, as `make win32` leaves it)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/win32}" && pwd)"
# A prefix of its own, so that the virtual desktop never meets a test run's windows.
export WINEPREFIX="${SCREENSHOTS_WINEPREFIX:-$root/build/wineprefix-screenshots}"

for tool in convert i686-w64-mingw32-g++-win32 wine winepath wineserver; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done
for file in Dozlet.dll QuillmereModule.dll tools/standin/libstandin.a; do
  [ -e "$build/$file" ] || { echo "screenshots: $build/$file is missing; run make win32" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

# Beside Dozlet.dll and the support DLL, where the stand-in looks for them.
i686-w64-mingw32-g++-win32 -std=c++20 -Os -Wall -Wextra -Wshadow -Wpedantic -Werror \
  -DWIN32_LEAN_AND_MEAN -DNOMINMAX -I"$root/tools/standin" -I"$root/tests/e2e" -I"$root/src" \
  "$root/tools/screenshots/pose.cpp" "$build/tools/standin/libstandin.a" \
  -static -luser32 -lgdi32 -o "$build/pose.exe"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/tools/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once
# Wine's own MS Sans Serif and Marlett (Debian package fonts-wine), which this Wine does not find by
# itself: without them the dialogs come out in a wider font that cuts their labels short, and the
# close box as a letter.
if [ -d /usr/share/wine/fonts ]; then
  cp -u /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
else
  echo "screenshots: Wine's fonts (package fonts-wine) are missing; the labels will not fit" >&2
fi
pose_exe="$(winepath -w "$build/pose.exe" 2>/dev/null)"
mkdir -p "$root/docs"

for pose in settings context-menu keyboard-menu name-dialog; do
  if ! (cd "$work" && "$root/tools/wine-run.sh" explorer /desktop=dozlet-shots,800x600 \
          "$pose_exe" "$pose") >"$work/$pose.log" 2>&1 || [ ! -s "$work/$pose.bmp" ]; then
    echo "screenshots: no picture of $pose" >&2
    cat "$work/$pose.log" >&2
    exit 1
  fi
  wineserver -w  # the desktop goes with its last program, and the next pose starts afresh
  convert "$work/$pose.bmp" -strip "$root/docs/$pose.png"
  echo "screenshots: docs/$pose.png ($(identify -format '%wx%h' "$root/docs/$pose.png"))"
done
