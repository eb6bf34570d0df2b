#!/usr/bin/env bash
# Builds the Debian package, checks what it holds, and runs the kelvo it
# carries.
set -euo pipefail
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/kelvo ./usr/bin/kelvo-check ./usr/bin/kelvo-dump ./usr/bin/kelvo-import ./usr/share/man/man1/kelvo.1 ./usr/share/man/man1/kelvo-check.1 ./usr/share/man/man1/kelvo-dump.1 ./usr/share/man/man1/kelvo-import.1 ./usr/share/man/man5/kelvo-ctl.5 ./usr/share/man/man5/kelvo-area.5 ./usr/share/bash-completion/completions/kelvo-import; do
  grep -q " $path\(\.gz\)\?$" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -x "$deb" "$scratch/root"
for prog in kelvo kelvo-check kelvo-dump kelvo-import; do
  got=$("$scratch/root/usr/bin/$prog" --version)
  [ "$got" = "$prog $version" ] || { echo "$prog --version says '$got', package is $version"; exit 1; }
done
echo "package: ok ($version)"
