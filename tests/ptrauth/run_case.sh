#!/bin/sh
# run_case.sh — runs one case of a pointer-authentication program under qemu, each attempt a fresh
# qemu process with keys of its own, until the case ends as it expects; at most four attempts.
#   run_case.sh QEMU PROGRAM CASE
# Here an authentication code is 7 bits (bits 48-54 of a user address), so a wrongly signed pointer
# still authenticates once in 128 tries, and a case that must fault runs to the end about that
# often; the same holds for a comparison of two signatures in keys_are_on. Four fresh key sets
# make that 1 in 2^28. A disagreement that keys do not explain (a signed pointer refused, a
# wrong one always accepted) repeats in every process, so the attempts hide no fault of the seam.
qemu=$1 program=$2 case=$3
attempt=1
while :; do
  "$qemu" -cpu max "$program" "$case" && exit 0
  status=$?
  [ $status -eq 2 ] && exit 2  # no such case: nothing to try again
  [ $attempt -ge 4 ] && exit 1
  attempt=$((attempt + 1))
  echo "attempt $attempt, with new keys"
done
