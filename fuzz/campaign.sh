#!/bin/sh
# A longer fuzzing campaign for one target, and what it found kept:
#
#   fuzz/campaign.sh BUILD TARGET SECONDS [WORKERS]
#
# Runs WORKERS (default 1) fuzzers of BUILD/TARGET side by side for SECONDS,
# each from the kept corpus (fuzz/corpus/TARGET) and its seeds, as
# fuzz/run.sh does, then merges the kept corpus and every input the
# campaign added with -merge=1 into a minimized corpus that replaces the
# kept one.  It tells the inputs run, their rate and the coverage.  On a
# finding it keeps the corpus as it was, shows the log and fails; the input
# is in BUILD/TARGET-campaign-crash-* (or -timeout-*, ...), to be kept as a
# named regression input.
set -u
build=$1
target=$2
seconds=$3
workers=${4:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
kept="$root/fuzz/corpus/$target"
merged="$build/campaign-$target-merged"
rm -rf "$build/campaign-$target"-* "$merged"
mkdir -p "$merged" "$kept"
seeds="$build/seeds"
case $target in
  kelvo_import_fuzz) seeds="$root/fuzz/import-seeds" ;;
  kelvo_dump_fuzz) seeds="$root/fuzz/dump-seeds" ;;
  kelvo_check_fix_fuzz) seeds="$root/fuzz/corpus/kelvo_check_fuzz" ;;
esac
[ -d "$seeds" ] || seeds=
pids=
found_dirs=
i=1
while [ "$i" -le "$workers" ]; do
  found="$build/campaign-$target-$i"
  mkdir -p "$found"
  found_dirs="$found_dirs $found"
  # shellcheck disable=SC2086
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/$target-campaign-" "$found" "$kept" $seeds >"$build/$target-campaign-$i.log" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
status=0
for pid in $pids; do
  wait "$pid" || status=1
done
# A final statistic of a worker's log, 0 when it has none.
stat() {
  v=$(sed -n "s/^stat::$1: *//p" "$2" | head -n 1)
  echo "${v:-0}"
}
runs=0
speed=0
i=1
while [ "$i" -le "$workers" ]; do
  log="$build/$target-campaign-$i.log"
  if ! grep -q '^stat::number_of_executed_units' "$log"; then
    tail -n 60 "$log"
    status=1
  fi
  runs=$((runs + $(stat number_of_executed_units "$log")))
  speed=$((speed + $(stat average_exec_per_sec "$log")))
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
  echo "campaign: $target worker $i: $(stat number_of_executed_units "$log") inputs, $coverage"
  i=$((i + 1))
done
if [ $status -ne 0 ]; then
  echo "campaign: $target FAILED; the input is in $build/$target-campaign-*" >&2
  exit 1
fi
before=$(ls "$kept" | wc -l)
# shellcheck disable=SC2086
"$build/$target" -merge=1 "$merged" "$kept" $found_dirs >"$build/$target-merge.log" 2>&1 || {
  tail -n 30 "$build/$target-merge.log"
  echo "campaign: $target: the merge failed; the kept corpus is as it was" >&2
  exit 1
}
rm -rf "$kept"
mv "$merged" "$kept"
echo "campaign: $target: $runs inputs in $seconds s by $workers worker(s), $speed a second in all," \
  "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$target-merge.log" | tail -n 1) after the merge, nothing broken;" \
  "kept corpus $before -> $(ls "$kept" | wc -l) inputs"
