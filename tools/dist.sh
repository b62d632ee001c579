#!/usr/bin/env bash
# Packs the release zip: Dozlet.dll and the players' text as README.txt, its @VERSION@ replaced by
# the version and with Windows line ends so that Notepad shows it as written.
# Usage: tools/dist.sh DLL OUT_DIR VERSION   (leaves OUT_DIR/Dozlet-VERSION.zip; `make dist` gives
# the version that CMake wrote to build/win32/version.txt)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dll="$1" out="$2" version="$3"
folder="$out/Dozlet-$version"
rm -rf "$folder" "$folder.zip" && mkdir -p "$folder"
cp "$dll" "$folder/"
sed -e "s/@VERSION@/$version/g" -e 's/\r*$/\r/' "$root/docs/players.txt" >"$folder/README.txt"
(cd "$out" && zip -q -r "Dozlet-$version.zip" "Dozlet-$version")
