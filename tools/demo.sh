#!/usr/bin/env bash
# `make demo`: plays each session in the stand-in proxy with the built module, the session's own
# opening comment first and its transcript after it, and ends with how many sessions were played
# and how many of their expectations held. Exit status 0 only when every one held.
# Usage: tools/demo.sh BUILD_DIR SESSION...   (under an X display)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
sessions=0 expectations=0 held=0 status=0
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

for session in "$@"; do
  sessions=$((sessions + 1))
  printf '=== %s\n' "$session"
  # The comment lines before the first step or blank line.
  sed -n '/^#/!q; s/^# \{0,1\}//p' "$session"
  echo
  WINE_SETTLE=1 "$root/tools/wine-run.sh" "$build/standin-host.exe" --module "$build/Dozlet.dll" \
    "$session" 2>"$report"
  rc=$?
  [ "$rc" -eq 0 ] || status=1
  # The host's own count of the expectations; anything else it said goes to the screen as it is.
  counted=$(sed -n 's/^standin-host: \([0-9]*\) of \([0-9]*\) expectations held.*/\1 \2/p' "$report")
  grep -v ' expectations held in ' "$report" >&2
  if [ -z "$counted" ]; then
    printf '!!! %s did not finish (exit status %d)\n' "$session" "$rc"
    status=1
    continue
  fi
  read -r sessionHeld sessionExpectations <<<"$counted"
  held=$((held + sessionHeld)) expectations=$((expectations + sessionExpectations))
  printf '=== %s: %d of %d expectations held\n\n' "$session" "$sessionHeld" "$sessionExpectations"
done

printf 'DEMO: %d sessions played, %d of %d expectations held%s\n' "$sessions" "$held" \
  "$expectations" "$([ "$status" -eq 0 ] && echo '.' || echo ' - see the !! lines above.')"
exit $status
