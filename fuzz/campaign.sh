#!/bin/sh
# A longer fuzzing campaign for one target, and what it found kept:
#
#   fuzz/campaign.sh BUILD TARGET SECONDS
#
# Runs BUILD/TARGET for SECONDS from its kept corpus (fuzz/corpus/TARGET)
# and its seeds, as fuzz/run.sh does, then merges the kept corpus and every
# input the campaign added with -merge=1 into a minimized corpus that
# replaces the kept one.  It tells the inputs run, their rate and the
# coverage.  On a finding it keeps the corpus as it was, shows the log and
# fails; the input is in BUILD/TARGET-campaign-crash-* (or -timeout-*, ...),
# to be kept as a named regression input.
set -u
build=$1
target=$2
seconds=$3
root=$(cd "$(dirname "$0")/.." && pwd)
kept="$root/fuzz/corpus/$target"
found="$build/campaign-$target"
merged="$build/campaign-$target-merged"
log="$build/$target-campaign.log"
rm -rf "$found" "$merged"
mkdir -p "$found" "$merged" "$kept"
seeds="$build/seeds"
case $target in
  kelvo_import_fuzz) seeds="$root/fuzz/import-seeds" ;;
  kelvo_dump_fuzz) seeds="$root/fuzz/dump-seeds" ;;
esac
[ -d "$seeds" ] || seeds=
# shellcheck disable=SC2086
"$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/$target-campaign-" "$found" "$kept" $seeds >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  tail -n 60 "$log"
  echo "campaign: $target FAILED (status $status); the input is in $build/$target-campaign-*" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
before=$(ls "$kept" | wc -l)
"$build/$target" -merge=1 "$merged" "$kept" "$found" >"$build/$target-merge.log" 2>&1 || {
  tail -n 30 "$build/$target-merge.log"
  echo "campaign: $target: the merge failed; the kept corpus is as it was" >&2
  exit 1
}
rm -rf "$kept"
mv "$merged" "$kept"
echo "campaign: $target: $runs inputs in $seconds s, average_exec_per_sec $speed, $coverage, nothing broken;" \
  "kept corpus $before -> $(ls "$kept" | wc -l) inputs"
