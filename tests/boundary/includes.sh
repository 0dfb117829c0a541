#!/bin/sh
# includes.sh — fails when a tweak source includes anything but the interface (<...>) and the
# tweak's own folders, or reads a representation the interface does not show.
dir="$1"
bad=$(grep -rnE '#include "(\.\./|host/|hostkit/|device/|platform/)|->isa\b|\bisa ==|->items\b' "$dir" --include='*.cpp' --include='*.h')
if [ -n "$bad" ]; then
  echo "$bad"
  exit 1
fi
own=$(grep -rhoE '#include "[^"]+"' "$dir" --include='*.cpp' --include='*.h' | sed 's/#include "//; s/"$//' | sort -u)
for f in $own; do
  [ -f "$dir/$f" ] || case "$f" in */*) echo "not a tweak header: $f"; exit 1 ;; esac
done
exit 0
