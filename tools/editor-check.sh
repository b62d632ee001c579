#!/usr/bin/env bash
# `make editor-check`: clangd reads one file of each folder of src/ (and of each room below one) with the root's
# compile_commands.json, as an editor would, and any diagnostic it reports fails the check.
# clangd 14's --check also tries each of its code actions at every token and counts those that do
# not apply ("tweak: ... FAIL") among its errors; they say nothing of the file and are not counted.
# Usage: tools/editor-check.sh   (after a make of the builds, which writes compile_commands.json)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1
if [ ! -f compile_commands.json ]; then
  echo "editor-check: no compile_commands.json: run make test (or make native win32) first" >&2
  exit 1
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
for folder in src/*/ src/*/*/; do
  # A glob pathspec, so that a folder's own files are taken, not those of a room below it.
  file=$(git ls-files ":(glob)$folder*.cpp" | head -n 1)
  [ -n "$file" ] || file=$(git ls-files ":(glob)$folder*.h" | head -n 1)
  [ -n "$file" ] || continue
  clangd --check="$file" >"$log" 2>&1
  diagnostics=$(grep -cE '^E\[[0-9:.]+\] \[' "$log")
  printf '%-36s %s diagnostics\n' "$file" "$diagnostics"
  if [ "$diagnostics" -ne 0 ] || ! grep -q 'All checks completed' "$log"; then
    grep -E '^E\[[0-9:.]+\] \[' "$log"
    status=1
  fi
done
exit $status
