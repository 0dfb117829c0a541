#!/usr/bin/env bash
# scenario.sh — runs one device scenario on a device of its own and compares what
# fernloop-device printed, normalised (times, pids and the root removed), with the expected
# text beside the script. A script's "# ignore: REGEX" lines name output lines to leave out
# (what races on a real device too, such as whether an app came up before SpringBoard died).
# With a third argument "rootless" the device is laid out as a rootless phone and its paths
# under var/jb are read as the rootful ones: both layouts must tell the same story.
set -u
tool=$1 script=$2 expected=${2%.script}.expected layout=${3:-rootful}
flags=()
[ "$layout" = rootless ] && flags=(--rootless)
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
if [ "${UPDATE_EXPECTED:-}" = 1 ]; then printf '%s\n' "$actual" > "$expected"; fi
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
  echo "--- device log ---"; "$tool" --root "$root" log 2>/dev/null
  exit 1
fi
