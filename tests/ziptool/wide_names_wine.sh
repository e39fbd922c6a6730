#!/usr/bin/env bash
# ziptool.exe under Wine creates names that the ANSI code page lacks. The archive, made here with
# Python's zipfile, holds UTF-8 names (general purpose bit 11) in Greek and in CJK, in a folder of
# a Greek name, a name that the ANSI code page has too, and a code page 437 name (bit 11 clear)
# whose characters are a Greek capital sigma and an umlaut. The created names and contents are
# checked from the Linux side, where Wine keeps file names in UTF-8. Extracting again keeps the
# files (each existing name is found), --overwrite replaces them, and -j puts them in one folder.
#
# Usage: wide_names_wine.sh ZIPTOOL.EXE
set -u
export LC_ALL=C.UTF-8

ziptool=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$ziptool" ] || { echo "no ziptool at $ziptool"; exit 2; }
command -v python3 >/dev/null || { echo "SKIP: python3 is needed to make the archive"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ziptool" "$work/ziptool.exe"

python3 - "$work/names.zip" <<'EOF' || { echo "FAIL: cannot make the archive"; exit 1; }
import sys, zipfile

path = sys.argv[1]
# zipfile gives a non-ASCII name bit 11 and its UTF-8 bytes. The code page 437 name is written as
# an ASCII stand-in of the same length, then its bytes are put in place in both headers.
stand_in, cp437 = b'XX-cp437.txt', b'\xe4\x84-cp437.txt'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03bb\u03c6\u03b1.txt', 'alpha\n')
    z.writestr('\u6f22\u5b57.txt', 'kanji\n')
    z.writestr('caf\u00e9.txt', 'coffee\n')
    z.writestr(stand_in.decode(), 'code page 437\n')
data = open(path, 'rb').read()
assert data.count(stand_in) == 2
open(path, 'wb').write(data.replace(stand_in, cp437))
with zipfile.ZipFile(path) as z:
    assert '\u03a3\u00e4-cp437.txt' in z.namelist(), z.namelist()
EOF

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

run() {
  (cd "$work" && timeout 300 "$root/scripts/wine-run" ./ziptool.exe "$@")
}

# Every file below a folder, relative to it with its content: "name: content".
tree() {
  (cd "$1" && find . -type f | sort | while read -r f; do echo "${f#./}: $(cat "$f")"; done)
}

expected=$(printf '%s\n' "caf$(printf '\u00e9').txt: coffee" \
  "$(printf '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03bb\u03c6\u03b1').txt: alpha" \
  "$(printf '\u03a3\u00e4')-cp437.txt: code page 437" "$(printf '\u6f22\u5b57').txt: kanji" | sort)

run extract names.zip -d out >"$work/first.out" 2>"$work/first.err" || fail "extract: $(cat "$work/first.out" "$work/first.err")"
[ "$(tree "$work/out")" = "$expected" ] || fail "the extracted tree: $(tree "$work/out")"
[ -z "$(find "$work/out" -name '*.tmp')" ] || fail "a staging file is left: $(find "$work/out")"

# Again: every file exists (found by its own name) and is kept.
echo changed >"$work/out/$(printf '\u6f22\u5b57').txt"
run extract names.zip -d out >"$work/again.out" 2>"$work/again.err" || fail "extract again: $(cat "$work/again.err")"
grep -q "4 existing files kept" "$work/again.out" || fail "extract again: $(cat "$work/again.out")"
[ "$(cat "$work/out/$(printf '\u6f22\u5b57').txt")" = changed ] || fail "a kept file was replaced"

# --overwrite replaces them: the tree is the archive's again.
run extract --overwrite names.zip -d out >"$work/over.out" 2>"$work/over.err" || fail "overwrite: $(cat "$work/over.err")"
[ "$(tree "$work/out")" = "$expected" ] || fail "after --overwrite: $(tree "$work/out")"

# -j: the same files, without the Greek folder.
run extract -j names.zip -d flat >"$work/flat.out" 2>"$work/flat.err" || fail "extract -j: $(cat "$work/flat.err")"
[ "$(tree "$work/flat")" = "$(echo "$expected" | sed 's|^[^/]*/||' | sort)" ] || fail "extract -j: $(tree "$work/flat")"

echo "names beyond the ANSI code page: $failures failures"
[ "$failures" = 0 ]
