#!/usr/bin/env bash
# Builds Dozlet.dll and the release zip a second time, later and from a copy of the source in
# another folder, and compares both with those of this build, byte for byte: a player can then
# rebuild the release and find the very zip that was published. A link time, a folder of the
# machine or an order that the file system chose would show here.
# Usage: reproducible.sh SOURCE_DIR DLL VERSION WORK_DIR   (DLL: the build's own Dozlet.dll)
set -euo pipefail
src="$1" dll="$2" version="$3" work="$4"
zip="Dozlet-$version.zip"

# Both zips get the time of the commit that is built, as `make dist` gives it.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null ||
  echo 315532800)}"
export SOURCE_DATE_EPOCH

rm -rf "$work" && mkdir -p "$work/first" "$work/second"
# Another folder, of another depth and length than the source's.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/dozlet-rebuild.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/elsewhere/source"
mkdir -p "$copy"
# The source as it stands, committed or not: what git tracks and what it would not ignore.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./dist -cf - . | tar -C "$copy" -xf -
fi

# The first zip is packed now and the second after the build, so that a time of packing shows.
"$src/tools/dist.sh" "$dll" "$work/first" "$version"
packed=$(date +%s)

log="$work/second/build.log"
if ! (cd "$copy" && cmake --preset win32 && cmake --build --preset win32 --target Dozlet \
  --parallel "$(nproc)") >"$log" 2>&1; then
  cat "$log"
  echo "the second build, in $copy, failed" >&2
  exit 1
fi
# A zip keeps times in steps of two seconds: the second is packed in a later step, should the build
# have been quicker than that.
while [ "$(date +%s)" -lt $((packed + 3)) ]; do sleep 0.2; done
"$copy/tools/dist.sh" "$copy/build/win32/Dozlet.dll" "$work/second" "$version"

status=0
compare() {
  local what="$1" first="$2" second="$3"
  if cmp -s "$first" "$second"; then return; fi
  echo "$what differs between $first and $second; offset (from 1), then the two bytes in octal:"
  cmp -l "$first" "$second" | head -n 20
  status=1
}
compare Dozlet.dll "$dll" "$copy/build/win32/Dozlet.dll"
compare "$zip" "$work/first/$zip" "$work/second/$zip"
for folder in "$src" "$copy" "$(dirname "$dll")"; do
  if grep -qaF "$folder" "$dll" "$copy/build/win32/Dozlet.dll"; then
    echo "a Dozlet.dll holds the folder $folder"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
echo "the same bytes from $src and from $copy:"
sha256sum "$dll" | sed 's/ .*/  Dozlet.dll/'
cat "$work/first/$zip.sha256"
