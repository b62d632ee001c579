#!/bin/sh
# Run by the real-input test from inside Wine: sends X input with xdotool (XTEST on $DISPLAY),
# then leaves xdotool's exit status in DONE, which the test waits for. Wine hands a Unix program
# no process handle to wait on, so the file is the signal.
# Usage: xinput.sh DONE XDOTOOL-ARGUMENTS...
done_file="$1"
shift
if command -v xdotool >/dev/null 2>&1; then
  xdotool "$@" >/dev/null 2>&1
  status=$?
else
  status=127
fi
echo "$status" >"$done_file.part" && mv "$done_file.part" "$done_file"
