#!/usr/bin/env bash
# The Windows programs, run under Wine, against the Linux ones: each run of
# the table is made twice from the same files, once by each build, and the
# two must agree in exit status, standard output, the files left in the
# directory (byte for byte) and, where the case says so, the console.
#
#   windows_e2e.sh WIN_BUILD LINUX_BUILD SOURCE_DIR GEN_AREAS
#
# WIN_BUILD holds kelvo.exe and the tools' .exe files, LINUX_BUILD the same
# programs built for this host, GEN_AREAS the native generator of large
# control-file sets.  Wine is taken from $WINE (default: wine) with the
# caller's WINEPREFIX and WINEDEBUG.
set -uo pipefail

win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
gen=$4
wine=${WINE:-wine}

work="$win/e2e"
rm -rf "$work"
mkdir -p "$work"

failures=0
runs=0

fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# The console of a run without what Wine itself says (its loader's lines
# begin with "wine: "; WINEDEBUG=-all silences the rest).
console() {
  grep -av '^wine: ' "$1" || true
}

# Every file in directory $1 with its bytes, as "name" lines then a
# checksum of each: the same text means the same files.
inventory() {
  (cd "$1" && find . -type f ! -name '.stdout' ! -name '.stderr' | LC_ALL=C sort | while read -r f; do
    printf '%s %s\n' "$(cksum < "$f")" "$f"
  done)
}

# run NAME STATUS CONSOLE SETUP PROGRAM WORDS...
#   STATUS   the exit status both builds must give
#   CONSOLE  "same": the consoles must be alike too; "own": each build's
#            own (a failure names host paths and host error texts)
#   SETUP    a function that fills the directory given it
run() {
  case_name=$1
  local status=$2 console_rule=$3 setup=$4 program=$5
  shift 5
  runs=$((runs + 1))
  local lin_dir="$work/$runs-linux" win_dir="$work/$runs-windows"
  mkdir -p "$lin_dir" "$win_dir"
  "$setup" "$lin_dir"
  "$setup" "$win_dir"
  (cd "$lin_dir" && "$linux/$program" "$@" > .stdout 2> .stderr)
  local lin_status=$?
  (cd "$win_dir" && "$wine" "$win/$program.exe" "$@" > .stdout 2> .stderr)
  local win_status=$?
  [ "$lin_status" -eq "$status" ] || fail "Linux exit status $lin_status, not $status: $(cat "$lin_dir/.stderr")"
  [ "$win_status" -eq "$status" ] || fail "Windows exit status $win_status, not $status: $(console "$win_dir/.stderr")"
  cmp -s "$lin_dir/.stdout" "$win_dir/.stdout" || fail "standard output differs:
$(diff <(od -c "$lin_dir/.stdout") <(od -c "$win_dir/.stdout") | head -20)"
  if [ "$console_rule" = same ] && ! cmp -s "$lin_dir/.stderr" <(console "$win_dir/.stderr"); then
    fail "the console differs:
$(diff <(od -c "$lin_dir/.stderr") <(console "$win_dir/.stderr" | od -c) | head -20)"
  fi
  local lin_files win_files
  lin_files=$(inventory "$lin_dir")
  win_files=$(inventory "$win_dir")
  [ "$lin_files" = "$win_files" ] || fail "the files left differ:
$(diff <(echo "$lin_files") <(echo "$win_files"))"
  last_linux=$lin_dir
  last_windows=$win_dir
}

# Both builds' directories hold what the last run was to keep.
expect_file() {
  local name=$1 bytes=$2
  for dir in "$last_linux" "$last_windows"; do
    [ "$(cat "$dir/$name" 2> /dev/null)" = "$bytes" ] || fail "$name in ${dir##*/} is not as it was"
  done
}

examples() {
  cp "$src"/examples/*.ctl "$1"/
}
compiled_examples() {
  examples "$1"
  (cd "$1" && "$linux/kelvo" msgarea.ctl filearea.ctl newsgrps.ctl area > /dev/null 2>&1)
}
ten_thousand() {
  "$gen" 10000 42 "$1" > /dev/null
}
old_pair() {
  examples "$1"
  printf 'yesterday'"'"'s area data' > "$1/area.dat"
  printf 'yesterday'"'"'s area index' > "$1/area.ndx"
}
data_file_held_by_a_directory() {
  old_pair "$1"
  rm "$1/area.dat"
  mkdir "$1/area.dat"
}
no_area() {
  old_pair "$1"
  printf 'FIDONET.SYSOP  Sysops'"'"' chat\r\n' > "$1/echoes.na"
}
mistakes() {
  examples "$1"
  printf 'Area General\r\n  MsgInfo chat\r\n\tLocal D:\\MSG\\\r\n  MsgAcess Normal\r\nEnd Area\r\n' > "$1/dirty.ctl"
}
echo_list() {
  printf 'FIDONET.SYSOP  Sysops'"'"' chat\r\nFIDONET.GENERAL  General talk\r\nLOCAL.TEST  Tests\r\n' > "$1/echoes.na"
}
nothing() {
  :
}

# The examples and a large set compile to the same bytes.
run "the examples" 0 same examples kelvo msgarea.ctl filearea.ctl newsgrps.ctl area
run "10000 areas" 0 same ten_thousand kelvo msgarea.ctl filearea.ctl newsgrps.ctl area
run "the output name cut at its dot" 0 same examples kelvo msgarea.ctl filearea.ctl newsgrps.ctl area.dat
run "an output name that would write other files" 1 same examples kelvo msgarea.ctl filearea.ctl newsgrps.ctl area.new
# Failures keep the old pair.
run "a missing control file" 103 own old_pair kelvo msgarea.ctl gone.ctl area
expect_file area.dat "yesterday's area data"
expect_file area.ndx "yesterday's area index"
run "a directory in the data file's place" 5 own data_file_held_by_a_directory kelvo msgarea.ctl area
expect_file area.ndx "yesterday's area index"
[ -d "$last_windows/area.dat" ] || fail "the directory in the data file's place is gone"
run "no area where a pair with areas is" 1 own no_area kelvo echoes.na area
expect_file area.dat "yesterday's area data"
# The command line.
run "usage" 1 same nothing kelvo area
run "an unknown option" 1 same nothing kelvo --frobnicate a.ctl area
run "the version" 0 same nothing kelvo --version
# The tools.
run "kelvo-dump --check of the demo" 0 same compiled_examples kelvo-dump --check area
run "kelvo-dump --json" 0 same compiled_examples kelvo-dump --json area
run "kelvo-dump of a missing pair" 2 own nothing kelvo-dump --check area
run "kelvo-check of the examples" 0 same examples kelvo-check msgarea.ctl filearea.ctl newsgrps.ctl
run "kelvo-check with findings" 1 same mistakes kelvo-check dirty.ctl
run "kelvo-import of an echo list" 0 same echo_list kelvo-import -o made.ctl echoes.na

echo "windows_e2e: $runs runs, $failures failures"
[ "$failures" -eq 0 ]
