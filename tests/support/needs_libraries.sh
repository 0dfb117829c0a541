#!/bin/sh
# needs_libraries.sh — fails unless the shared object $1 names each following library (a prefix
# of the soname) among its NEEDED entries: what the dynamic loader brings in with it.
lib="$1"
shift
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
missing=""
for want in "$@"; do
  printf '%s\n' "$needed" | grep -q "^$want" || missing="$missing $want"
done
if [ -n "$missing" ]; then
  echo "$lib does not need:$missing"
  echo "it needs: $(echo $needed)"
  exit 1
fi
