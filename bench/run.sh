#!/usr/bin/env bash
# Measures kelvo on generated control-file sets of 1000 and 10000 areas
# against two floors of the same work, in paired runs of one script run so
# the ratios are fair:
#   durable  bench/durable_floor: reads the control files whole, writes files
#            of the outputs' sizes under temporary names, syncs them, renames
#            them over the old pair and syncs the directory (what kelvo must do
#            at the least, now that its pair survives a power cut);
#   copy     cat of the control files and cp of files of the outputs' sizes
#            (nothing synced: the floor before kelvo synced).
#
#   bench/run.sh [RUNS [OTHER_KELVO]]
# RUNS runs a measurement (default 15; medians reported).  OTHER_KELVO, a
# second build of kelvo (another version, say), is measured in the same
# rounds.
set -euo pipefail
runs=${1:-15}
other=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-release}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvo gen_areas durable_floor timed >/dev/null
kelvo="$build/kelvo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall time of one command in microseconds.  What the command left for the
# disk is put there before the next one starts (untimed): otherwise the next
# command's syncs wait for it too, and the commands that do not sync are
# measured as cheaper than they are.
wall() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  sync -f "$work"
  echo $(( (t1 - t0) / 1000 ))
}

# Wall, user and system time of one command run in DIR, in microseconds
# (bench/timed), as "wall user system"; the disk is settled afterwards as
# for wall.
timed_run() {
  local dir=$1 line
  shift
  line=$(cd "$dir" && "$build/timed" "$@" 2>&1 >/dev/null | tail -1)
  sync -f "$work"
  echo "$line"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ms() { awk "BEGIN { printf \"%8.2f\", $1 / 1000 }"; }
ratio() { awk "BEGIN { printf \"%5.2f\", $1 / $2 }"; }

ctls="msgarea.ctl filearea.ctl newsgrps.ctl"
compile() { cd "$1" && "$2" $ctls area; }
durable() { cd "$1" && "$build/durable_floor" floor "$2" "$3" $ctls; }
# The three times of a field of timed_run's lines: 1 wall, 2 user, 3 system.
field() { awk -v f="$1" '{ print $f }'; }
copy() { cd "$1" && cat $ctls >/dev/null && cp ref.dat copy.dat && cp ref.ndx copy.ndx; }

declare -A kelvo_us
printf 'machine: %s, %s cores\n' "$(uname -m)" "$(nproc)"
for n in 1000 10000; do
  dir="$work/$n"
  mkdir -p "$dir"
  "$build/gen_areas" "$n" 42 "$dir"
  compile "$dir" "$kelvo" 2>/dev/null
  dat=$(stat -c %s "$dir/area.dat")
  ndx=$(stat -c %s "$dir/area.ndx")
  head -c "$dat" /dev/zero >"$dir/ref.dat"
  head -c "$ndx" /dev/zero >"$dir/ref.ndx"
  durable "$dir" "$dat" "$ndx"
  ks=() ds=() cs=() os=()
  order=(k d c)
  if [[ -n $other ]]; then order+=(o); fi
  for ((i = 0; i < runs; i++)); do
    # Each round starts one later in the order, so that no command always
    # follows the same one (the copy floor leaves its writes to the disk
    # for whatever runs next).
    for ((j = 0; j < ${#order[@]}; j++)); do
      case ${order[(i + j) % ${#order[@]}]} in
        k) ks+=("$(timed_run "$dir" "$kelvo" $ctls area)") ;;
        d) ds+=("$(timed_run "$dir" "$build/durable_floor" floor "$dat" "$ndx" $ctls)") ;;
        c) cs+=("$(wall copy "$dir")") ;;
        o) os+=("$(timed_run "$dir" "$other" $ctls area)") ;;
      esac
    done
  done
  k=$(printf '%s\n' "${ks[@]}" | field 1 | median)
  d=$(printf '%s\n' "${ds[@]}" | field 1 | median)
  c=$(printf '%s\n' "${cs[@]}" | median)
  kelvo_us[$n]=$k
  peak=$( cd "$dir" && /usr/bin/time -f %M "$kelvo" $ctls area 2>&1 >/dev/null | tail -1)
  input=$(cat "$dir"/*.ctl | wc -c)
  printf 'N=%-6d input %8d bytes  kelvo %s ms  durable floor %s ms  kelvo/durable %s  copy floor %s ms  kelvo/copy %s  peak RSS %6.1f MiB\n' \
    "$n" "$input" "$(ms "$k")" "$(ms "$d")" "$(ratio "$k" "$d")" "$(ms "$c")" "$(ratio "$k" "$c")" \
    "$(awk "BEGIN { print $peak / 1024 }")"
  printf '         user+system: kelvo %s + %s ms  durable floor %s + %s ms\n' \
    "$(ms "$(printf '%s\n' "${ks[@]}" | field 2 | median)")" "$(ms "$(printf '%s\n' "${ks[@]}" | field 3 | median)")" \
    "$(ms "$(printf '%s\n' "${ds[@]}" | field 2 | median)")" "$(ms "$(printf '%s\n' "${ds[@]}" | field 3 | median)")"
  if [[ -n $other ]]; then
    o=$(printf '%s\n' "${os[@]}" | field 1 | median)
    printf '         user+system: other kelvo %s + %s ms\n' \
      "$(ms "$(printf '%s\n' "${os[@]}" | field 2 | median)")" "$(ms "$(printf '%s\n' "${os[@]}" | field 3 | median)")"
    printf '         other kelvo %s ms  other/durable %s  other/copy %s  kelvo/other %s\n' \
      "$(ms "$o")" "$(ratio "$o" "$d")" "$(ratio "$o" "$c")" "$(ratio "$k" "$o")"
  fi
done
printf 'time(10000)/time(1000) %.2f\n' "$(awk "BEGIN { print ${kelvo_us[10000]} / ${kelvo_us[1000]} }")"
