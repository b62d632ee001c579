#!/usr/bin/env bash
# Runs the test presets one after the other with every processor busy, shows only what failed,
# and ends with one line: the tests passed and failed across all of them. Exit status 0 only when
# every suite ran, none of its tests failed and at least one test ran in one of them.
# Usage: tools/test-suites.sh PRESET...   (from the repository root; more ctest options, such as
# -L unit or -R NAME, in CTEST_ARGS)
set -uo pipefail
jobs="${JOBS:-$(nproc)}"
passed=0 failed=0 skipped=0 status=0 parts=()
started=$SECONDS

# A number from the root element of CTest's JUnit file.
attribute() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$2" | head -n 1; }

# Wine's server for a prefix keeps the standard error of the program that started it, and lives
# until the last program of the prefix has ended. Started by a test, it held that test's output
# open, and CTest counted the test as running until the whole suite was done with the prefix. So
# each prefix that programs of the win32 suite share (SHARED_PREFIXES, "PREFIX:on|off" for its
# desktop) gets a keeper for the suite's length: a program with no output that starts the server,
# and a first program run to its end, so that the server is up before any test starts. The
# keepers are ended by their process ids once the suite is over, and the server follows.
keepers=()
start_keepers() {
  local entry
  for entry in ${SHARED_PREFIXES:-}; do
    (export WINEPREFIX="${entry%:*}" WINE_DESKTOP="${entry##*:}"; unset WINE_SETTLE
      exec tools/wine-run.sh ping -n 7200 127.0.0.1 </dev/null >/dev/null 2>&1) &
    keepers+=($!)
    WINEPREFIX="${entry%:*}" WINE_DESKTOP="${entry##*:}" tools/wine-run.sh cmd /c exit \
      </dev/null >/dev/null 2>&1
  done
}
stop_keepers() {
  local keeper
  for keeper in "${keepers[@]}"; do kill "$keeper" 2>/dev/null; done
  for keeper in "${keepers[@]}"; do wait "$keeper" 2>/dev/null; done
  keepers=()
}
trap stop_keepers EXIT

for preset in "$@"; do
  testing="$PWD/build/$preset/Testing"
  mkdir -p "$testing"
  junit="$testing/suite.xml" log="$testing/suite.log"
  rm -f "$junit"
  suiteStarted=$SECONDS
  [ "$preset" != win32 ] || start_keepers
  # shellcheck disable=SC2086  # CTEST_ARGS is a list of options
  ctest --preset "$preset" --parallel "$jobs" --output-junit "$junit" ${CTEST_ARGS:-} >"$log" 2>&1
  rc=$?
  stop_keepers
  if [ ! -s "$junit" ]; then
    # CTest itself failed (no such preset, no build): its own words say why.
    cat "$log"
    printf '%-9s did not run (ctest exit status %d)\n' "$preset" "$rc"
    failed=$((failed + 1)) status=1 parts+=("$preset did not run")
    continue
  fi
  tests=$(attribute tests "$junit") failures=$(attribute failures "$junit")
  skips=$(($(attribute skipped "$junit") + $(attribute disabled "$junit")))
  if [ "$rc" -ne 0 ] || [ "$failures" -ne 0 ]; then
    # CTest's own report without a line for each test started or passed: each failure with its
    # output, and the list of those that failed.
    sed -E '/^ *Start +[0-9]+: /d; /Test +#[0-9]+: .* +Passed +/d' "$log"
    status=1
    # A test that could not be started fails the run without counting as a failed test.
    [ "$failures" -ne 0 ] || failures=1
  fi
  printf '%-9s %4d passed, %d failed, %d skipped  %3d s  (log: %s)\n' "$preset" \
    $((tests - failures - skips)) "$failures" "$skips" $((SECONDS - suiteStarted)) \
    "${log#"$PWD/"}"
  passed=$((passed + tests - failures - skips))
  failed=$((failed + failures)) skipped=$((skipped + skips))
  parts+=("$preset $((tests - failures - skips))/$tests")
done

# A label or name that matches nothing would otherwise pass having tested nothing. It is the whole
# run that must find a test: `-L unit` finds none in the win32 suite, which has no unit tests.
if [ $((passed + failed + skipped)) -eq 0 ]; then
  echo "no test matched${CTEST_ARGS:+ CTEST_ARGS='$CTEST_ARGS'} in $*"
  status=1
fi

summary=$(IFS=,; echo "${parts[*]}")
printf 'ALL SUITES: %d passed, %d failed, %d skipped in %d s (%s)\n' "$passed" "$failed" \
  "$skipped" $((SECONDS - started)) "${summary//,/, }"
exit $status
