#!/usr/bin/env bash
# Packs the release zip: Dozlet.dll and the players' text as README.txt, with Windows line ends so
# that Notepad shows it as written.
# Usage: tools/dist.sh DLL OUT_DIR VERSION   (leaves OUT_DIR/Dozlet-VERSION.zip)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dll="$1" out="$2" version="$3"
folder="$out/Dozlet-$version"
rm -rf "$folder" "$folder.zip" && mkdir -p "$folder"
cp "$dll" "$folder/"
sed 's/\r*$/\r/' "$root/docs/players.txt" >"$folder/README.txt"
(cd "$out" && zip -q -r "Dozlet-$version.zip" "Dozlet-$version")
