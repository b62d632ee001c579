# The two commands of the README: `make demo` and `make test`. Everything else is a step of them.
SHELL := /bin/bash
# A step that pipes its output through a filter still fails when the step fails.
.SHELLFLAGS := -o pipefail -c
.DEFAULT_GOAL := test
# No "Entering directory" lines, here or in the builds CMake's makefiles run.
MAKEFLAGS += --no-print-directory
# Builds and tests keep every processor busy.
JOBS ?= $(shell nproc)
# A build shows what the compiler says, not a line for each file and target.
QUIET_BUILD := sed -u -E '/^\[ *[0-9]+%\] /d; /^Consolidate compiler generated dependencies/d'
WINE_RUN := tools/wine-run.sh
# Windows programs need an X display; Xvfb gives one when none is set.
WITH_DISPLAY := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1024x768x24")

.PHONY: bootstrap native win32 sanitize prefix test test-native test-sanitize test-win32 e2e demo fuzz \
  bench coverage screenshots dist format format-check editor-check clean
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := settings_reader journal_reader afk_split expand away_text dispatch restore

bootstrap:
	@tools/bootstrap.sh

# After each build, one compile_commands.json at the root for clangd and clang-tidy, merged from
# the builds there are (tools/compile_commands.cmake says which file comes from which).
COMPILE_COMMANDS := cmake -DROOT=$(CURDIR) -P tools/compile_commands.cmake

native: bootstrap
	@cmake --preset native >/dev/null
	@cmake --build --preset native --parallel $(JOBS) | $(QUIET_BUILD)
	@$(COMPILE_COMMANDS)

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 --parallel $(JOBS) | $(QUIET_BUILD)
	@$(COMPILE_COMMANDS)

# The build's own Wine prefix, created once so that no test waits for Wine to set itself up.
# Wine's desktop process outlives that run by a few seconds, without a display; a program started
# meanwhile would join it and could create no window. Wait until it has gone.
# The long programs that show no window have a second prefix without a desktop
# (tests/e2e/CMakeLists.txt), and the program that runs on an X display of its own a third; all
# are set up at once.
# The first two are shared by several programs of the suite at once (tools/test-suites.sh).
SHARED_PREFIXES := $(CURDIR)/build/wineprefix:on $(CURDIR)/build/wineprefix-second:off
PREFIXES := $(SHARED_PREFIXES) $(CURDIR)/build/wineprefix-own-display:on
prefix: bootstrap
	@for p in $(PREFIXES); do (export WINEPREFIX=$${p%:*} WINE_DESKTOP=$${p##*:}; \
	  $(WINE_RUN) cmd /c exit >/dev/null 2>&1; wineserver -w) & done; wait

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, with each
# fuzz target replaying its corpus and fuzzing a few seconds more.
sanitize: bootstrap
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize --parallel $(JOBS) | $(QUIET_BUILD)
	@$(COMPILE_COMMANDS)

# Each runs its suite and ends with one line of totals; `make test` runs all three, then one line
# for them all. CTEST_ARGS picks a part: make test CTEST_ARGS='-L unit'.
TEST_SUITES := env JOBS=$(JOBS) SHARED_PREFIXES="$(SHARED_PREFIXES)" tools/test-suites.sh
test-native: native
	@$(TEST_SUITES) native

test-sanitize: sanitize
	@$(TEST_SUITES) sanitize

test-win32: win32 prefix
	@$(WITH_DISPLAY) $(TEST_SUITES) win32

test: native sanitize win32 prefix
	@$(WITH_DISPLAY) $(TEST_SUITES) native sanitize win32

# One end-to-end program, or some of its GoogleTest cases, under Wine with its output as it runs:
#   make e2e PROGRAM=e2e_dialog FILTER='DialogTest.OpensWith*'
# (FILTER is a --gtest_filter pattern; without it the whole program runs.)
PROGRAM ?= e2e_dialog
FILTER ?= *
# A filter that matches no test of the program fails instead of passing having run nothing.
e2e: win32 prefix
	@mkdir -p build/win32/Testing
	@cd build/win32 && WINE_SETTLE=1 $(WITH_DISPLAY) ../../$(WINE_RUN) $(PROGRAM).exe \
	  --gtest_filter='$(FILTER)' | tee Testing/e2e.log
	@if grep -q '^\[==========\] 0 tests from' build/win32/Testing/e2e.log; then \
	  echo "e2e: no test of $(PROGRAM) matches FILTER='$(FILTER)'" >&2; exit 1; fi

fuzz: sanitize
	@for t in $(FUZZ_TARGETS); do \
	  dir=build/sanitize/tests/fuzz; mkdir -p $$dir/scratch/$$t $$dir/findings; \
	  rm -f $$dir/findings/$$t-*; \
	  dict=; [ -f tests/fuzz/$$t.dict ] && dict=-dict=tests/fuzz/$$t.dict; \
	  $$dir/$${t}_fuzz $$dir/scratch/$$t tests/fuzz/corpus/$$t $$dict -max_total_time=$(FUZZ_SECONDS) \
	    -max_len=65536 -print_final_stats=1 -artifact_prefix=$$dir/findings/$$t- \
	    >$$dir/$$t.log 2>&1; rc=$$?; \
	  execs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $$dir/$$t.log); \
	  findings=$$(ls $$dir/findings/$$t-* 2>/dev/null | wc -l); \
	  [ $$rc -eq 0 ] || [ $$findings -gt 0 ] || findings=1; \
	  printf '%-16s %12s executions  %s findings\n' $$t "$$execs" $$findings; \
	done

# AGAINST=path/to/another/Dozlet.dll times that build's whispers alternately with this one's.
AGAINST ?=
bench: bootstrap
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench --parallel $(JOBS) | $(QUIET_BUILD)
	@build/bench/bench/dozlet_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
	  --benchmark_counters_tabular=true
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 --parallel $(JOBS) --target standin-bench | $(QUIET_BUILD)
	@$(MAKE) prefix
	@$(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-bench.exe $(if $(AGAINST),build/win32/Dozlet.dll $(AGAINST))

coverage: bootstrap
	@cmake --preset coverage >/dev/null
	@cmake --build --preset coverage --parallel $(JOBS) | $(QUIET_BUILD)
	@rm -rf build/coverage/profiles
	@ctest --preset coverage --parallel $(JOBS) >/dev/null
	@llvm-profdata merge -sparse build/coverage/profiles/*.profraw -o build/coverage/dozlet.profdata
	@llvm-cov report build/coverage/tests/unit/unit_tests -instr-profile=build/coverage/dozlet.profdata \
	  -show-branch-summary $(CURDIR)/src

# Each sample session with its own opening comment, its transcript, and at the end how many of
# their expectations held.
demo: win32 prefix
	@$(WITH_DISPLAY) tools/demo.sh build/win32 examples/sample.session examples/restore.session \
	  examples/lock.session examples/guide.session examples/answering.session examples/clock.session \
	  examples/characters.session

# docs/settings.png, docs/context-menu.png, docs/keyboard-menu.png and docs/name-dialog.png,
# drawn by Wine under Xvfb.
screenshots: win32
	@tools/bootstrap.sh screenshots
	@tools/screenshots.sh build/win32

# Every C++ file of the repository with its .clang-format: `make format` rewrites them, `make
# format-check` only says which differ and fails if any does.
FORMAT_FILES := git ls-files -z '*.cpp' '*.h' | xargs -0
format:
	@tools/bootstrap.sh format
	@$(FORMAT_FILES) clang-format -i

format-check:
	@tools/bootstrap.sh format
	@$(FORMAT_FILES) clang-format --dry-run --Werror

# clangd on one file of each folder of src/, as an editor reads it, after the builds of make test.
editor-check:
	@tools/bootstrap.sh editor
	@tools/editor-check.sh

# The zip is named after the version in CMakeLists.txt, which the configure step wrote down; its
# SHA-256 goes beside it, for players to compare with the zip they downloaded.
dist: win32
	@rm -rf dist
	@version=$$(cat build/win32/version.txt) && tools/dist.sh build/win32/Dozlet.dll dist $$version && \
	  zip -sf dist/Dozlet-$$version.zip && cat dist/Dozlet-$$version.zip.sha256

clean:
	rm -rf build
