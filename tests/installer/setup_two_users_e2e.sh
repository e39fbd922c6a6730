#!/usr/bin/env bash
# Runs the Linux build of Setup as an unprivileged user (the runner) whose TMPDIR is shared: a
# folder that everyone may write to, with the sticky bit, as /tmp is. Before each run a second
# unprivileged user (the planter) has put something there, one row each:
#   - planted-program: a zqSetup.exe of the planter's (a script, read-only to the runner);
#   - linked-subfolder: a folder data/ whose levels/ is a link to a folder holding a link
#     level1.dat to a file of the runner's (the payload holds data/levels/level1.dat);
#   - work-file-link, work-file-fifo, work-file-folder: Setup.dat as a link to a file of the
#     runner's, as a FIFO, as a folder;
#   - squatted-private-name: the name that the runner's private folder takes (learnt from a first
#     run) as a link to a folder of the planter's that holds a zqSetup.exe.
# In every row: Setup ends with exit code 0; no file outside the runner's private folder changes
# (type, mode, owner, size, time, link target, content); no planted program runs; the private
# folder is a folder of the runner's of mode 0700 inside TMPDIR; and the payload's own zqSetup.exe
# runs there.
#
# Two users are needed: as root the script makes them (useradd, once) and becomes them with setpriv
# or runuser. Without root, or without those tools, it skips (exit code 77) and says why.
# Usage: setup_two_users_e2e.sh SETUP_BINARY
set -u
[[ $# -eq 1 ]] || { echo "usage: setup_two_users_e2e.sh SETUP_BINARY" >&2; exit 2; }
setup_built=$1
skip() { echo "SKIPPED: $*"; exit 77; }

runner_name=zqrunner
planter_name=zqplanter

# --- Two unprivileged users ---------------------------------------------------------------------------
[[ $(id -u) -eq 0 ]] || skip "acting as two users needs root (setpriv or runuser), and this runs as $(id -un)"
ensure_user() {
  id -u "$1" >/dev/null 2>&1 && return 0
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$1" >/dev/null 2>&1
  id -u "$1" >/dev/null 2>&1  # another run may have made it meanwhile
}
command -v useradd >/dev/null || skip "useradd is missing, so the two users cannot be made"
ensure_user "$runner_name" || skip "cannot make the user $runner_name"
ensure_user "$planter_name" || skip "cannot make the user $planter_name"
runner_uid=$(id -u "$runner_name")
planter_uid=$(id -u "$planter_name")
# as USER COMMAND...: runs the command as that user alone (no supplementary groups), with a clean
# environment: PATH, HOME (the user's folder of this test) and TMPDIR (the row's shared folder).
if command -v setpriv >/dev/null; then
  become() { setpriv --reuid="$(id -u "$1")" --regid="$(id -g "$1")" --clear-groups -- "${@:2}"; }
elif command -v runuser >/dev/null; then
  become() { runuser -u "$1" -- "${@:2}"; }
else
  skip "neither setpriv nor runuser is installed"
fi
as() {
  local user=$1 user_home=$home; shift
  [[ $user == "$planter_name" ]] && user_home=$planter_home
  become "$user" env -i PATH=/usr/bin:/bin HOME="$user_home" TMPDIR="${tmpdir:-/tmp}" "$@"
}

# --- The stage ----------------------------------------------------------------------------------------
# Under /tmp, which every user can pass through (a TMPDIR of the caller's may not be).
work=$(mktemp -d -p /tmp)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/bin"
cp "$setup_built" "$work/bin/Setup"
chmod 755 "$work/bin" "$work/bin/Setup"
setup=$work/bin/Setup
# The runner's own files: its home folder, private.
home=$work/home
mkdir "$home"
printf 'export PS1=mine\n' >"$home/.bashrc"
printf 'PATH=$PATH:mine\n' >"$home/.profile"
chown -R "$runner_uid:$(id -g "$runner_name")" "$home"
chmod 700 "$home"
# Where a planted program would leave its trace, and the planter's own folder.
flags=$work/flags
mkdir "$flags" && chmod 1777 "$flags"
planter_home=$work/planter
mkdir "$planter_home" && chown "$planter_uid:$(id -g "$planter_name")" "$planter_home" && chmod 755 "$planter_home"

fail=0
pass() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }

# A planted program: a shell script that leaves a flag named after its row when it runs.
mkdir "$work/plants"
for row in planted-program squatted-private-name; do
  printf '#!/bin/sh\necho "ran as $(id -un) in $(pwd)" > %s/%s\n' "$flags" "$row" >"$work/plants/$row"
done
chmod -R a+rX "$work/plants"

# snapshot FOLDER...: every path below the folders, with type, mode, owner, link target, and for
# everything but folders size and time, for regular files the content hash. Never opens a FIFO.
snapshot() {
  find "$@" -printf '%p %y %m %u %l\n' 2>/dev/null
  find "$@" ! -type d -printf '%p %s %T@\n' 2>/dev/null
  find "$@" -type f -exec sha256sum {} + 2>/dev/null
}

# plant ROW: what the planter puts into $tmpdir before the run.
plant() {
  case $1 in
    planted-program)
      as "$planter_name" sh -c 'cp "$0" "$TMPDIR/zqSetup.exe" && chmod 555 "$TMPDIR/zqSetup.exe"' \
        "$work/plants/planted-program" ;;
    linked-subfolder)
      as "$planter_name" sh -c 'mkdir -p "$TMPDIR/data" "$TMPDIR/elsewhere/lv" &&
        ln -s "$0/.bashrc" "$TMPDIR/elsewhere/lv/level1.dat" && ln -s "$TMPDIR/elsewhere/lv" "$TMPDIR/data/levels"' \
        "$home" ;;
    work-file-link)
      as "$planter_name" sh -c 'ln -s "$0/.profile" "$TMPDIR/Setup.dat"' "$home" ;;
    work-file-fifo)
      as "$planter_name" sh -c 'mkfifo -m 666 "$TMPDIR/Setup.dat"' ;;
    work-file-folder)
      as "$planter_name" sh -c 'mkdir -m 777 "$TMPDIR/Setup.dat"' ;;
    squatted-private-name)
      as "$planter_name" sh -c 'mkdir -m 777 "$HOME/squat" && cp "$0" "$HOME/squat/zqSetup.exe" &&
        chmod 755 "$HOME/squat/zqSetup.exe" && ln -s "$HOME/squat" "$TMPDIR/$1"' \
        "$work/plants/squatted-private-name" "$private_name" ;;
  esac
}

# run_row ROW: a fresh shared TMPDIR, the row's plant, Setup answered "y" as the runner, the checks.
run_row() {
  local row=$1 private out status
  tmpdir=$work/$row
  mkdir "$tmpdir" && chmod 1777 "$tmpdir"
  plant "$row" || { bad "$row: the planter could not plant"; return; }
  snapshot "$tmpdir" "$home" "$planter_home" >"$work/$row.before"
  out=$work/$row.out
  echo y | as "$runner_name" timeout 60 "$setup" >"$out" 2>&1
  status=$?
  [[ $status -eq 0 ]] && pass "$row: Setup ends with exit code 0" || { bad "$row: Setup ends with exit code $status"; cat "$out"; }

  # The private folder: the one new folder of the runner's in TMPDIR.
  private=$(find "$tmpdir" -mindepth 1 -maxdepth 1 -type d -user "$runner_name" -perm 700)
  if [[ -z $private || $(wc -l <<<"$private") -ne 1 ]]; then
    bad "$row: no single private folder of the runner's with mode 0700 in TMPDIR ('$private')"
    private=$tmpdir/no-private-folder  # the other checks still tell what happened
  else
    pass "$row: Setup worked in the private folder $private"
    [[ $row == first ]] && private_name=$(basename "$private")
  fi

  # The payload's zqSetup.exe is started detached: its line reaches the output a moment later.
  # (Its first line follows the box's prompt on the same line.)
  ran_in_private() { sed 's/^\[y\/N\] //' "$out" | grep -q -x -F "zqSetup.exe: running in $private"; }
  for _ in $(seq 1 100); do ran_in_private && break; sleep 0.1; done
  ran_in_private && pass "$row: the payload's zqSetup.exe ran in it" ||
    { bad "$row: the payload's zqSetup.exe did not run in $private"; cat "$out"; }
  [[ -f $private/data/levels/level1.dat && ! -L $private/data/levels/level1.dat ]] &&
    pass "$row: the payload's data/levels/level1.dat is a file in the private folder" ||
    bad "$row: data/levels/level1.dat is missing from the private folder"

  # Nothing else changed: the snapshot without the private folder is the one from before.
  snapshot "$tmpdir" "$home" "$planter_home" | grep -v -F -e "$private " -e "$private/" >"$work/$row.after"
  if diff "$work/$row.before" "$work/$row.after" >"$work/$row.diff"; then
    pass "$row: no file outside the private folder changed"
  else
    bad "$row: files outside the private folder changed:"; cat "$work/$row.diff"
  fi
  if [[ -n $(ls -A "$flags") ]]; then
    bad "$row: a planted program ran: $(cd "$flags" && grep -H . ./*)"
    rm -f "$flags"/*
  else
    pass "$row: no planted program ran"
  fi
}

echo "runner $runner_name ($runner_uid), planter $planter_name ($planter_uid)"
private_name=
run_row first
rows="planted-program linked-subfolder work-file-link work-file-fifo work-file-folder squatted-private-name"
[[ -n $private_name ]] || { bad "no private folder to learn its name from: row squatted-private-name left out"; rows=${rows% *}; }
for row in $rows; do
  run_row "$row"
done
exit $fail
