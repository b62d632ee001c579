# The two commands of the README: `make demo` and `make test`. Everything else is a step of them.
SHELL := /bin/bash
.DEFAULT_GOAL := test
WINE_RUN := tools/wine-run.sh
# Windows programs need an X display; Xvfb gives one when none is set.
WITH_DISPLAY := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1024x768x24")

.PHONY: bootstrap native win32 prefix test test-native test-win32 demo clean

bootstrap:
	@tools/bootstrap.sh

native: bootstrap
	@cmake --preset native >/dev/null
	@cmake --build --preset native

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32

# The build's own Wine prefix, created once so that no test waits for Wine to set itself up.
prefix: bootstrap
	@WINEPREFIX=$(CURDIR)/build/wineprefix $(WINE_RUN) cmd /c exit >/dev/null 2>&1 || true

test-native: native
	@ctest --preset native

test-win32: win32 prefix
	@$(WITH_DISPLAY) ctest --preset win32

test: test-native test-win32

demo: win32 prefix
	@$(WITH_DISPLAY) $(WINE_RUN) build/win32/standin-host.exe --module build/win32/Dozlet.dll examples/sample.session

clean:
	rm -rf build
