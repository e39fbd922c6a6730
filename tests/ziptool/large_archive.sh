#!/usr/bin/env bash
# ziptool on an archive larger than 4 GiB: a small entry, a stored entry of 4.5 GiB of zeros, a
# deflated entry of 4 GiB and 16 MiB of zeros lying beyond 4 GiB in the file, and a small deflated
# entry behind them, so the archive needs every ZIP64 field: sizes, offsets and end records.
#
# The records are written here in Python, field by field, and the file is sparse (the stored zeros
# are skipped over, not written), so it takes little disk space and time. The deflate stream of
# the zeros comes from zlib: one 16 MiB chunk after another, each ended by a full flush, which
# leaves zlib in the same state before every chunk, so that the chunks in the middle compress to
# the same bytes and are repeated rather than compressed again. Python's zipfile then reads the
# archive back; its view of the entries (names, sizes, offsets) is what ziptool must show.
#
# ziptool must list every entry with its real size, test every entry (the two large ones decoded
# and CRC-checked through the test-only target, nothing written), extract and write out the small
# entry that lies beyond 4 GiB exactly, and notice one damaged byte near the end of the 4.5 GiB
# entry.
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

python3 - "$archive" "$work" >"$work/expected.txt" <<'EOF' || { echo "FAIL: cannot make the archive"; exit 1; }
import struct, sys, zipfile, zlib

path, work = sys.argv[1], sys.argv[2]
CHUNK = 1 << 24

def crc32_of_zeros(count):
    """The CRC-32 of count zero bytes, by squaring the matrix that appends one zero byte."""
    def apply(matrix, vector):
        result, i = 0, 0
        while vector:
            if vector & 1:
                result ^= matrix[i]
            vector >>= 1
            i += 1
        return result
    def zero_byte(register):
        for _ in range(8):
            register = (register >> 1) ^ (0xEDB88320 if register & 1 else 0)
        return register
    step = [zero_byte(1 << i) for i in range(32)]
    register = 0xFFFFFFFF
    while count:
        if count & 1:
            register = apply(step, register)
        step = [apply(step, column) for column in step]
        count >>= 1
    return register ^ 0xFFFFFFFF

for n in (0, 1, 1000, 65537):
    assert crc32_of_zeros(n) == zlib.crc32(bytes(n)), n

def deflated_zeros(chunks):
    """A raw deflate stream of chunks * CHUNK zero bytes."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(CHUNK)
    pieces = [compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH) for _ in range(3)]
    assert pieces[1] == pieces[2], "zlib's state differs after a full flush"
    tail = compressor.compress(zeros) + compressor.flush()
    stream = pieces[0] + pieces[1] * (chunks - 2) + tail
    check = zlib.decompressobj(-15)
    assert check.decompress(pieces[0] + pieces[1] + tail) == bytes(3 * CHUNK) and check.eof
    return stream

DOS_DATE, DOS_TIME = (44 << 9) | (6 << 5) | 1, (12 << 11)  # 2024-06-01 12:00
ZIP64_MARK = 0xFFFFFFFF

class Entry:
    def __init__(self, name, method, size, crc, data_length):
        self.name, self.method, self.size, self.crc = name.encode(), method, size, crc
        self.data_length = data_length

out = open(path, 'wb')
entries = []

def write_entry(entry, data):
    """The local header (with a ZIP64 extra field where a size needs one), then the data; data None
    leaves the data as a hole of zeros."""
    entry.offset = out.tell()
    big = entry.size >= ZIP64_MARK or entry.data_length >= ZIP64_MARK
    extra = struct.pack('<HHQQ', 1, 16, entry.size, entry.data_length) if big else b''
    sizes = (ZIP64_MARK, ZIP64_MARK) if big else (entry.data_length, entry.size)
    out.write(struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, entry.method, DOS_TIME, DOS_DATE, entry.crc,
                          sizes[0], sizes[1], len(entry.name), len(extra)) + entry.name + extra)
    entry.data_start = out.tell()
    if data is None:
        out.seek(entry.data_length, 1)
    else:
        out.write(data)
    entries.append(entry)

first = b'before the big ones\n' * 100
write_entry(Entry('first.txt', 0, len(first), zlib.crc32(first), len(first)), first)
zeros_size = (4 * 64 + 32) * CHUNK  # 4.5 GiB
write_entry(Entry('zeros.bin', 0, zeros_size, crc32_of_zeros(zeros_size), zeros_size), None)
stream = deflated_zeros(4 * 64 + 1)  # 4 GiB and 16 MiB
write_entry(Entry('deflated.bin', 8, (4 * 64 + 1) * CHUNK, crc32_of_zeros((4 * 64 + 1) * CHUNK), len(stream)), stream)
last = b'behind the big ones\n' * 100
packed_last = zlib.compress(last, 9)[2:-4]
write_entry(Entry('last.txt', 8, len(last), zlib.crc32(last), len(packed_last)), packed_last)

directory_start = out.tell()
for e in entries:
    fields = b''
    size, packed, offset = e.size, e.data_length, e.offset
    if size >= ZIP64_MARK: fields += struct.pack('<Q', size); size = ZIP64_MARK
    if packed >= ZIP64_MARK: fields += struct.pack('<Q', packed); packed = ZIP64_MARK
    if offset >= ZIP64_MARK: fields += struct.pack('<Q', offset); offset = ZIP64_MARK
    extra = struct.pack('<HH', 1, len(fields)) + fields if fields else b''
    out.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 45, 45, 0, e.method, DOS_TIME, DOS_DATE, e.crc,
                          packed, size, len(e.name), len(extra), 0, 0, 0, 0, offset) + e.name + extra)
directory_end = out.tell()
out.write(struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                      directory_end - directory_start, directory_start))
out.write(struct.pack('<IIQI', 0x07064B50, 0, directory_end, 1))
out.write(struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), directory_end - directory_start,
                      ZIP64_MARK, 0))
out.close()

open(work + '/first.txt', 'wb').write(first)
open(work + '/last.txt', 'wb').write(last)
# What Python's zipfile reads: "method size packed offset name" per entry, and where the zeros end.
with zipfile.ZipFile(path) as z:
    assert z.read('last.txt') == last and z.read('first.txt') == first
    for info in z.infolist():
        method = {0: 'stored', 8: 'deflated'}[info.compress_type]
        print(method, info.file_size, info.compress_size, info.header_offset, info.filename)
zeros = entries[1]
print('damage', zeros.data_start + zeros.data_length - 1000)
EOF

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

size=$(stat -c %s "$archive")
[ "$size" -gt 4294967296 ] || fail "the archive has only $size bytes"
last_offset=$(awk '$5 == "last.txt" { print $4 }' "$work/expected.txt")
[ "${last_offset:-0}" -gt 4294967296 ] || fail "last.txt lies at ${last_offset:-nothing}, not beyond 4 GiB"

# list: every entry with zipfile's sizes, and (list -v) its local header where zipfile finds it.
"$ziptool" list -v "$archive" >"$work/list.out" 2>"$work/list.err" || fail "list: $(cat "$work/list.err")"
grep -q "^ZIP64:      end record at " "$work/list.out" || fail "list -v finds no ZIP64 end record: $(cat "$work/list.out")"
while read -r method usize csize offset name; do
  [ "$method" = damage ] && continue
  grep -Eq "^$method +$usize +$csize .* ${name//./\\.}$" "$work/list.out" || fail "$name: $(cat "$work/list.out")"
  grep -A1 -E " ${name//./\\.}$" "$work/list.out" | grep -Eq "local header at $offset(,|$)" ||
    fail "$name's local header is not shown at $offset"
done <"$work/expected.txt"
grep -q "not supported" "$work/list.out" && fail "list refuses an entry: $(cat "$work/list.out")"

# test: every entry decoded and CRC-checked, the two large ones included.
"$ziptool" test "$archive" >"$work/test.out" 2>"$work/test.err" || fail "test: $(cat "$work/test.out" "$work/test.err")"
for name in first.txt zeros.bin deflated.bin last.txt; do
  grep -Eq "^  OK +$name$" "$work/test.out" || fail "test of $name: $(cat "$work/test.out")"
done
grep -q ": 4 entries tested, all OK$" "$work/test.out" || fail "test summary: $(cat "$work/test.out")"

# extract and cat: the small entries, the one beyond 4 GiB included, exactly; the large ones are not
# chosen and not written.
"$ziptool" extract "$archive" '*.txt' -d "$work/out" >"$work/extract.out" 2>"$work/extract.err" ||
  fail "extract: $(cat "$work/extract.err")"
cmp -s "$work/out/first.txt" "$work/first.txt" || fail "first.txt differs"
cmp -s "$work/out/last.txt" "$work/last.txt" || fail "last.txt differs"
[ ! -e "$work/out/zeros.bin" ] && [ ! -e "$work/out/deflated.bin" ] || fail "an entry that was not chosen was written"
"$ziptool" cat "$archive" last.txt >"$work/cat.out" 2>"$work/cat.err" || fail "cat: $(cat "$work/cat.err")"
cmp -s "$work/cat.out" "$work/last.txt" || fail "cat last.txt differs"

# One damaged byte 1000 bytes before the end of the 4.5 GiB entry: its CRC-32 no longer matches.
damage=$(awk '$1 == "damage" { print $2 }' "$work/expected.txt")
printf '\001' | dd of="$archive" bs=1 seek="$damage" conv=notrunc status=none || fail "cannot damage the archive"
"$ziptool" test "$archive" zeros.bin >"$work/damaged.out" 2>"$work/damaged.err"
[ $? = 1 ] || fail "the damaged entry passes: $(cat "$work/damaged.out")"
grep -q "zeros.bin: bad CRC" "$work/damaged.err" || fail "damaged zeros.bin: $(cat "$work/damaged.err")"

echo "large archive ($size bytes): $failures failures"
[ "$failures" = 0 ]
