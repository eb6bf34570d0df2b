#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR as `make install` does and
# compiles the examples with the installed kelvo; then checks that the
# installed programs and the package agree on the version.
set -euo pipefail
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr --strip >/dev/null
bin="$scratch/root/usr/bin"
share="$scratch/root/usr/share"
for file in man/man1/kelvo.1.gz man/man1/kelvo-check.1.gz man/man1/kelvo-dump.1.gz man/man1/kelvo-import.1.gz man/man5/kelvo-ctl.5.gz \
            man/man5/kelvo-area.5.gz doc/kelvo/copyright doc/kelvo/changelog.gz doc/kelvo/README.md.gz; do
  [ -f "$share/$file" ] || { echo "not installed: $file"; exit 1; }
done
# The examples README's commands use, as shipped.
for example in "$src"/examples/*; do
  cmp -s "$example" "$share/doc/kelvo/examples/$(basename "$example")" ||
    { echo "example not installed: $(basename "$example")"; exit 1; }
done
# Each command's completion where bash-completion looks for it.
for completion in "$src"/completions/*; do
  cmp -s "$completion" "$share/bash-completion/completions/$(basename "$completion")" ||
    { echo "completion not installed: $(basename "$completion")"; exit 1; }
done
[ -f "$scratch/root/usr/share/bash-completion/completions/kelvo-import" ] || { echo "not installed: kelvo-import's completion"; exit 1; }

mkdir "$scratch/run"
cd "$scratch/run"
"$bin/kelvo" "$src/examples/msgarea.ctl" "$src/examples/filearea.ctl" "$src/examples/newsgrps.ctl" area 2>console
grep -q $'^Processed [0-9]* areas\r$' console || { echo "no count line:"; cat console; exit 1; }
[ -s area.dat ] && [ -s area.ndx ] || { echo "outputs missing"; exit 1; }
[ $(( $(stat -c %s area.dat) % 1120 )) -eq 0 ] || { echo "bad .dat size"; exit 1; }
[ ! -e 'temp$$$.$$$' ] || { echo "work file left behind"; exit 1; }
"$bin/kelvo-dump" --check area >/dev/null || { echo "kelvo-dump finds the installed kelvo's output unsound"; exit 1; }
"$bin/kelvo-check" "$src/examples/msgarea.ctl" "$src/examples/filearea.ctl" "$src/examples/newsgrps.ctl" >/dev/null ||
  { echo "kelvo-check reports findings on the examples"; exit 1; }

version=$(sed -n 's/^project(kelvo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
for prog in "$bin"/kelvo*; do
  got=$("$prog" --version)
  [ "$got" = "$(basename "$prog") $version" ] || { echo "$prog --version says '$got', package is $version"; exit 1; }
done
echo "install: ok"
