#!/bin/sh
# loads_none_of.sh — fails if the program $1, as the dynamic loader starts it, loads a library
# whose name starts with any of the following words: every library it brings in before main,
# the libraries' own needs included (what ldd lists), not only the program's NEEDED entries.
program="$1"
shift
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$program" | sed -n 's/^[[:space:]]*\([^[:space:]]*\).*/\1/p' | sed 's|.*/||')
[ -n "$loaded" ] || { echo "the loader listed nothing for $program"; exit 1; }
found=""
for unwanted in "$@"; do
  hit=$(printf '%s\n' "$loaded" | grep "^$unwanted" | head -1)
  [ -z "$hit" ] || found="$found $hit"
done
if [ -n "$found" ]; then
  echo "$program loads:$found"
  exit 1
fi
