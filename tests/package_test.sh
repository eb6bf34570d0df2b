#!/usr/bin/env bash
# Builds the Debian package, checks what it holds, runs the programs it
# carries (README's kelvo-import example among them, on the examples it
# carries) and has lintian check it against Debian policy.
set -euo pipefail
build=$1
src=$2
hardened=${3:-yes}  # "no" for a sanitizer build, which is not hardened
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
contents=$(dpkg-deb -c "$deb")
paths=(./usr/bin/kelvo ./usr/bin/kelvo-check ./usr/bin/kelvo-dump ./usr/bin/kelvo-import
       ./usr/share/man/man1/kelvo.1.gz ./usr/share/man/man1/kelvo-check.1.gz ./usr/share/man/man1/kelvo-dump.1.gz
       ./usr/share/man/man1/kelvo-import.1.gz
       ./usr/share/man/man5/kelvo-ctl.5.gz ./usr/share/man/man5/kelvo-area.5.gz
       ./usr/share/doc/kelvo/copyright ./usr/share/doc/kelvo/changelog.gz ./usr/share/doc/kelvo/README.md.gz)
for completion in "$src"/completions/*; do
  paths+=("./usr/share/bash-completion/completions/$(basename "$completion")")
done
for example in "$src"/examples/*; do
  paths+=("./usr/share/doc/kelvo/examples/$(basename "$example")")
done
for path in "${paths[@]}"; do
  grep -q " $path$" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
version=$(dpkg-deb -f "$deb" Version)
# The extended description: each line starts with one blank, an empty line is " .".
if dpkg-deb -f "$deb" Description | tail -n +2 | grep -v '^ [^ ]'; then
  echo "the extended description has lines above that apt shows as preformatted or that end it"
  exit 1
fi
dpkg-deb -x "$deb" "$scratch/root"
for prog in kelvo kelvo-check kelvo-dump kelvo-import; do
  got=$("$scratch/root/usr/bin/$prog" --version)
  [ "$got" = "$prog $version" ] || { echo "$prog --version says '$got', package is $version"; exit 1; }
done
changelog=$(zcat "$scratch/root/usr/share/doc/kelvo/changelog.gz" | head -1)
[[ $changelog == "kelvo ($version) "* ]] || { echo "the changelog's latest entry is '$changelog', package is $version"; exit 1; }
suggests=$(dpkg-deb -f "$deb" Suggests)
[[ ", $suggests," == *", bash-completion,"* ]] ||
  { echo "the package does not suggest bash-completion, which loads its completions (Suggests: $suggests)"; exit 1; }

# The kelvo-import section of the README the package carries, run as a sysop
# runs it: the installed programs on PATH, in a copy of the installed
# examples (the installed directory is the system's, not to be written).
docs=/usr/share/doc/kelvo
zcat "$scratch/root$docs/README.md.gz" >"$scratch/README.md"
cmp -s "$scratch/README.md" "$src/README.md" || { echo "the package's README.md.gz is not README.md"; exit 1; }
section=$(sed -n '/^## kelvo-import$/,/^## /p' "$scratch/README.md")
grep -qF "cp -r $docs/examples " <<<"$section" ||
  { echo "README's kelvo-import section does not say to copy $docs/examples, where the package puts them"; exit 1; }
cp -r "$scratch/root$docs/examples" "$scratch/import"
commands=0
# Each "$ kelvo-import ..." line of a ``` block and the lines after it, up to
# the next command or the block's end, which are what it prints.
run_shown() {
  local got status
  [ -n "$command" ] || return 0
  got=$(cd "$scratch/import" && PATH="$scratch/root/usr/bin:$PATH" bash -c "$command" 2>&1; echo "x$?")
  status=${got##*x}
  got=${got%x*}
  if [ "$status" -gt 1 ] || [ "$got" != "$expected" ]; then
    echo "README's example with the installed programs and examples: \$ $command (exit status $status)"
    diff <(printf '%s' "$expected") <(printf '%s' "$got")
    exit 1
  fi
  commands=$((commands + 1))
  command=
}
inside=0 command= expected=
while IFS= read -r line; do
  if [[ $line == '```'* ]]; then
    ((inside)) && run_shown
    inside=$((!inside))
  elif ((inside)) && [[ $line == '$ '* ]]; then
    run_shown
    command=${line#\$ } expected=
  elif ((inside)) && [ -n "$command" ]; then
    expected+=$line$'\n'
  fi
done <<<"$section"
((commands >= 2)) || { echo "README's kelvo-import section shows $commands commands, not the two runs it describes"; exit 1; }

if ! command -v lintian >/dev/null; then
  echo "package: ok ($version); lintian not installed (Debian: apt-get install lintian): policy check skipped"
  exit 77
fi
if ! lintian --fail-on error,warning --info "$deb" >"$scratch/lintian" 2>&1; then
  cat "$scratch/lintian"
  exit 1
fi
# The programs are built hardened and shipped without the compilers' notes:
# not even lintian's pedantic and informational tags name them.
lintian --pedantic -I "$deb" >"$scratch/pedantic" 2>&1 || :
tags='hardening-|binary-has-unneeded-section'
[ "$hardened" = yes ] || tags='binary-has-unneeded-section'
if grep -E "$tags" "$scratch/pedantic"; then
  exit 1
fi
echo "package: ok ($version), lintian clean$([ "$hardened" = yes ] || echo ' (a sanitizer build: not hardened)')"
