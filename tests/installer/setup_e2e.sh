#!/usr/bin/env bash
# Runs the Linux build of Setup as a process, the way a user does, with TMPDIR set to a fresh
# folder and the confirmation answered on standard input:
#   - "n": nothing is created, exit 0;
#   - "y": every payload file is extracted with its content and time, Setup.dat is gone, a stale
#     read-only setup.exe was removed, and zqSetup.exe ran in the temporary folder; exit 0;
#   - a work file that cannot be written, or a disk that fills while it is written: the error
#     text on standard error, exit 1.
# Usage: setup_e2e.sh SETUP_BINARY DEMO_FOLDER
set -u
setup=$1
demo=$2
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# No: nothing happens.
mkdir "$work/no"
echo n | TMPDIR="$work/no" timeout 20 "$setup" > "$work/no.out" 2>&1
check "No ends with exit code 0" "[ $? -eq 0 ]"
check "No creates nothing" "[ -z \"\$(ls -A '$work/no')\" ]"
check "the box shows its caption" "grep -q \"Dravell's Fennick Glaze Setup\" '$work/no.out'"

# Yes: the whole flow.
t="$work/yes"
mkdir "$t"
echo stale > "$t/setup.exe"; chmod a-w "$t/setup.exe"
echo old > "$t/Setup.dat"
echo y | TMPDIR="$t" timeout 20 "$setup" > "$work/yes.out" 2>&1
check "Yes ends with exit code 0" "[ $? -eq 0 ]"
check "Setup.dat is gone" "[ ! -e '$t/Setup.dat' ]"
check "the stale read-only setup.exe is gone" "[ ! -e '$t/setup.exe' ]"
(cd "$demo" && find . -type f) | while read -r f; do
  f=${f#./}
  if ! cmp -s "$demo/$f" "$t/$f"; then echo "FAIL: $f differs or is missing"; exit 1; fi
  # The archive holds the time in local time with 2-second resolution.
  a=$(stat -c %Y "$demo/$f"); b=$(stat -c %Y "$t/$f")
  d=$(( a > b ? a - b : b - a ))
  if [ "$d" -gt 2 ]; then echo "FAIL: $f has time $b, want $a"; exit 1; fi
  echo "ok: $f extracted with its content and time"
done || fail=1
# zqSetup.exe is started detached; its output reaches the same terminal a moment later.
for _ in $(seq 1 50); do grep -q "running in $t\$" "$work/yes.out" && break; sleep 0.1; done
check "zqSetup.exe ran in the temporary folder" "grep -q 'running in $t\$' '$work/yes.out'"

# A work file that cannot be written: the standard error box and exit code 1.
t="$work/denied"
mkdir -p "$t/Setup.dat"
echo y | TMPDIR="$t" timeout 20 "$setup" > "$work/denied.out" 2>&1
check "an unwritable work file ends with exit code 1" "[ $? -eq 1 ]"
check "the error box names the error" "grep -q 'Application Error: File access denied' '$work/denied.out'"
check "nothing was extracted" "[ ! -e '$t/readme.txt' ]"

# A disk that fills while the work file is written: a tmpfs of one 4 KiB page (the demo payload
# takes about 8 KiB) in a private mount namespace
# (where that cannot be made, the case is skipped). "Disk full", exit 1, nothing extracted.
t="$work/full"
mkdir "$t"
if unshare -m true 2>/dev/null; then
  unshare -m sh -c "mount -t tmpfs -o size=4k tmpfs '$t' || exit 99
    echo y | TMPDIR='$t' timeout 20 '$setup'; echo \"exit code \$?\"
    [ -e '$t/readme.txt' ] && echo 'readme.txt extracted'" > "$work/full.out" 2>&1
  check "a full disk ends with exit code 1" "grep -q '^exit code 1$' '$work/full.out'"
  check "the error box says the disk is full" "grep -q 'Application Error: Disk full' '$work/full.out'"
  check "nothing was extracted on the full disk" "! grep -q 'readme.txt extracted' '$work/full.out'"
else
  echo "skip: a full disk (no private mount namespace here)"
fi

exit $fail
