#!/usr/bin/env bash
# scenario.sh — runs one device scenario on a device of its own and compares what
# fernloop-device printed, normalised (times, pids and the root removed), with the expected
# text beside the script. A script's "# ignore: REGEX" lines name output lines to leave out
# (what races on a real device too, such as whether an app came up before SpringBoard died).
# With a third argument "rootless" the device is laid out as a rootless phone and its paths
# under var/jb are read as the rootful ones: both layouts must tell the same story.
# A fourth argument is the iOS version the script's device starts as. The expected text is
# NAME.VERSION.expected where that version tells its own story, else NAME.expected, written for
# the script's reference version (its "# reference: VERSION" line, 14.4 without one), with that
# version's number read as this one's.
set -u
tool=$1 script=$2 layout=${3:-rootful} version=${4:-}
reference=$(sed -n 's/^# reference: //p' "$script")
reference=${reference:-14.4}
version=${version:-$reference}
expected=${2%.script}.$version.expected
[ -f "$expected" ] || expected=${2%.script}.expected
flags=(--ios "$version")
[ "$layout" = rootless ] && flags+=(--rootless)
root=$(mktemp -d /tmp/fl-dev-XXXXXX)
trap '"$tool" --root "$root" stop >/dev/null 2>&1; rm -rf "$root"' EXIT
actual=$("$tool" --root "$root" "${flags[@]}" run "$script" 2>&1 | sed -E \
  -e "s#$root#ROOT#g" \
  -e 's#/var/jb/#/#g' \
  -e 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' \
  -e 's/\[[0-9]+\]//g' \
  -e 's/pid [0-9]+(, [0-9]+ KiB)?/pid N/g')
ignore=$(sed -n 's/^# ignore: //p' "$script")
if [ -n "$ignore" ]; then actual=$(printf '%s\n' "$actual" | grep -Ev -- "$ignore"); fi
if [ "${UPDATE_EXPECTED:-}" = 1 ]; then
  if [ "$version" = "$reference" ]; then expected=${2%.script}.expected; else expected=${2%.script}.$version.expected; fi
  printf '%s\n' "$actual" > "$expected"
fi
want=$(cat "$expected")
if [ "$expected" = "${2%.script}.expected" ] && [ "$version" != "$reference" ]; then
  want=$(printf '%s\n' "$want" | sed "s/iOS ${reference//./\\.}\b/iOS $version/g")
fi
if ! diff -u <(printf '%s\n' "$want") <(printf '%s\n' "$actual"); then
  echo "--- device log ---"; "$tool" --root "$root" log 2>/dev/null
  exit 1
fi
