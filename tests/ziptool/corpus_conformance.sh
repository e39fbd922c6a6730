#!/usr/bin/env bash
# Conformance of the built ziptool over the conformance corpus of archives that other archivers made.
#
# For every archive and entry of EXPECTED.tsv, `ziptool test` and `ziptool extract` must give the
# expected content (its SHA-256) or the expected refusal, never a crash and never a wrong file:
#   ok                     test OK; extract writes the content (a name that would leave the
#                          target folder is refused instead, and nothing is written for it)
#   ok+zip64*, ok+unadjusted-offsets
#                          the same: ziptool reads the ZIP64 records and finds a directory whose
#                          offsets were not adjusted to the bytes in front of the archive
#   dir                    test OK; extract makes the folder
#   refuse:encrypted       refused as encrypted, or as an unsupported method; no file
#   refuse:method-N...     refused as unsupported method N; no file
# Entries of a method that the engine does not decode may also be refused as unsupported. Which
# methods it decodes, ziptool says itself: --version names them ("methods: stored shrunk ..."), and
# list shows each entry's method under the same name (a method it does not decode as its number).
# Entries listed twice under one name (two central entries of one local header) overlap: ziptool
# refuses both as "overlapping data", which is what a careful extractor does with such an archive.
# A name without the UTF-8 flag (general purpose bit 11) is in code page 437 and is extracted under
# its UTF-8 form; iconv gives the expected one.
#
# Usage: corpus_conformance.sh ZIPTOOL CORPUS_DIR
set -u
export LC_ALL=C

ziptool=$1
corpus=$2
expected_tsv=$corpus/EXPECTED.tsv
[ -x "$ziptool" ] || { echo "no ziptool at $ziptool"; exit 2; }
[ -f "$expected_tsv" ] || { echo "no $expected_tsv"; exit 2; }

# The names of the methods the engine decodes, blank-separated with a blank at each end.
decoded_methods=" $("$ziptool" --version | sed -n 's/^methods: //p') "
[ -n "${decoded_methods// /}" ] || { echo "ziptool --version names no decoded methods"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
checked=0
fail() {
  echo "FAIL $archive #$index $shown ($status): $*"
  failures=$((failures + 1))
}

# Whether an entry name would leave the folder it is extracted into ("/" and "\" both separate).
unsafe_name() {
  local n=${1//\\//}
  case $n in /* | *:*) return 0 ;; esac
  case /$n/ in */../*) return 0 ;; esac
  return 1
}

# The outcome column of a result line of test or extract: two spaces, the outcome, at least two
# spaces, the name.
# Sets the variable named $1 to it.
outcome() {
  local line=${2#  }
  printf -v "$1" '%s' "${line%%  *}"
}

archives=$(tail -n +2 "$expected_tsv" | cut -f1 | uniq)
for archive in $archives; do
  path=$corpus/archives/$archive
  rm -rf "$work/run"
  mkdir -p "$work/run/a/b"
  out=$work/run/a/b/out

  "$ziptool" test "$path" >"$work/test.out" 2>"$work/test.err"
  test_rc=$?
  "$ziptool" extract "$path" -d "$out" >"$work/extract.out" 2>"$work/extract.err"
  extract_rc=$?
  mapfile -t test_lines < <(grep '^  ' "$work/test.out")
  mapfile -t extract_lines < <(grep '^  ' "$work/extract.out")
  # Each entry's method as list names it (the first column of its row), in directory order.
  mapfile -t listed_methods < <("$ziptool" list -q "$path" 2>/dev/null | awk '{print $1}')
  # The content hash of every file extracted, by its path below the target folder.
  declare -A extracted_sha=()
  if [ -d "$out" ]; then
    while IFS= read -r -d '' f; do
      read -r got _ < <(sha256sum "$f")
      extracted_sha[${f#"$out"/}]=$got
    done < <(find "$out" -type f -print0)
  fi

  index=-; shown=-; status=-
  # The names this archive lists more than once.
  declare -A listed_twice=()
  while IFS= read -r twice; do listed_twice[$twice]=1; done < <(awk -F'\t' -v a="$archive" 'NR > 1 && $1 == a {print $3}' "$expected_tsv" | sort | uniq -d)
  for rc in "$test_rc" "$extract_rc"; do
    [ "$rc" -le 2 ] || fail "ziptool ended with $rc (a crash?): $(cat "$work/test.err" "$work/extract.err")"
  done
  [ "$test_rc" = 2 ] && [ "$extract_rc" != 2 ] && fail "test refused the archive, extract did not"

  # Path below the target folder and content hash of every entry of this archive.
  declare -A expected_sha=()
  all_ok=1
  while IFS=$'\t' read -r _ index name method flags _ _ _ status sha; do
    checked=$((checked + 1))
    shown=$name
    printf -v raw '%b' "$name"  # EXPECTED.tsv writes names as Python's unicode_escape of latin-1
    if (( (flags & 0x800) == 0 )) && [[ $raw == *[$'\x80'-$'\xff']* ]]; then
      raw=$(printf '%s' "$raw" | iconv -f CP437 -t UTF-8)
    fi
    rel=${raw//\\//}
    expected_sha[$rel]="${expected_sha[$rel]:-} $sha"
    file=$out/$rel
    may_refuse=0
    # An entry that list does not show is held to the strict rule.
    shown_method=${listed_methods[$index]:-}
    if [ "$status" = ok ] && [ -n "$shown_method" ] && [[ $decoded_methods != *" $shown_method "* ]]; then
      may_refuse=1
    fi

    if [ "$test_rc" = 2 ] || [ "$index" -ge "${#test_lines[@]}" ]; then
      # The archive, or this entry, was not listed at all.
      all_ok=0
      [ "$may_refuse" = 1 ] || fail "not listed (test exit code $test_rc)"
      continue
    fi
    outcome tested "${test_lines[$index]}"
    outcome extracted "${extract_lines[$index]:-}"
    [ "$tested" = OK ] || all_ok=0

    case $status in
      ok | ok+*)
        if [ "$tested" = "overlapping data" ] && [ -n "${listed_twice[$name]:-}" ]; then
          [ "$extracted" = "overlapping data" ] || fail "extract says '$extracted' for an overlapping entry"
          continue
        fi
        if [ "$may_refuse" = 0 ] && [ "$tested" != OK ]; then fail "test says '$tested'"; fi
        if [ "$may_refuse" = 1 ] && [ "$tested" != OK ] && [ "$status" = ok ] &&
          [ "$tested" != "unsupported method $method" ]; then
          fail "test says '$tested' for a method still refused as unsupported"
        fi
        if unsafe_name "$raw"; then
          [ "$extracted" = refused ] || fail "extract says '$extracted' for an unsafe name"
        elif [ -f "$file" ]; then
          [ "${extracted_sha[$rel]}" = "$sha" ] || fail "extracted content differs"
          case $extracted in
            extracted | "exists, kept") ;;
            *) fail "extract says '$extracted' but left a file" ;;
          esac
        elif [ "$may_refuse" = 0 ]; then
          fail "not extracted: '$extracted'"
        fi
        ;;
      dir)
        [ "$tested" = OK ] || fail "test says '$tested'"
        [ -d "$file" ] || fail "no folder: '$extracted'"
        ;;
      refuse:encrypted)
        case $tested in encrypted | "unsupported method $method") ;; *) fail "test says '$tested'" ;; esac
        [ "$tested" = "$extracted" ] || fail "extract says '$extracted'"
        ;;
      refuse:method-*)
        want=${status#refuse:method-}
        want=${want%%+*}
        [ "$tested" = "unsupported method $want" ] || fail "test says '$tested'"
        [ "$extracted" = "unsupported method $want" ] || fail "extract says '$extracted'"
        ;;
      *)
        fail "unknown status in EXPECTED.tsv"
        ;;
    esac
  done < <(awk -F'\t' -v a="$archive" 'NR > 1 && $1 == a' "$expected_tsv")

  index=-; shown=-; status=-
  if [ "$test_rc" != 2 ]; then
    if [ "$all_ok" = 1 ] && [ "$test_rc" != 0 ]; then fail "test exit code $test_rc, every entry OK"; fi
    if [ "$all_ok" = 0 ] && [ "$test_rc" != 1 ]; then fail "test exit code $test_rc with entries not OK"; fi
  fi

  # Never a wrong file: every file extracted is an entry's expected content, and nothing lands
  # beside the target folder.
  [ "$(ls -A "$work/run/a")" = b ] && [ "$(ls -A "$work/run/a/b")" = "$( [ -d "$out" ] && echo out)" ] ||
    fail "something was written outside the target folder: $(find "$work/run" -mindepth 1 | head -5)"
  for rel in "${!extracted_sha[@]}"; do
    [[ " ${expected_sha[$rel]:-} " == *" ${extracted_sha[$rel]} "* ]] ||
      { shown=$rel; fail "a file that matches no entry's content"; }
  done
  unset extracted_sha expected_sha listed_twice listed_methods
done

echo "ziptool conformance: $checked entries of $(echo "$archives" | wc -w) archives, $failures failures" \
  "(decoded methods:${decoded_methods% })"
# An empty corpus checks nothing: that is a failure, not a pass.
[ "$checked" -gt 0 ] || { echo "FAIL: no entries checked in $expected_tsv"; exit 1; }
[ "$failures" = 0 ]
