#!/usr/bin/env bash
# Every source and header of the tree (the .cc, .h and .c files under src/,
# tests/, fuzz/ and bench/) is laid out as .clang-format says, by Debian's clang-format 14: another major
# version lays some constructs out differently, so under one the check is
# skipped, with a line that says so, rather than failing on a layout the
# tree never had.
#   format_test.sh SOURCE_DIR
# The program is $CLANG_FORMAT (default: clang-format).
set -uo pipefail
src=$(cd "$1" && pwd)
clang_format=${CLANG_FORMAT:-clang-format}
want=14

if ! command -v "$clang_format" >/dev/null; then
  echo "format: skipped: $clang_format is not installed (Debian: apt-get install clang-format, version $want)"
  exit 77
fi
version=$("$clang_format" --version)
major=$(sed -n 's/.*version \([0-9]*\)\..*/\1/p' <<<"$version")
if [ "$major" != "$want" ]; then
  echo "format: skipped: the layout is clang-format $want's, and $clang_format is '$version'"
  exit 77
fi

cd "$src"
mapfile -d '' files < <(find src tests fuzz bench -type f \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print0 | LC_ALL=C sort -z)
((${#files[@]} > 0)) || { echo "format: no source file found under $src"; exit 1; }
if ! out=$("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
  bad=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$out" | uniq)
  if [ -z "$bad" ]; then
    printf '%s\n' "$out"
    exit 1
  fi
  echo "format: not laid out as .clang-format says (clang-format -i FILE lays it out):"
  sed 's/^/  /' <<<"$bad"
  printf '%s\n' "$out" | head -n 40
  exit 1
fi
echo "format: ok (${#files[@]} files, clang-format $major)"
