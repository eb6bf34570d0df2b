#!/usr/bin/env bash
# Sources each command's bash completion file and completes words for it in
# a scratch directory, calling the completion function by hand (as bash does,
# with COMP_WORDS and COMP_CWORD set), so bash-completion need not be there.
# The built programs (in BUILD) say what must be offered: the options they
# list (every one their --help names among them), and the finding codes
# kelvo-check lists.
#   completion_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
PATH=$build:$PATH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir sub.d
touch msgarea.ctl FILEAREA.CTL notes.txt area.dat area.ndx old.dat -- -odd.ctl "hub reply.txt"
# Pairs for kelvo's output base: one in a directory, one whose name kelvo
# would refuse, a data file without its index.
touch sub.d/board.dat sub.d/board.ndx sub.d/half.dat sub.d/a.b.dat sub.d/a.b.ndx

for command in kelvo kelvo-check kelvo-dump kelvo-import; do
  # shellcheck source=/dev/null
  source "$src/completions/$command"
done

status=0
# complete WORD... : completes the last word of the command line WORD...
# and compares the sorted candidates with the expected ones, given after "::".
complete_case() {
  local words=() expected=() got function
  while [ "$1" != "::" ]; do words+=("$1"); shift; done
  shift
  expected=("$@")
  function=$(complete -p "${words[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  [ -n "$function" ] || { echo "no completion function for ${words[0]}"; status=1; return; }
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "${words[*]}|: got [$got], expected [$want]"
    status=1
  fi
}

# kelvo: control files and directories, whatever the case of the extension.
complete_case kelvo '' :: -odd.ctl FILEAREA.CTL msgarea.ctl sub.d
complete_case kelvo msgarea.ctl m :: msgarea.ctl
complete_case kelvo --h :: --help
complete_case kelvo --d :: --dry-run
complete_case kelvo -- - :: -odd.ctl
complete_case kelvo --l :: --list-options
# From the second file word on, the bases of the pairs there as well: the
# output base is the last word.
complete_case kelvo msgarea.ctl '' :: -odd.ctl FILEAREA.CTL msgarea.ctl sub.d area
complete_case kelvo --strict msgarea.ctl a :: area
complete_case kelvo --dry-run '' :: -odd.ctl FILEAREA.CTL msgarea.ctl sub.d
complete_case kelvo msgarea.ctl FILEAREA.CTL sub.d/ :: sub.d/board
complete_case kelvo -- -odd.ctl -- :: ''
# kelvo-check: its options, and control files.
complete_case kelvo-check --w :: --werror
complete_case kelvo-check --json F :: FILEAREA.CTL
complete_case kelvo-check -- --w :: ''
complete_case kelvo-check --d :: --diff --disable
complete_case kelvo-check --f :: --fix
codes=$(kelvo-check --list-codes)
[ -n "$codes" ] && grep -qx unknown-keyword <<<"$codes" || { echo "kelvo-check --list-codes: [$codes]"; status=1; }
# shellcheck disable=SC2086
complete_case kelvo-check --disable '' :: $codes
complete_case kelvo-check --disable tab-i :: tab-indent
complete_case kelvo-check --disable = unknown- :: unknown-keyword
complete_case kelvo-check --disable tab-indent,lo :: tab-indent,lone-cr tab-indent,long-line
# Errors cannot be disabled: not offered.
complete_case kelvo-check --disable cannot- :: ''
complete_case kelvo-check -- --disable m :: msgarea.ctl
# kelvo-dump: its options, the data file for BASE, the index file after --ndx.
complete_case kelvo-dump --c :: --check --ctl
complete_case kelvo-dump --e :: --echoareas
complete_case kelvo-dump --ar :: --area --areas-bbs
complete_case kelvo-dump --d :: --dat --diff
complete_case kelvo-dump --diff area.dat '' :: area.dat old.dat sub.d
complete_case kelvo-dump --check '' :: area.dat old.dat sub.d
complete_case kelvo-dump --ndx a :: area.ndx
complete_case kelvo-dump --area '' :: ''
# kelvo-import: its options, and the message-base types.
complete_case kelvo-import --ty :: --type
complete_case kelvo-import --type '' :: msg squish
complete_case kelvo-import --charset '' :: cp437 latin1 utf-8
complete_case kelvo-import -h :: -h
complete_case kelvo-import --a :: --access --all-listed --append
complete_case kelvo-import --append h :: 'hub reply.txt'
# A file name with a blank is one word.
complete_case kelvo-import hub :: 'hub reply.txt'
complete_case kelvo-import -o h :: 'hub reply.txt'
# Control files after --existing, up to the next option; inputs after it.
complete_case kelvo-import --existing '' :: -odd.ctl FILEAREA.CTL msgarea.ctl sub.d
complete_case kelvo-import --existing msgarea.ctl F :: FILEAREA.CTL
complete_case kelvo-import --existing msgarea.ctl --sort n :: notes.txt
complete_case kelvo-import -- --existing n :: notes.txt

# What COMMAND's completion offers where an option begins, one a line.
offered_options() {
  local command=$1 function
  function=$(complete -p "$command" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  COMP_WORDS=("$command" -)
  COMP_CWORD=1
  COMPREPLY=()
  "$function" "$command" - "$command"
  printf '%s\n' "${COMPREPLY[@]}"
}

# Where options are, what is offered is the program's own list, in its
# order, and "--": the completion asks the program it completes.
for command in kelvo kelvo-check kelvo-dump kelvo-import; do
  offered=$(offered_options "$command")
  listed=$("$command" --list-options)
  [ "$offered" = "$listed"$'\n--' ] || { echo "$command: offered [$offered], listed [$listed]"; status=1; }
done
# A program that cannot be run offers no option but "--", and says nothing.
got=$(
  COMP_WORDS=("$scratch/no-such-kelvo" -)
  COMP_CWORD=1
  COMPREPLY=()
  _kelvo 2>&1
  printf '%s' "${COMPREPLY[@]}"
)
[ "$got" = "--" ] || { echo "kelvo completion without the program: [$got]"; status=1; }

# Every option a program's --help names is offered where options are.
for command in kelvo kelvo-check kelvo-dump kelvo-import; do
  offered=$(offered_options "$command")
  for option in $("$command" --help | grep -o -- '--[a-z][a-z-]*\|\(^\|[ [(]\)-[a-z]\b' | tr -d ' [(' | sort -u); do
    grep -qx -- "$option" <<<"$offered" || { echo "$command: --help names $option, completion does not offer it"; status=1; }
  done
done

[ $status -eq 0 ] && echo "completion: ok"
exit $status
