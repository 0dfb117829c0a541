#!/bin/sh
# folders.sh — fails when the folders of a tweak tree include each other in a circle, directly
# or through others: every include between two folders must point one way. Prints each
# folder-to-folder include it found, then tsort's verdict.
dir="$1"
edges=$(cd "$dir" && grep -rHoE '#include "[^"/]+/[^"]+"' --include='*.cpp' --include='*.h' . |
  sed -E 's#^\./([^/]+)/[^:]*:\#include "([^/]+)/.*#\1 \2#' | awk '$1 != $2' | sort -u)
echo "$edges"
[ -n "$edges" ] || exit 0
echo "$edges" | tsort >/dev/null
