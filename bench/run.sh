#!/usr/bin/env bash
# Measures kelvo on generated control-file sets of 1000 and 10000 areas
# against two floors of the same work, in paired runs of one script run so
# the ratios are fair:
#   durable  bench/durable_floor: reads the control files whole, writes files
#            of the outputs' sizes under temporary names, syncs them, renames
#            each over the old file and syncs the directory after each rename
#            (what kelvo must do at the least, now that its pair survives a
#            power cut), in C, a system call a step from one static buffer;
#   copy     cat of the control files and cp of files of the outputs' sizes
#            (nothing synced: the floor before kelvo synced).
# and, in the same rounds, the tools a sysop runs beside every compile, each
# against the compile's time: kelvo-check on the control files; kelvo-dump's
# table, --check, --ctl and --json of the pair, and --diff of it and a pair
# compiled from the same files with a few areas changed; kelvo-import of an
# echo list of as many echoes, and of as many whose tags share their first
# nine characters.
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
cmake --build "$build" -j "$(nproc)" --target kelvo kelvo-check kelvo-dump kelvo-import gen_areas durable_floor timed >/dev/null
kelvo="$build/kelvo"
dump="$build/kelvo-dump"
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
# The tools, each run in the set's directory: a short name, the command.
tools=(check table dcheck ctl json diff import shared)
declare -A tool_cmd=(
  [check]="$build/kelvo-check $ctls"
  [table]="$dump area"
  [dcheck]="$dump --check area"
  [ctl]="$dump --ctl area"
  [json]="$dump --json area"
  [diff]="$dump --diff area new/area"
  [import]="$build/kelvo-import echoes.na"
  [shared]="$build/kelvo-import shared.na"
)
declare -A tool_label=(
  [check]="kelvo-check on the control files" [table]="kelvo-dump (table)" [dcheck]="kelvo-dump --check"
  [ctl]="kelvo-dump --ctl" [json]="kelvo-dump --json" [diff]="kelvo-dump --diff of two pairs"
  [import]="kelvo-import of an echo list"
  [shared]="kelvo-import, tags alike for 9 chars"
)
declare -A tool_us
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
  # The second pair of --diff: the same files with the descriptions of a
  # few areas changed.
  mkdir -p "$dir/new"
  cp "$dir"/*.ctl "$dir/new/"
  awk '/MsgInfo/ && ++c % 2000 == 7 { sub(/MsgInfo +/, "&Changed ") } { print }' "$dir/msgarea.ctl" >"$dir/new/msgarea.ctl"
  compile "$dir/new" "$kelvo" 2>/dev/null
  # An echo list ("TAG description") of N echoes whose tags differ in
  # their first eight characters, as most lists' do.
  awk -v n="$n" 'BEGIN { split("FID NET LOC ZON PAS", p, " ")
    for (i = 0; i < n; i++) printf "%s%05d_ECHO The echo number %d\r\n", p[i % 5 + 1], i, i }' >"$dir/echoes.na"
  # And one whose tags share their first nine characters, the shape that
  # makes every name a derived one.
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "ECHO_NNN_%05d The echo number %d\r\n", i, i }' >"$dir/shared.na"
  ks=() ds=() cs=() os=()
  declare -A ts=()
  order=(k d c "${tools[@]}")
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
        *) t=${order[(i + j) % ${#order[@]}]}; ts[$t]+="$(timed_run "$dir" ${tool_cmd[$t]})"$'\n' ;;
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
  printf '         %-34s %9s %9s %9s  %6s  %8s\n' "the tools (medians)" "wall ms" "user ms" "sys ms" "x kelvo" "peak MiB"
  for t in "${tools[@]}"; do
    w=$(printf '%s' "${ts[$t]}" | field 1 | median)
    tool_us[$t,$n]=$w
    # kelvo-check with findings and --diff of pairs that differ exit 1.
    peak=$( cd "$dir" && { /usr/bin/time -f %M ${tool_cmd[$t]} 2>&1 >/dev/null || true; } | tail -1)
    printf '         %-34s %s %s %s  %s  %8.1f\n' "${tool_label[$t]}" "$(ms "$w")" \
      "$(ms "$(printf '%s' "${ts[$t]}" | field 2 | median)")" "$(ms "$(printf '%s' "${ts[$t]}" | field 3 | median)")" \
      "$(ratio "$w" "$k")" "$(awk "BEGIN { print $peak / 1024 }")"
  done
  unset ts
done
for t in "${tools[@]}"; do
  printf '%-34s time(10000)/time(1000) %.2f\n' "${tool_label[$t]}" "$(awk "BEGIN { print ${tool_us[$t,10000]} / ${tool_us[$t,1000]} }")"
done
printf 'time(10000)/time(1000) %.2f\n' "$(awk "BEGIN { print ${kelvo_us[10000]} / ${kelvo_us[1000]} }")"
