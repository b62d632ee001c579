#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the build's own prefix, with crashes turned
# into failures instead of a debugger waiting for a person.
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winedbg.exe=;mscoree=;mshtml=}"
export WINEARCH=win32
# Tests run in parallel: the first to need a prefix sets it up, the others wait for it.
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.setup-lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Every program runs inside one virtual desktop. Without a window manager, Wine would otherwise
# wait about a second for each top-level window it shows or hides; inside the desktop it draws
# the frames itself, which is also what the pictures show. WINE_DESKTOP=off is for a prefix whose
# programs show no window: without a desktop of its own it puts nothing at all on the X display,
# so it never covers the desktop where another prefix's windows take real clicks and keys.
desktop="${WINE_DESKTOP:-on}"
if [ ! -f "$WINEPREFIX/.dozlet-desktop-$desktop" ]; then
  if [ "$desktop" = on ]; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1
  fi
  wineserver -w
  rm -f "$WINEPREFIX"/.dozlet-desktop*
  touch "$WINEPREFIX/.dozlet-desktop-$desktop"
fi
flock -u 9
exec 9>&-
# Without the wait below this process becomes the program itself, so that its id is the program's.
[ -n "${WINE_SETTLE:-}" ] || exec wine "$@"
wine "$@"
status=$?
# The desktop outlives the program by a few seconds; when asked, wait for it, so that nothing is
# left talking to a display that is about to go.
if [ -n "${WINE_SETTLE:-}" ]; then wineserver -w; fi
exit $status
