#!/usr/bin/env bash
# The Windows download as a sysop unzips it: one folder, the one README's
# Windows commands name, holding exactly the programs, the examples, README
# and every manual page as text; every text file with CR LF line ends and
# nothing of a terminal's (overstrike, escapes); programs that need no DLL of
# the compiler's run-time and start from the unzipped folder.
#
#   windows_package_test.sh ZIP SOURCE_DIR VERSION
# Wine is taken from $WINE (default: wine) with the caller's WINEPREFIX.
set -uo pipefail

zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
version=$3
wine=${WINE:-wine}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
status=0

fail() {
  echo "windows_package_test: $*"
  status=1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The one folder at the zip's top, which the file list below holds to.
top=$(unzip -Z1 "$zip" | sed 's|/.*||' | LC_ALL=C sort -u)
[ "$(wc -l <<<"$top")" -eq 1 ] || fail "the zip does not unpack into one folder: it holds $(echo $top)"

want=$(
  {
    for program in kelvo kelvo-check kelvo-dump kelvo-import; do echo "$top/$program.exe"; done
    echo "$top/README.txt"
    echo "$top/COPYRIGHT.txt"
    for f in "$src"/examples/*; do echo "$top/examples/${f##*/}"; done
    for f in "$src"/man/*.[0-9]; do echo "$top/man/${f##*/}.txt"; done
  } | LC_ALL=C sort
)
got=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the files in the zip differ from what it ships:
$(diff <(echo "$want") <(echo "$got"))"

# The folder the zip unpacks into is the one README's Windows section names
# wherever it says where the programs and examples are (C:\Kelvo\kelvo-check,
# cd C:\Kelvo\examples).
named=$(sed -n '/^## Windows$/,/^## /p' "$src/README.md" |
  grep -oE 'C:\\[A-Za-z0-9._-]+(\\(kelvo|examples)|`)' | sed -E 's/^C:\\//; s/(\\.*|`)$//' | LC_ALL=C sort -u)
[ -n "$named" ] || fail "README's Windows section names no folder for the programs"
for folder in $named; do
  [ "$folder" = "$top" ] || fail "README's Windows section names the folder C:\\$folder; the zip unpacks into $top"
done

(cd "$scratch" && unzip -q "$zip") || fail "cannot unzip $zip"
dir="$scratch/$top"

# Every file but the programs is text for a Windows editor: each line ends in
# CR LF, the last one too, and only there is a CR.
texts=0
while IFS= read -r -d '' text; do
  name=${text#"$dir/"}
  texts=$((texts + 1))
  [ -s "$text" ] || { fail "$name is empty"; continue; }
  if LC_ALL=C grep -qv $'\r$' "$text" || [ "$(tail -c 1 "$text" | od -An -c | tr -d ' ')" != '\n' ]; then
    fail "$name has a line without CR LF"
  elif [ "$(tr -cd '\r' < "$text" | wc -c)" -ne "$(wc -l < "$text")" ]; then
    fail "$name has a CR inside a line"
  fi
  if LC_ALL=C grep -q $'[\b\e\t]' "$text"; then fail "$name holds overstrike, escapes or tabs"; fi
done < <(find "$dir" -type f ! -name '*.exe' -print0)
[ "$texts" -gt 0 ] || fail "no text file in the zip"
grep -q '^NAME' "$dir/man/kelvo.1.txt" || fail "man/kelvo.1.txt is no rendered page"
# What is shipped, line for line, with CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
for example in "$src"/examples/*; do
  cmp -s <(crlf "$example") "$dir/examples/${example##*/}" || fail "examples/${example##*/} is not as shipped"
done
cmp -s <(crlf "$src/README.md") "$dir/README.txt" || fail "README.txt is not README.md"
cmp -s <(crlf "$src/packaging/copyright") "$dir/COPYRIGHT.txt" || fail "COPYRIGHT.txt is not the copyright file"

for program in kelvo kelvo-check kelvo-dump kelvo-import; do
  exe="$dir/$program.exe"
  # Linked statically: only Windows' own libraries are imported.
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || fail "$program.exe imports nothing: not read"
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | advapi32.dll | user32.dll | shell32.dll | api-ms-win-*) ;;
      *) fail "$program.exe needs $dll beside it" ;;
    esac
  done
  out=$(cd "$dir" && "$wine" "$exe" --version 2> /dev/null)
  [ "${out%$'\r'}" = "$program $version" ] || fail "$program.exe --version says '$out'"
done

# The demo as README's Windows section shows it, from the unzipped folder.
(cd "$dir/examples" && "$wine" ../kelvo.exe msgarea.ctl filearea.ctl newsgrps.ctl area > /dev/null 2>&1) ||
  fail "the demo does not compile"
(cd "$dir/examples" && "$wine" ../kelvo-dump.exe --check area > "$scratch/check.out" 2> /dev/null) ||
  fail "kelvo-dump --check of the demo fails: $(cat "$scratch/check.out")"

[ "$status" -eq 0 ] && echo "windows_package_test: passed"
exit "$status"
