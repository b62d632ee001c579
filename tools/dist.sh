#!/usr/bin/env bash
# Packs the release zip: Dozlet.dll and the players' text as README.txt, its @VERSION@ replaced by
# the version and with Windows line ends so that Notepad shows it as written, in a folder named
# Dozlet. The folder's name holds no version, so that a new release unpacked over the old one
# replaces Dozlet.dll and keeps data.ini and the restore journals beside it; the zip's own name
# keeps the version. Beside it goes Dozlet-VERSION.zip.sha256, the zip's SHA-256 as sha256sum
# writes it.
# Usage: tools/dist.sh DLL OUT_DIR VERSION   (leaves OUT_DIR/Dozlet-VERSION.zip; `make dist` gives
# the version that CMake wrote to build/win32/version.txt)
#
# Two builds of one commit give the same zip, byte for byte: every entry has the time of the
# commit (SOURCE_DATE_EPOCH, when set, instead; outside a git checkout 1980-01-01, the first time a
# zip can hold), fixed permissions, no owner or Unix times of the machine (zip -X), no folder
# entry, and the two files go in in a fixed order.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dll="$1" out="$2" version="$3"
name="Dozlet-$version"
inside="Dozlet"
folder="$out/$inside"
rm -rf "$folder" "$out/$name.zip" "$out/$name.zip.sha256" && mkdir -p "$folder"
cp "$dll" "$folder/Dozlet.dll"
sed -e "s/@VERSION@/$version/g" -e 's/\r*$/\r/' "$root/docs/players.txt" >"$folder/README.txt"

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
# A zip holds local times: in UTC the same instant is the same bytes on every machine.
export TZ=UTC
chmod 644 "$folder/Dozlet.dll" "$folder/README.txt"
touch -d "@$epoch" "$folder/Dozlet.dll" "$folder/README.txt"
(cd "$out" && zip -q -X -D "$name.zip" "$inside/Dozlet.dll" "$inside/README.txt" &&
  sha256sum "$name.zip" >"$name.zip.sha256")
