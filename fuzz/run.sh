#!/usr/bin/env bash
# run.sh — runs every fuzz target for SECONDS each, from the seed corpus in the tree (new inputs
# go to a scratch copy, never into the tree). Prints each target's executions; fails on a crash.
set -euo pipefail
build=$1 seconds=${2:-60}
# Crashes, hangs and broken properties are what the targets look for. Leaks are the sanitizer
# suite's (ctest under LeakSanitizer with slow unwinding and the named suppressions): what GCC's
# runtime and GNUstep Base keep cannot be told apart with the fast unwinding a fuzzer needs.
export ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
here=$(cd "$(dirname "$0")" && pwd)
status=0
cmake --build "$build" --target fuzz_seeds >/dev/null
for target in domain strings plist; do
  work=$(mktemp -d /tmp/fl-corpus-XXXXXX)
  log=$work/log
  # Regression inputs, run once each: the large generated files that once took SpringBoard's
  # stack, memory or time (deep nesting, a reference bomb, 100,001 keys), and the findings of
  # earlier runs. Then the fuzzing itself, from the small corpus in the tree, on inputs of at
  # most 4 KiB: a few thousand executions a second rather than a few dozen.
  regressions=("$here"/findings/"$target"-*)
  if [ "$target" != strings ]; then
    mkdir "$work/seeds" && "$build/fuzz/fuzz_seeds" "$work/seeds"
    regressions+=("$work"/seeds/*)
  fi
  if ! "$build/fuzz/fuzz_$target" -timeout=60 -rss_limit_mb=4096 -detect_leaks=0 "${regressions[@]}" >"$log" 2>&1; then
    echo "fuzz_$target: FAILED on a regression input"; tail -40 "$log"
    status=1
    rm -rf "$work"
    continue
  fi
  mkdir "$work/corpus"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 -detect_leaks=0 \
       -max_len=4096 ${FUZZ_FORK:+-fork=$FUZZ_FORK} -artifact_prefix="$work/" "$work/corpus" "$here/corpus/$target" >"$log" 2>&1; then
    # A forking run's parent prints no final count: its last "#N:" line is the total. (A grep
    # that finds nothing must not end the script under pipefail.)
    execs=$(grep -m1 -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    [ -n "$execs" ] || execs=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/^#([0-9]+).*/\1/' || true)
    echo "fuzz_$target: $execs executions, ${#regressions[@]} regression inputs, no crash"
  else
    echo "fuzz_$target: FAILED"; tail -40 "$log"; ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null || true
    status=1
  fi
  rm -rf "$work"
done
exit $status
