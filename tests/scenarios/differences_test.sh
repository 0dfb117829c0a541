#!/usr/bin/env bash
# differences_test.sh — a version's transcript kept as its difference from the reference still
# holds that version to every line: the pages scenario, copied with its transcript and its
# differences, run by scenario.sh on a version with a difference of its own (16.7) and on one
# without (14.8) after each change below, must pass or fail as the table says, and a failure
# must show the line at fault.
#   differences_test.sh FERNLOOP_DEVICE
set -u
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/fl-differences-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A fresh copy of the scenario, its reference and its differences.
fresh() {
  rm -rf "$work/s"
  mkdir "$work/s"
  cp "$here"/pages.script "$here"/pages.expected "$here"/pages.*.diff "$work/s/"
}
run() { "$here/scenario.sh" "$tool" "$work/s/pages.script" rootful "$1" > "$work/out" 2>&1; }
# expect NAME VERSION STATUS [TEXT...]: the run ends with STATUS and its output holds each TEXT.
expect() {
  local name=$1 version=$2 status=$3
  shift 3
  run "$version"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(head -c 3000 "$work/out")"
  for text in "$@"; do
    grep -qF -- "$text" "$work/out" || fail "$name: no \"$text\" in: $(head -c 3000 "$work/out")"
  done
}

fresh
expect "as kept" 16.7 0
expect "as kept, the reference's version" 14.8 0

# A hook line of one version's difference changed: that version fails, naming both lines.
fresh
sed -i 's/^+SpringBoard: FernLoop hooks: 4 live, 2 skipped$/+SpringBoard: FernLoop hooks: 5 live, 1 skipped/' "$work/s/pages.16.7.diff"
grep -q '5 live, 1 skipped' "$work/s/pages.16.7.diff" || fail "the 16.7 difference has no hook count to change"
expect "a hook line changed in the difference" 16.7 1 \
  "-SpringBoard: FernLoop hooks: 5 live, 1 skipped" "+SpringBoard: FernLoop hooks: 4 live, 2 skipped"
expect "the other versions keep passing" 14.8 0

# Without its difference the version is held to the reference's hooks, and fails on them.
fresh
rm "$work/s/pages.16.7.diff"
expect "no difference" 16.7 1 "-SpringBoard: FernLoop hooks: 3 live, 3 skipped" \
  "+SpringBoard:   -[_UIContextMenuActionView setTitle:] skipped: no such class"

# A reference whose hook line the difference takes away has changed: the difference no longer
# applies, which is said, and the version fails; the reference's version fails on the line.
fresh
sed -i 's/^SpringBoard: FernLoop hooks: 3 live, 3 skipped$/SpringBoard: FernLoop hooks: 2 live, 4 skipped/' "$work/s/pages.expected"
expect "a reference the difference does not fit" 16.7 1 "pages.16.7.diff does not apply to"
expect "a hook line changed in the reference" 14.8 1 "-SpringBoard: FernLoop hooks: 2 live, 4 skipped"

# A whole transcript of a version is refused, saying how to write its difference.
fresh
cp "$work/s/pages.expected" "$work/s/pages.14.8.expected"
expect "a version's whole transcript" 14.8 1 "UPDATE_EXPECTED=1"

# UPDATE_EXPECTED=1 writes the difference kept here, and none for a version without one.
fresh
rm "$work/s/pages.16.7.diff"
UPDATE_EXPECTED=1 run 16.7 || fail "UPDATE_EXPECTED=1 on 16.7: $(cat "$work/out")"
cmp -s "$work/s/pages.16.7.diff" "$here/pages.16.7.diff" ||
  fail "UPDATE_EXPECTED=1 wrote another difference: $(diff "$here/pages.16.7.diff" "$work/s/pages.16.7.diff")"
UPDATE_EXPECTED=1 run 14.8 || fail "UPDATE_EXPECTED=1 on 14.8: $(cat "$work/out")"
[ -f "$work/s/pages.14.8.diff" ] && fail "UPDATE_EXPECTED=1 wrote a difference for 14.8, which has none"

[ "$failures" -eq 0 ] && echo "all cases as expected"
exit $((failures > 0))
