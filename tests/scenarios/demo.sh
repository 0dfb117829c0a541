#!/usr/bin/env bash
# demo.sh — the demonstration as `make demo` runs it (its script, device/cli/demo.script, on a
# device of its own with a screenshot of each step), compared, normalised as scenario.sh does,
# with demo.expected beside this file; each step's picture must be a PNG of the phone's screen.
# Which host logs a step first is the device's own race, as it is a phone's: the lines of a
# notification received and of the Settings app brought up (which a respring may cut short) are
# left out, as the scenarios leave them out.
set -u
tool=$1
here=$(dirname "$0")
shots=$(mktemp -d /tmp/fl-demo-shots-XXXXXX)
trap 'rm -rf "$shots"' EXIT
actual=$("$tool" demo --screenshots "$shots" 2>&1 | sed -E \
  -e 's#/tmp/fernloop-demo-[A-Za-z0-9]+#ROOT#g' \
  -e "s#$shots#SHOTS#g" \
  -e 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' \
  -e 's/\[[0-9]+\]//g' \
  -e 's/pid [0-9]+(, [0-9]+ KiB)?/pid N/g' | grep -Ev ': received |: brought up com.apple.Preferences')
if [ "${UPDATE_EXPECTED:-}" = 1 ]; then printf '%s\n' "$actual" > "$here/demo.expected"; fi
diff -u "$here/demo.expected" <(printf '%s\n' "$actual") || exit 1
pictures=$(ls "$shots"/*.png | wc -l)
want=$(grep -c '^step ' "$here/../../device/cli/demo.script")
# Every step but the last, which stops the device, leaves its picture.
if [ "$pictures" -ne $((want - 1)) ]; then echo "$pictures pictures for $want steps"; exit 1; fi
# A PNG (its signature, then its header's width and height) of the screen at two pixels a point.
for p in "$shots"/*.png; do
  signature=$(od -An -tx1 -N8 "$p" | tr -d ' \n')
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$p")
  size="$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))x$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))"
  if [ "$signature" != 89504e470d0a1a0a ] || [ "$size" != 750x1624 ]; then
    echo "$p is no picture of the screen ($signature, $size)"; exit 1
  fi
done
