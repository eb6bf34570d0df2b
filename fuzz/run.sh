#!/bin/sh
# Runs the fuzzer for a given time on its corpus and tells how many inputs
# it ran; on a finding, shows the fuzzer's log and fails.
set -u
build=$1
seconds=$2
mkdir -p "$build/corpus"
log="$build/fuzz.log"
"$build/kelvo_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/" "$build/corpus" "$build/seeds" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  cat "$log"
  echo "fuzz: FAILED (status $status); the input is in $build/crash-* or $build/timeout-*" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: $runs inputs run in $seconds s, no invariant broken (corpus: $(ls "$build/corpus" | wc -l) inputs)"
