#!/usr/bin/env bash
# Runs the Windows build of Setup under Wine on a virtual display (Xvfb), the way a user does, and
# answers its box with xdotool:
#   - No: nothing is created in Wine's %TEMP%, exit code 0;
#   - Yes: every file and folder of the payload is extracted into %TEMP% with its content and its
#     time, nothing else is left there (Setup.dat is gone, a stale read-only setup.exe was removed),
#     and zqSetup.exe ran with %TEMP% as its working folder: the payload's zqSetup.exe is the
#     marker program, which writes zqsetup-marker.txt there (a payload whose zqSetup.exe is not a
#     Windows program, like the demo one, cannot show this, and the script says so);
#   - a work file that cannot be written (a folder named Setup.dat is in the way): the
#     "Application Error" box naming the error, exit code 1, nothing extracted.
# The box is found by its caption (the window title, through xdotool). xdotool cannot read the static
# text of a window, so the text is checked in Wine's traces: the message box's own trace of the text
# it shows (trace+msgbox), and the relay trace of the MessageBoxA call with its owner, text, caption
# and style (+relay, limited to that one function in the prefix's registry).
#
# Usage: setup_wine_e2e.sh [--arch win64|win32] SETUP_EXE PAYLOAD_FOLDER
#   --arch win32 runs the 32-bit program: directly where the machine runs 32-bit code, otherwise
#   through scripts/wine32-route (qemu-i386 in a private binfmt_misc).
# Exit code: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -uo pipefail

arch=win64
if [[ ${1:-} == --arch ]]; then arch=$2; shift 2; fi
[[ $# -eq 2 ]] || { echo "usage: setup_wine_e2e.sh [--arch win64|win32] SETUP_EXE PAYLOAD_FOLDER" >&2; exit 2; }
setup=$(realpath -m "$1")
payload=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in Xvfb xdotool /usr/lib/wine/wine64 /usr/lib/wine/wineserver64; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps wine)"
done
[[ -f $setup ]] || skip "$setup is not built"

# --- The 32-bit program: directly, or through the qemu route ---------------------------------------
if [[ $arch == win32 && -z ${ZQ_WINE32_ROUTE:-} ]]; then
  [[ -x /usr/lib/wine/wine ]] || skip "wine32 is not installed (scripts/install-deps wine32)"
  if timeout 60 /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export ZQ_WINE32_ROUTE=direct
  else
    echo "This machine runs no 32-bit code: 32-bit Wine runs under qemu-i386."
    ZQ_WINE32_ROUTE=qemu exec "$root/scripts/wine32-route" bash "$0" --arch win32 "$setup" "$payload"
  fi
fi

# --- A virtual display and a Wine prefix of the test's own --------------------------------------------
caption="Dravell's Fennick Glaze Setup"
# The confirmation text as Wine's traces quote it (a carriage return reads \r).
text='Setup will now install Dravell'"'"'s Fennick Glaze 4.0 (Registered) to your computer. \r\rNote: If you are running a previous version of Fennick Glaze please close it before continuing.\r\rContinue Setup?'
export ZQ_WINEPREFIX=${ZQ_E2E_WINEPREFIX:-$root/build/wine-prefix-e2e-$arch}
export ZQ_WINE_ARCH=$arch
export ZQ_WINE_GRAPHICS=x11
export TZ=UTC  # the test payload's DOS times are UTC wall-clock times
wine_run=$root/scripts/wine-run
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wine_run" --stop >/dev/null 2>&1
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display")

# A server left over from an earlier run may hold another display: start afresh.
"$wine_run" --stop >/dev/null 2>&1
"$wine_run" --start || { echo "FAIL: Wine does not start in $ZQ_WINEPREFIX"; exit 1; }
relayed='user32.MessageBoxA;kernel32.SetDefaultDllDirectories;kernel32.SetDllDirectoryA'
timeout 60 "$wine_run" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d "$relayed" /f \
  </dev/null >/dev/null 2>&1 || { echo "FAIL: cannot limit Wine's relay trace"; exit 1; }

# Wine's %TEMP%, as Wine itself reports it, and its Linux path.
temp_win=$(timeout 60 "$wine_run" cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
temp_win=${temp_win%\\}
temp_unix=$(timeout 60 "$wine_run" winepath -u "$temp_win" </dev/null 2>/dev/null | tr -d '\r')
temp_unix=${temp_unix%/}
[[ -n $temp_win && -d $temp_unix ]] || { echo "FAIL: no %TEMP% from Wine ('$temp_win' -> '$temp_unix')"; exit 1; }
echo "Wine's %TEMP% is $temp_win ($temp_unix)"

fail=0
pass() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }
# check DESCRIPTION COMMAND...: runs the command; its success passes the check.
check() { local what=$1; shift; if "$@"; then pass "$what"; else bad "$what"; fi; }
empty_folder() { [[ -z $(ls -A "$1") ]]; }

# Empties %TEMP%: every case starts from a known folder.
reset_temp() { find "$temp_unix" -mindepth 1 -delete 2>/dev/null || { chmod -R u+w "$temp_unix"; find "$temp_unix" -mindepth 1 -delete; }; }

# How long a box may take to show, in seconds.
box_wait=60

# find_window CAPTION SECONDS: prints the id of a visible window of that caption, asking the X
# server again every 0.2 s until it shows one or the time is up. One short xdotool call per look:
# a window that goes away while xdotool walks the tree (Wine makes and destroys several while a
# prefix or a program starts) ends that xdotool with an X error (BadWindow), and a single
# long-running "search --sync" would then give up at once instead of waiting.
find_window() {
  local caption=$1 deadline=$((SECONDS + $2)) id
  while (( SECONDS < deadline )); do
    id=$(timeout 10 xdotool search --onlyvisible --name "^${caption}\$" 2>>"$work/xdotool.log" | head -n 1)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# show_windows: what the X server and Wine have at this moment, so that a failure explains itself:
# every named window with its map state, the Wine processes, and xdotool's own complaints.
show_windows() {
  echo "--- windows on display $DISPLAY (id, map state, name)"
  xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) \("[^"]*"\).*/\1 \2/p' |
    while read -r id name; do
      echo "$id $(xwininfo -id "$id" 2>/dev/null | sed -n 's/^ *Map State: //p') $name"
    done
  echo "--- Wine processes"
  ps -eo pid,etimes,args | grep -i -E '\.exe|wineserver' | grep -v -E ' (grep|bash|timeout) '
  echo "--- xdotool's messages (last 5)"
  tail -n 5 "$work/xdotool.log" 2>/dev/null
}

# answer_box NAME CAPTION KEY: waits up to $box_wait seconds for the box of that caption, presses
# KEY in it and waits until it is gone. A box that does not show is a failure of NAME, printed with
# what the screen and Wine held at that moment.
answer_box() {
  local name=$1 box=$2 key=$3 window waited=$SECONDS
  if ! window=$(find_window "$box" "$box_wait"); then
    bad "$name: no visible window captioned \"$box\" within $box_wait s"
    show_windows
    return 1
  fi
  pass "$name: the box \"$box\" is shown (after $((SECONDS - waited)) s)"
  timeout 10 xdotool windowfocus --sync "$window" 2>>"$work/xdotool.log"
  timeout 10 xdotool key --clearmodifiers "$key" 2>>"$work/xdotool.log"
  # Gone when the X server no longer has it visible (a next box is looked for only after that).
  for _ in $(seq 1 100); do
    [[ -z $(timeout 10 xdotool search --onlyvisible --name "^${box}\$" 2>>"$work/xdotool.log") ]] && break
    sleep 0.1
  done
  return 0
}

# run_setup NAME KEY [ERROR_CAPTION]: starts Setup, answers the confirmation with KEY and, when
# given, then the error box of that caption with Return, and waits for the end. Sets $status (the
# exit code, 124 when it did not end) and leaves Wine's trace in $work/NAME.trace.
run_setup() {
  local name=$1 key=$2 error_box=${3:-} pid
  WINEDEBUG=trace+msgbox,+relay timeout 90 "$wine_run" "$setup" </dev/null >"$work/$name.out" 2>"$work/$name.trace" &
  pid=$!
  answer_box "$name" "$caption" "$key" && [[ -n $error_box ]] && answer_box "$name" "$error_box" Return
  wait "$pid"
  status=$?
}

# shown_text TEXT RUN: the message box of that run showed TEXT.
shown_text() { grep -F -q -- ":trace:msgbox:MSGBOX_OnInit L\"$1\"" "$work/$2.trace"; }
# asked TEXT CAPTION STYLE RUN: that run called MessageBoxA with no owner, TEXT, CAPTION and STYLE
# (hexadecimal, 8 digits), as the relay trace quotes it.
asked() {
  grep -E -q -- ":Call user32\.MessageBoxA\(0+,[0-9a-f]+ \"$(regex "$1")\",[0-9a-f]+ \"$(regex "$2")\",0*$3\)" "$work/$4.trace"
}
regex() { sed 's/[][\.*^$?+(){}|]/\\&/g' <<<"$1"; }

# --- No -----------------------------------------------------------------------------------------------
reset_temp
run_setup no n
check "No ends with exit code 0" test "$status" -eq 0
check "the box shows the confirmation text" shown_text "$text" no
check "MessageBoxA: no owner, the text, the caption, Yes/No with the question icon (0x24)" \
  asked "$text" "$caption" 24 no
check "No creates nothing in %TEMP%" empty_folder "$temp_unix"
# The library search is restricted to the system folder before the message box loads anything.
search_restricted_first() {
  awk '/:Call KERNEL32\.(SetDefaultDllDirectories\(0*800\)|SetDllDirectoryA\()/ { restricted = 1 }
       /:Call user32\.MessageBoxA\(/ { boxed = 1; exit !restricted } END { if (!boxed) exit 1 }' "$work/$1.trace"
}
check "the library search is restricted (SetDefaultDllDirectories) before MessageBoxA" search_restricted_first no

# --- Yes ----------------------------------------------------------------------------------------------
reset_temp
echo stale >"$temp_unix/setup.exe"
chmod a-w "$temp_unix/setup.exe"
echo old >"$temp_unix/Setup.dat"
run_setup yes Return
check "Yes ends with exit code 0" test "$status" -eq 0
check "Setup.dat is gone" test ! -e "$temp_unix/Setup.dat"
check "the stale read-only setup.exe is gone" test ! -e "$temp_unix/setup.exe"

expected=$(cd "$payload" && find . -mindepth 1 | sed 's|^\./||' | sort)
marker=
if [[ $(head -c 2 "$payload/zqSetup.exe" 2>/dev/null) == MZ ]]; then
  marker=zqsetup-marker.txt
  # zqSetup.exe is started and not waited for: give it a moment.
  for _ in $(seq 1 200); do [[ -s $temp_unix/$marker ]] && break; sleep 0.1; done
fi
while read -r entry; do
  if [[ -d $payload/$entry ]]; then
    check "folder $entry is made" test -d "$temp_unix/$entry"
    continue
  fi
  if ! cmp -s "$payload/$entry" "$temp_unix/$entry"; then bad "$entry differs or is missing"; continue; fi
  # The archive keeps the time in two-second steps.
  want=$(stat -c %Y "$payload/$entry")
  got=$(stat -c %Y "$temp_unix/$entry")
  if (( got - want > 2 || want - got > 2 )); then
    bad "$entry has time $(date -u -d "@$got" '+%F %T'), want $(date -u -d "@$want" '+%F %T')"
  else
    pass "$entry is extracted with its content and time ($(date -u -d "@$got" '+%F %T') UTC)"
  fi
done <<<"$expected"
left=$(cd "$temp_unix" && find . -mindepth 1 | sed 's|^\./||' | grep -v -x -F "${marker:-/}" | sort)
check "nothing but the payload is left in %TEMP%" test "$left" == "$expected" ||
  diff <(echo "$expected") <(echo "$left")

if [[ -n $marker ]]; then
  if [[ -s $temp_unix/$marker ]]; then
    folder=$(sed -n 's/^folder=//p' "$temp_unix/$marker" | tr -d '\r')
    program=$(sed -n 's/^program=//p' "$temp_unix/$marker" | tr -d '\r')
    # Windows paths compare without regard to case.
    check "zqSetup.exe ran with %TEMP% as its working folder ($folder)" test "${folder,,}" == "${temp_win,,}\\"
    check "the program started is %TEMP%\\zqSetup.exe ($program)" test "${program,,}" == "${temp_win,,}\\zqsetup.exe"
  else
    bad "zqSetup.exe left no marker in %TEMP% within 20 s"
  fi
else
  echo "note: the payload's zqSetup.exe is not a Windows program, so its launch is not checked"
fi

# --- A work file that cannot be written -------------------------------------------------------------
reset_temp
mkdir "$temp_unix/Setup.dat"
# The error box appears after the confirmation: answer Yes, then find the error box.
run_setup denied Return "Application Error"
check "an unwritable work file ends with exit code 1" test "$status" == 1
check "the error box names the error" shown_text "File access denied" denied
check "MessageBoxA: the error text, \"Application Error\", task-modal with the stop icon (0x2010)" \
  asked "File access denied" "Application Error" 2010 denied
check "nothing was extracted" test "$(ls -A "$temp_unix")" == Setup.dat

reset_temp
if [[ $fail -ne 0 ]]; then
  echo "--- Wine's trace of the last run"; tail -n 20 "$work/denied.trace"
fi
exit $fail
