#!/bin/sh
# Run by the real-input test from inside Wine: sends X input with xdotool (XTEST on $DISPLAY),
# then leaves xdotool's exit status in DONE, followed by what it printed, and the test waits for
# that file. Wine hands a Unix program no process handle to wait on, so the file is the signal.
# Usage: xinput.sh DONE XDOTOOL-ARGUMENTS...
done_file="$1"
shift
if command -v xdotool >/dev/null 2>&1; then
  output="$(xdotool "$@" 2>/dev/null)"
  status=$?
else
  status=127
fi
printf '%s\n%s\n' "$status" "${output:-}" >"$done_file.part" && mv "$done_file.part" "$done_file"
