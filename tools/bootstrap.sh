#!/usr/bin/env bash
# Installs what the build and the tests need, and nothing that is already there.
# Safe to run every time: with everything present it only checks and returns.
# Usage: tools/bootstrap.sh [screenshots | format | editor]   (also what those make targets need)
set -euo pipefail

missing=()

have() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have cmake || missing+=(cmake)
have g++ || missing+=(g++)
have make || missing+=(make)
have i686-w64-mingw32-g++-win32 || missing+=(g++-mingw-w64-i686-win32)
have_pkg binutils-mingw-w64-i686 || missing+=(binutils-mingw-w64-i686)
have wine || missing+=(wine)
have_pkg wine32:i386 || missing+=(wine32:i386)
have Xvfb || missing+=(xvfb)
have xauth || missing+=(xauth)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
# clang for the sanitizer, fuzzing and coverage builds; its runtimes hold libFuzzer and the sanitizers.
have clang++ || missing+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  missing+=(libclang-rt-dev)
have llvm-cov || missing+=(llvm)
have zip || missing+=(zip)
# Real X key presses and clicks for the test that works the dialog from outside Wine.
have xdotool || missing+=(xdotool)
# Only for `make screenshots`: ImageMagick for the pictures and Wine's own fonts for the dialogs.
if [ "${1:-}" = screenshots ]; then
  have_pkg imagemagick || missing+=(imagemagick)
  have_pkg fonts-wine || missing+=(fonts-wine)
fi
# Only for `make format` and `make format-check`: the distribution's clang-format, so that every
# machine formats alike.
if [ "${1:-}" = format ]; then
  have clang-format || missing+=(clang-format)
fi
# Only for `make editor-check`, and for an editor or clang-tidy reading compile_commands.json.
if [ "${1:-}" = editor ]; then
  have clangd || missing+=(clangd)
  have clang-tidy || missing+=(clang-tidy)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ] || ! have apt-get; then
  echo "bootstrap: cannot install them here (needs root and apt-get)." >&2
  echo "bootstrap: install these Debian packages, then run make again:" >&2
  echo "    dpkg --add-architecture i386 && apt-get update" >&2
  echo "    apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "bootstrap: installed ${missing[*]}"
