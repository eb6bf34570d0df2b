#!/usr/bin/env bash
# Makes the Windows download: the four programs, the examples, README and
# the manual pages rendered as plain text, every text file with CR LF line
# ends (as a Windows editor expects), in WIN_BUILD/kelvo-VERSION-win64.zip.
#
# The zip holds one folder, Kelvo, whatever the version: unzipped into C:\
# it is the C:\Kelvo that README's commands name, and a new version
# unzipped there takes the old one's place, so the PATH and the board's
# batch files that name the folder still find the programs.
#
#   windows_zip.sh WIN_BUILD SOURCE_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
version=$3
name="kelvo-$version-win64"
folder=Kelvo
root="$build/$name"
stage="$root/$folder"
strip=${STRIP:-x86_64-w64-mingw32-strip}

rm -rf "$root" "$root.zip"
mkdir -p "$stage/man" "$stage/examples"

for program in kelvo kelvo-check kelvo-dump kelvo-import; do
  "$strip" -o "$stage/$program.exe" "$build/$program.exe"
done

crlf() {
  sed 's/\r$//; s/$/\r/'
}

for example in "$src"/examples/*; do
  crlf < "$example" > "$stage/examples/${example##*/}"
done
crlf < "$src/README.md" > "$stage/README.txt"
crlf < "$src/packaging/copyright" > "$stage/COPYRIGHT.txt"
# The pages as man shows them on a terminal 80 columns wide, in plain ASCII:
# no overstrike for bold, no tabs.
for page in "$src"/man/*.[0-9]; do
  base=$(basename "$page")
  groff -t -man -Tascii -P-c -rLL=78n "$page" | col -bx | crlf > "$stage/man/$base.txt"
done

# The same sources give the same archive: fixed times, names in order, no
# extra attributes.
find "$root" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-0}" {} +
(cd "$root" && find "$folder" | LC_ALL=C sort | zip -X -q -D "$root.zip" -@)
echo "package: $build/$name.zip"
