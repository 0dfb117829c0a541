#!/usr/bin/env bash
# scenario.sh — runs one device scenario on a device of its own and compares what
# fernloop-device printed, normalised (times, pids and the root removed), with the expected
# text beside the script. A script's "# ignore: REGEX" lines name output lines to leave out
# (what races on a real device too, such as whether an app came up before SpringBoard died).
# With a third argument "rootless" the device is laid out as a rootless phone and its paths
# under var/jb are read as the rootful ones: both layouts must tell the same story.
# A fourth argument is the iOS version the script's device starts as. The expected text is
# NAME.expected, written for the script's reference version (its "# reference: VERSION" line,
# 14.4 without one), with that version's number read as this one's; where a version tells a
# story of its own (the hooks it skips, its model), NAME.VERSION.diff holds only what differs,
# as `diff -u` writes it against that text, and is applied to it exactly (no fuzz).
# UPDATE_EXPECTED=1 writes the reference's transcript, or a version's difference (none when it
# has nothing of its own).
set -u
tool=$1 script=$2 layout=${3:-rootful} version=${4:-}
reference=$(sed -n 's/^# reference: //p' "$script")
reference=${reference:-14.4}
version=${version:-$reference}
expected=${2%.script}.expected
difference=${2%.script}.$version.diff
if [ -f "${2%.script}.$version.expected" ] && [ "${UPDATE_EXPECTED:-}" != 1 ]; then
  echo "${2%.script}.$version.expected: a version's transcript is kept as its difference from $expected;" \
    "UPDATE_EXPECTED=1 $0 $* writes it" >&2
  exit 1
fi
flags=(--ios "$version")
[ "$layout" = rootless ] && flags+=(--rootless)
root=$(mktemp -d /tmp/fl-dev-XXXXXX)
work=$(mktemp -d /tmp/fl-expected-XXXXXX)
trap '"$tool" --root "$root" stop >/dev/null 2>&1; rm -rf "$root" "$work"' EXIT
actual=$("$tool" --root "$root" "${flags[@]}" run "$script" 2>&1 | sed -E \
  -e "s#$root#ROOT#g" \
  -e 's#/var/jb/#/#g' \
  -e 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' \
  -e 's/\[[0-9]+\]//g' \
  -e 's/pid [0-9]+(, [0-9]+ KiB)?/pid N/g')
ignore=$(sed -n 's/^# ignore: //p' "$script")
if [ -n "$ignore" ]; then actual=$(printf '%s\n' "$actual" | grep -Ev -- "$ignore"); fi
# The reference's transcript, read for this version.
reference_text() { printf '%s\n' "$(sed "s/iOS ${reference//./\\.}\b/iOS $version/g" "$expected")"; }
if [ "${UPDATE_EXPECTED:-}" = 1 ]; then
  if [ "$version" = "$reference" ]; then
    printf '%s\n' "$actual" > "$expected"
  elif ! diff -u --label "$(basename "$expected")" --label "$(basename "$2" .script) on iOS $version" \
      <(reference_text) <(printf '%s\n' "$actual") > "$difference"; then
    :  # differs: the difference is written
  else
    rm -f "$difference"
  fi
  rm -f "${2%.script}.$version.expected"
fi
reference_text > "$work/want"
wanted=$(basename "$expected")
if [ "$version" != "$reference" ] && [ -f "$difference" ]; then
  wanted="$wanted with $(basename "$difference")"
  if ! patch --silent --force --fuzz=0 --no-backup-if-mismatch --reject-file="$work/rejected" \
      "$work/want" "$difference" > "$work/patch.out" 2>&1; then
    echo "$difference does not apply to $expected as read for iOS $version (UPDATE_EXPECTED=1 writes it anew):"
    cat "$work/patch.out" "$work/rejected" 2>/dev/null
    exit 1
  fi
fi
if ! diff -u --label "$wanted" --label "what the device printed" "$work/want" <(printf '%s\n' "$actual"); then
  echo "--- device log ---"; "$tool" --root "$root" log 2>/dev/null
  exit 1
fi
