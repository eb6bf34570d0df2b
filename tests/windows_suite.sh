#!/usr/bin/env bash
# Runs a GoogleTest program built for Windows under Wine in SHARDS processes
# at once (GoogleTest's own sharding: each case runs in exactly one), then
# shows each shard's output.  Under Wine most of a case's time is spent
# starting programs and waiting on the Wine server, so two shards take about
# half the time of one on a 2-core machine.
#
#   windows_suite.sh PROGRAM.exe [SHARDS]
# Wine is taken from $WINE (default: wine) with the caller's WINEPREFIX.
set -u
program=$1
shards=${2:-2}
wine=${WINE:-wine}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$wine" "$program" --gtest_brief=1 > "$logs/$i" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[i]}" || status=1
  echo "--- $(basename "$program"), shard $((i + 1)) of $shards"
  cat "$logs/$i"
done
exit "$status"
