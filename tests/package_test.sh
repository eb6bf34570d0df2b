#!/usr/bin/env bash
# Builds the Debian package, checks what it holds, runs the kelvo it carries
# and has lintian check it against Debian policy.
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
       ./usr/share/doc/kelvo/copyright ./usr/share/doc/kelvo/changelog.gz)
for completion in "$src"/completions/*; do
  paths+=("./usr/share/bash-completion/completions/$(basename "$completion")")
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
