#!/usr/bin/env bash
# ziptool on an archive larger than 4 GiB, made here by Python's zipfile: a small entry, then a
# stored entry of 4.5 GiB of zeros (so the archive needs ZIP64 sizes, offsets and end records),
# then a small entry behind it. The file is written sparse: runs of zeros are skipped over rather
# than written, so it takes little disk space and time.
#
# The engine takes offsets and sizes of up to 2 GiB: ziptool must list every entry with its real
# size, extract the first entry exactly, and refuse the two others saying so (ZIP64 beyond 2 GiB),
# never as truncated or damaged.
#
# Usage: large_archive.sh ZIPTOOL
set -u
export LC_ALL=C

ziptool=$1
[ -x "$ziptool" ] || { echo "no ziptool at $ziptool"; exit 2; }
command -v python3 >/dev/null || { echo "SKIP: python3 is needed to make the archive"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/large.zip

python3 - "$archive" <<'EOF' || { echo "FAIL: cannot make the archive"; exit 1; }
import sys, zipfile

class SparseFile:
    """A file that skips over chunks of zeros instead of writing them."""
    def __init__(self, path):
        self.f = open(path, 'wb')
        self.end = 0
    def write(self, data):
        if data.count(0) == len(data):
            self.f.seek(len(data), 1)
        else:
            self.f.write(data)
        self.end = max(self.end, self.f.tell())
        return len(data)
    def tell(self):
        return self.f.tell()
    def seek(self, offset, whence=0):
        return self.f.seek(offset, whence)
    def flush(self):
        self.f.flush()
    def close(self):
        self.f.truncate(self.end)
        self.f.close()

out = SparseFile(sys.argv[1])
chunk = bytes(1 << 24)
with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('first.txt', 'before the big one\n' * 100)
    with z.open('zeros.bin', 'w', force_zip64=True) as f:
        for _ in range(4 * 64 + 32):  # 4.5 GiB
            f.write(chunk)
    z.writestr(zipfile.ZipInfo('last.txt'), 'behind the big one\n' * 100, compress_type=zipfile.ZIP_DEFLATED)
out.close()
EOF

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

size=$(stat -c %s "$archive")
[ "$size" -gt 4294967296 ] || fail "the archive has only $size bytes"

"$ziptool" list -v "$archive" >"$work/list.out" 2>"$work/list.err" || fail "list: $(cat "$work/list.err")"
grep -q "^ZIP64:      end record at " "$work/list.out" || fail "list -v finds no ZIP64 end record: $(cat "$work/list.out")"
grep -Eq "^stored +4831838208 +4831838208 .* zeros\.bin$" "$work/list.out" || fail "zeros.bin's size: $(cat "$work/list.out")"
grep -q "last.txt" "$work/list.out" || fail "last.txt is not listed"

"$ziptool" extract "$archive" -d "$work/out" >"$work/extract.out" 2>"$work/extract.err"
[ $? = 1 ] || fail "extract should end with 1 (two entries beyond the engine's range)"
cmp -s "$work/out/first.txt" <(python3 -c "import sys; sys.stdout.write('before the big one\n' * 100)") ||
  fail "first.txt differs"
grep -q "zeros.bin: ZIP64 size beyond 2 GiB not supported" "$work/extract.err" || fail "zeros.bin: $(cat "$work/extract.err")"
grep -q "last.txt: ZIP64 offset beyond 2 GiB not supported" "$work/extract.err" || fail "last.txt: $(cat "$work/extract.err")"
grep -Eq "truncated|damaged" "$work/extract.err" && fail "misleading messages: $(cat "$work/extract.err")"
[ ! -e "$work/out/zeros.bin" ] && [ ! -e "$work/out/last.txt" ] || fail "files left for refused entries"

echo "large archive ($size bytes): $failures failures"
[ "$failures" = 0 ]
