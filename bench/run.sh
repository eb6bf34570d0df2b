#!/usr/bin/env bash
# Measures kelvo on generated control-file sets of 1000 and 10000 areas
# against the I/O floor of the same work (reading the same control files and
# writing files of the outputs' sizes), in one run so the ratios are fair.
#
#   bench/run.sh [RUNS]      (default 15 runs a measurement; medians reported)
set -euo pipefail
runs=${1:-15}
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvo gen_areas >/dev/null
kelvo="$build/kelvo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall time of one command in microseconds.
wall() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

compile() { cd "$1" && "$kelvo" msgarea.ctl filearea.ctl newsgrps.ctl area; }
floor() {
  cd "$1" && cat msgarea.ctl filearea.ctl newsgrps.ctl >/dev/null && cp ref.dat floor.dat && cp ref.ndx floor.ndx
}

declare -A kelvo_us floor_us
printf 'machine: %s, %s cores\n' "$(uname -m)" "$(nproc)"
for n in 1000 10000; do
  dir="$work/$n"
  mkdir -p "$dir"
  "$build/gen_areas" "$n" 42 "$dir"
  compile "$dir" 2>/dev/null
  head -c "$(stat -c %s "$dir/area.dat")" /dev/zero >"$dir/ref.dat"
  head -c "$(stat -c %s "$dir/area.ndx")" /dev/zero >"$dir/ref.ndx"
  ks=() fs=()
  for ((i = 0; i < runs; i++)); do
    ks+=("$(wall compile "$dir")")
    fs+=("$(wall floor "$dir")")
  done
  kelvo_us[$n]=$(printf '%s\n' "${ks[@]}" | median)
  floor_us[$n]=$(printf '%s\n' "${fs[@]}" | median)
  peak=$( cd "$dir" && /usr/bin/time -f %M "$kelvo" msgarea.ctl filearea.ctl newsgrps.ctl area 2>&1 >/dev/null | tail -1)
  input=$(cat "$dir"/*.ctl | wc -c)
  printf 'N=%-6d input %8d bytes  kelvo %8.2f ms  floor %8.2f ms  kelvo/floor %5.2f  peak RSS %6.1f MiB\n' \
    "$n" "$input" "$(awk "BEGIN { print ${kelvo_us[$n]} / 1000 }")" "$(awk "BEGIN { print ${floor_us[$n]} / 1000 }")" \
    "$(awk "BEGIN { print ${kelvo_us[$n]} / ${floor_us[$n]} }")" "$(awk "BEGIN { print $peak / 1024 }")"
done
printf 'time(10000)/time(1000) %.2f\n' "$(awk "BEGIN { print ${kelvo_us[10000]} / ${kelvo_us[1000]} }")"
