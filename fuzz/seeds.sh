#!/bin/sh
# Seeds the fuzzer's corpus: every control file of the examples and the
# test fixtures on its own, and the examples together as one run (control
# files joined by the 0x1E byte the fuzzer cuts at).
set -eu
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
n=0
for f in $(find "$root/examples" "$root/tests" -name '*.ctl' -type f | sort); do
  n=$((n + 1))
  cp "$f" "$out/seed-$n"
done
joined="$out/seed-examples"
: >"$joined"
first=1
for f in "$root"/examples/*.ctl; do
  [ -f "$f" ] || continue
  [ $first -eq 1 ] || printf '\036' >>"$joined"
  cat "$f" >>"$joined"
  first=0
done
echo "fuzz: $((n + 1)) seeds in $out"
