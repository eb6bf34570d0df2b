#!/bin/sh
# Runs every fuzz target built in BUILD for a share of SECONDS, each on its
# own corpus, and tells for each how many inputs it ran and how fast; on a
# finding, shows that target's log and fails.
#
#   fuzz/run.sh BUILD SECONDS
#
# The whole compile (kelvo_fuzz) has half of the time, the tools' targets
# share the other half.  A target starts from the corpus kept in
# fuzz/corpus/<target>/ (grown by longer campaigns, minimized with
# -merge=1) and from its seeds.
set -u
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(cd "$build" && ls kelvo_*fuzz 2>/dev/null)
others=$(printf '%s\n' $targets | grep -cv '^kelvo_fuzz$')
status=0
for target in $targets; do
  if [ "$target" = kelvo_fuzz ] || [ "$others" -eq 0 ]; then
    share=$((others > 0 ? seconds / 2 : seconds))
  else
    share=$((seconds / 2 / others))
  fi
  [ "$share" -ge 5 ] || share=5
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  dirs="$corpus"
  [ -d "$root/fuzz/corpus/$target" ] && dirs="$dirs $root/fuzz/corpus/$target"
  case $target in
    kelvo_import_fuzz) [ -d "$root/fuzz/import-seeds" ] && dirs="$dirs $root/fuzz/import-seeds" ;;
    kelvo_dump_fuzz) [ -d "$root/fuzz/dump-seeds" ] && dirs="$dirs $root/fuzz/dump-seeds" ;;
    # --fix takes the inputs that reach kelvo-check's findings.
    kelvo_check_fix_fuzz)
      dirs="$dirs $root/fuzz/corpus/kelvo_check_fuzz"
      [ -d "$build/seeds" ] && dirs="$dirs $build/seeds"
      ;;
    *) [ -d "$build/seeds" ] && dirs="$dirs $build/seeds" ;;
  esac
  log="$build/$target.log"
  # shellcheck disable=SC2086
  "$build/$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/$target-" $dirs >"$log" 2>&1
  result=$?
  if [ $result -ne 0 ]; then
    cat "$log"
    echo "fuzz: $target FAILED (status $result); the input is in $build/$target-crash-* or -timeout-*" >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $target: $runs inputs in $share s, average_exec_per_sec $speed, no invariant broken" \
    "(corpus: $(ls "$corpus" | wc -l) new inputs)"
done
exit $status
