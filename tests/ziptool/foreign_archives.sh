#!/usr/bin/env bash
# ziptool on archives that other archivers write, made here at test time: Python's zipfile, Info-ZIP
# zip and 7-Zip, as they come, with ZIP64 records and fields, with bytes in front of the archive
# (a program stub with the archive appended, adjusted or not; junk), and with code page 437 names.
# Python's zipfile reads each archive too and extracts it beside ziptool: the two trees must be
# the same, byte for byte. A writer that is not installed is left out (and said so); when none is,
# the test is skipped.
#
# Usage: foreign_archives.sh ZIPTOOL
set -u
export LC_ALL=C.UTF-8

ziptool=$1
[ -x "$ziptool" ] || { echo "no ziptool at $ziptool"; exit 2; }
ziptool=$(cd "$(dirname "$ziptool")" && pwd)/$(basename "$ziptool")
command -v python3 >/dev/null || { echo "SKIP: python3 is needed to make and read the archives"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failures=0
checked=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Content to pack: text, binary, an empty file, a folder.
mkdir -p src/docs src/empty
python3 - <<'EOF'
import random
random.seed(15)
open('src/docs/readme.txt', 'w').write(''.join('line %d of the payload\n' % i for i in range(2000)))
open('src/data.bin', 'wb').write(bytes(random.getrandbits(8) for _ in range(70000)))
open('src/zero.txt', 'wb').close()
EOF

# A Windows program's start: its DOS header declares a one-page DOS stub; the rest of the program
# follows, which the header does not count (so Setup's probe finds no archive where the stub ends).
python3 - <<'EOF'
stub = bytearray(b'\x90' * 6144)
stub[0:2] = b'MZ'
stub[2:4] = (0).to_bytes(2, 'little')   # bytes in the last page: a full page
stub[4:6] = (1).to_bytes(2, 'little')   # one page
stub[0x3C:0x40] = (0x80).to_bytes(4, 'little')
stub[0x80:0x84] = b'PE\0\0'
open('stub.exe', 'wb').write(bytes(stub))
open('junk.bin', 'wb').write(b'J' * 89)
EOF

# Python's zipfile writers. zip64: every entry with a ZIP64 extra field in its local header.
python3 - <<'EOF'
import os, zipfile

def pack(path, force_zip64=False, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, 'w', method) as z:
        for root, dirs, files in sorted(os.walk('src')):
            for d in sorted(dirs):
                z.write(os.path.join(root, d), os.path.relpath(os.path.join(root, d), 'src'))
            for f in sorted(files):
                full = os.path.join(root, f)
                with open(full, 'rb') as data, z.open(os.path.relpath(full, 'src'), 'w', force_zip64=force_zip64) as out:
                    out.write(data.read())
        z.writestr('caf\u00e9/na\u00efve.txt', 'UTF-8 name, bit 11\n')
        z.comment = b'made by zipfile'

pack('py-deflated.zip')
pack('py-stored.zip', method=zipfile.ZIP_STORED)
pack('py-zip64.zip', force_zip64=True)

# A code page 437 name (no bit 11): written under a placeholder of the same length, then the
# name's bytes put in its place (they are not covered by any CRC).
with zipfile.ZipFile('py-cp437.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('X/Y.txt', 'umlauts\n')
    z.writestr('plain.txt', 'ascii\n')
data = open('py-cp437.zip', 'rb').read().replace(b'X/Y.txt', b'\x84/\x81.txt')
open('py-cp437.zip', 'wb').write(data)
EOF
archives="py-deflated.zip py-stored.zip py-zip64.zip py-cp437.zip"

# Bytes in front, offsets not adjusted: a program with an archive simply appended, and junk.
cat stub.exe py-deflated.zip >sfx-concat.exe
cat junk.bin py-zip64.zip >junk-zip64.zip
cat junk.bin py-stored.zip >junk-stored.zip
archives="$archives sfx-concat.exe junk-zip64.zip junk-stored.zip"

if command -v zip >/dev/null; then
  (cd src && zip -qr -X ../zip-plain.zip . && zip -qr -X -fz ../zip-fz.zip .)
  printf 'read from a pipe\n%.0s' {1..300} | zip -q zip-pipe.zip -
  # A self-extractor with its offsets adjusted to the whole file.
  cat stub.exe zip-plain.zip >sfx-adjusted.exe && zip -qA sfx-adjusted.exe
  cat stub.exe zip-fz.zip >sfx-zip64.exe
  archives="$archives zip-plain.zip zip-fz.zip zip-pipe.zip sfx-adjusted.exe sfx-zip64.exe"
else
  echo "note: Info-ZIP zip is not installed, its archives are left out"
fi

if command -v 7zz >/dev/null; then
  (cd src && 7zz a -bd -tzip ../7z-deflated.zip . >/dev/null && 7zz a -bd -tzip -mx=0 ../7z-stored.zip . >/dev/null)
  cat junk.bin 7z-deflated.zip >junk-7z.zip
  archives="$archives 7z-deflated.zip 7z-stored.zip junk-7z.zip"
else
  echo "note: 7zz is not installed, its archives are left out"
fi

# What list -v must say about where each archive lies.
placement() {
  case $1 in
    sfx-concat.exe | junk-* | sfx-zip64.exe) echo "offsets not adjusted" ;;
    sfx-adjusted.exe) echo "after 6144 bytes of other data" ;;
    *) echo "the archive starts the file" ;;
  esac
}

for archive in $archives; do
  checked=$((checked + 1))
  rm -rf out-ziptool out-python
  "$ziptool" test -q "$archive" >test.out 2>test.err || fail "$archive: test: $(cat test.err)"
  "$ziptool" list -v "$archive" >list.out 2>list.err || fail "$archive: list: $(cat list.err)"
  want=$(placement "$archive")
  grep -q "^Placement:  $want" list.out || fail "$archive: list -v does not say '$want': $(grep Placement list.out)"
  "$ziptool" extract -q "$archive" -d out-ziptool >extract.out 2>extract.err ||
    fail "$archive: extract: $(cat extract.err)"
  python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" "$archive" out-python ||
    fail "$archive: Python's zipfile cannot read it"
  diff -r out-python out-ziptool >diff.out 2>&1 || fail "$archive: the trees differ: $(head -5 diff.out)"
  # Extracting again over the same tree keeps every file, and is no failure.
  "$ziptool" extract -q "$archive" -d out-ziptool >/dev/null 2>again.err || fail "$archive: extracting again: $(cat again.err)"
done

# cat gives the contents, byte for byte.
"$ziptool" cat junk-zip64.zip data.bin | cmp -s - src/data.bin || fail "cat of data.bin differs"

# Code page 437 names: iconv tells the UTF-8 form.
want=$(printf '\x84/\x81.txt' | iconv -f CP437 -t UTF-8)
rm -rf out-cp437
"$ziptool" extract -q py-cp437.zip -d out-cp437
[ -f "out-cp437/$want" ] || fail "no file '$want' from py-cp437.zip: $(find out-cp437)"

echo "foreign archives: $checked archives, $failures failures"
[ "$checked" -gt 0 ] || { echo "FAIL: no archive checked"; exit 1; }
[ "$failures" = 0 ]
