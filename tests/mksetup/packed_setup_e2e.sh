#!/usr/bin/env bash
# A Setup packed by mksetup, run end to end the way a user runs it: a payload folder is written here
# (files in sub-folders and an empty folder, each with its own time, and a zqSetup.exe that shows it
# ran), mksetup packs it with --folder into a copy of a built Setup, and the end-to-end script of the
# installer runs the result against that folder:
#   - Linux: tests/installer/setup_e2e.sh (the confirmation answered on standard input);
#   - Windows: tests/installer/setup_wine_e2e.sh under Wine (the box answered on a virtual display);
#     mksetup.exe itself runs under Wine too (scripts/wine-run). A packed 32-bit Setup.exe must also
#     pass scripts/check-setup-exe and keep the stub's manifest as windres reads it.
# Usage: packed_setup_e2e.sh linux MKSETUP SETUP
#        packed_setup_e2e.sh win32|win64 MKSETUP.exe SETUP.exe MARKER.exe
#   MARKER.exe: the test launcher program (tests/installer/marker), of the stub's architecture.
# Exit code: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kind=$1
mksetup=$(realpath -m "$2")
stub=$(realpath -m "$3")
skip() { echo "SKIPPED: $*"; exit 77; }
[[ -f $stub ]] || skip "$stub is not built"
[[ -f $mksetup ]] || skip "$mksetup is not built"
if [[ $kind != linux ]]; then
  marker=$(realpath -m "$4")
  [[ -f $marker ]] || skip "$marker is not built"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# DOS times are local times: packed (and, under Wine, read) in UTC. Even seconds, since the format
# keeps two-second steps.
export TZ=UTC
payload=$work/payload
mkdir -p "$payload/docs" "$payload/data/levels" "$payload/data/saves"
printf 'Read me first.\r\n' >"$payload/readme.txt"
for i in $(seq 1 300); do echo "Chapter $i: the manual says the same thing again and again."; done >"$payload/docs/manual.txt"
head -c 20000 /dev/urandom >"$payload/data/levels/level1.dat"
if [[ $kind == linux ]]; then
  printf '#!/bin/sh\necho "zqSetup.exe: running in $(pwd)"\n' >"$payload/zqSetup.exe"
  chmod +x "$payload/zqSetup.exe"
else
  cp "$marker" "$payload/zqSetup.exe"
fi
touch -d "2019-06-15 10:20:30 UTC" "$payload/readme.txt"
touch -d "2003-02-01 23:59:58 UTC" "$payload/docs/manual.txt"
touch -d "1999-12-31 08:00:00 UTC" "$payload/data/levels/level1.dat"
touch -d "2024-02-29 12:34:56 UTC" "$payload/zqSetup.exe"

if [[ $kind == linux ]]; then
  "$mksetup" --stub "$stub" --folder "$payload" -o "$work/AppSetup" || { echo "FAIL: mksetup"; exit 1; }
  echo "ok: mksetup packed the folder into $(basename "$stub")"
  bash "$root/tests/installer/setup_e2e.sh" "$work/AppSetup" "$payload"
  exit $?
fi

# Windows: mksetup.exe under Wine, with paths relative to the folder it runs in (Wine maps it).
cp "$stub" "$work/Setup.exe"
(cd "$work" && timeout 300 "$root/scripts/wine-run" "$mksetup" --stub Setup.exe --folder payload -o AppSetup.exe \
  </dev/null) || { echo "FAIL: mksetup.exe"; exit 1; }
[[ -s $work/AppSetup.exe ]] || { echo "FAIL: mksetup.exe wrote no AppSetup.exe"; exit 1; }
echo "ok: mksetup.exe packed the folder into Setup.exe"
if [[ $kind == win32 ]]; then
  # The shipped program's own checks hold for the packed one: a PE32 GUI program with resource ZIP,
  # its asInvoker manifest, its code size. And windres reads back the stub's manifest unchanged.
  "$root/scripts/check-setup-exe" "$work/AppSetup.exe" || { echo "FAIL: check-setup-exe on the packed program"; exit 1; }
  manifest() { i686-w64-mingw32-windres -i "$1" -O rc | sed -n '/^1 24\b/,/^END/p'; }
  [[ -n $(manifest "$work/Setup.exe") && $(manifest "$work/Setup.exe") == "$(manifest "$work/AppSetup.exe")" ]] ||
    { echo "FAIL: the manifest of the packed program differs from the stub's"; exit 1; }
  echo "ok: the packed program keeps the stub's manifest and passes check-setup-exe"
fi
bash "$root/tests/installer/setup_wine_e2e.sh" --arch "$kind" "$work/AppSetup.exe" "$payload"
