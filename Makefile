# The two commands of the README: `make demo` and `make test`. Everything else is a step of them.
SHELL := /bin/bash
.DEFAULT_GOAL := test
WINE_RUN := tools/wine-run.sh
# Windows programs need an X display; Xvfb gives one when none is set.
WITH_DISPLAY := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1024x768x24")

.PHONY: bootstrap native win32 prefix test test-native test-sanitize test-win32 demo fuzz bench coverage dist clean
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := settings_reader journal_reader afk_split expand dispatch restore

bootstrap:
	@tools/bootstrap.sh

native: bootstrap
	@cmake --preset native >/dev/null
	@cmake --build --preset native

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32

# The build's own Wine prefix, created once so that no test waits for Wine to set itself up.
# Wine's desktop process outlives that run by a few seconds, without a display; a program started
# meanwhile would join it and could create no window. Wait until it has gone.
prefix: bootstrap
	@WINEPREFIX=$(CURDIR)/build/wineprefix $(WINE_RUN) cmd /c exit >/dev/null 2>&1 || true
	@WINEPREFIX=$(CURDIR)/build/wineprefix wineserver -w

test-native: native
	@ctest --preset native

test-win32: win32 prefix
	@$(WITH_DISPLAY) ctest --preset win32

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, with each
# fuzz target replaying its corpus and fuzzing a few seconds more.
test-sanitize: bootstrap
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	@ctest --preset sanitize

test: test-native test-sanitize test-win32

fuzz: bootstrap
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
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

bench: bootstrap
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench
	@build/bench/bench/dozlet_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
	  --benchmark_counters_tabular=true
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 --target standin-bench
	@$(MAKE) --no-print-directory prefix
	@$(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-bench.exe

coverage: bootstrap
	@cmake --preset coverage >/dev/null
	@cmake --build --preset coverage
	@rm -rf build/coverage/profiles
	@ctest --preset coverage >/dev/null
	@llvm-profdata merge -sparse build/coverage/profiles/*.profraw -o build/coverage/dozlet.profdata
	@llvm-cov report build/coverage/tests/unit/unit_tests -instr-profile=build/coverage/dozlet.profdata \
	  -show-branch-summary $(CURDIR)/src

demo: win32 prefix
	@WINE_SETTLE=1 $(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-host.exe --module build/win32/Dozlet.dll examples/sample.session
	@WINE_SETTLE=1 $(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-host.exe --module build/win32/Dozlet.dll examples/restore.session
	@WINE_SETTLE=1 $(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-host.exe --module build/win32/Dozlet.dll examples/lock.session

# docs/settings.png, docs/context-menu.png, docs/keyboard-menu.png and docs/name-dialog.png,
# drawn by Wine under Xvfb.
screenshots: win32
	@tools/bootstrap.sh screenshots
	@tools/screenshots.sh build/win32

VERSION := 1.05.0
dist: win32
	@rm -rf dist
	@tools/dist.sh build/win32/Dozlet.dll dist $(VERSION)
	@zip -sf dist/Dozlet-$(VERSION).zip

clean:
	rm -rf build
