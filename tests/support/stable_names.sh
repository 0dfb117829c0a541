#!/bin/sh
# stable_names.sh — whether every CTest name of a build is a name that stays from build to build
# and names one test: none holds what gtest prints of a parameter it has no text for (its bytes,
# which change with every build: "32-byte object <...>", or a "# GetParam() = " comment), and no
# two tests share one. The check fails first on two listings that break each rule.
#   stable_names.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check LISTING: the names of `ctest -N`'s LISTING that break a rule, one a line; fails on any.
check() {
  sed -n 's/^ *Test *#[0-9]*: //p' "$1" > "$work/names"
  bad=$(grep -E -e '-byte object <' -e '# GetParam\(\) = ' "$work/names"; sort "$work/names" | uniq -d)
  [ -z "$bad" ] || { printf '%s\n' "$bad"; return 1; }
}

cat > "$work/bytes" <<'LISTING'
  Test  #1: Cases/BadPane.TheSettingsAppShowsWhatItCanAndWritesNothing/missing
  Test  #2: Cases/BadPane.TheSettingsAppShowsWhatItCanAndWritesNothing/noEntry  # GetParam() = 32-byte object <B8-D7 95-7B>
LISTING
cat > "$work/twice" <<'LISTING'
  Test  #1: objc.Processes/Role.OnlyTheNamedProcessesAct/0
  Test  #2: objc.Processes/Role.OnlyTheNamedProcessesAct/0
LISTING
check "$work/bytes" > /dev/null && { echo "FAIL: a name with a parameter's bytes passed"; exit 1; }
check "$work/twice" > /dev/null && { echo "FAIL: two tests of one name passed"; exit 1; }

ctest --test-dir "$build" -N > "$work/listing" || { echo "FAIL: ctest -N failed"; exit 1; }
grep -q '^Total Tests: [1-9]' "$work/listing" || { echo "FAIL: no tests listed in $build"; exit 1; }
if ! check "$work/listing" > "$work/bad"; then
  echo "FAIL: CTest names that change from build to build or name two tests:"
  cat "$work/bad"
  exit 1
fi
echo "every name stays and names one test"
