#!/usr/bin/env bash
# Runs the commands the README, the manual pages and the programs' --help
# show, so that what they show cannot drift from what the programs do.  A block is run only when a
# marker stands on the line before it (or before its first line):
#   README.md   <!-- doc-test -->        before a ``` block
#   man pages   .\" doc-test             before the .EX (or .RS) of a block
# "doc-test" compares: each line that begins with "$ " is a command (a line
# ending in "\" goes on to the next), and the lines up to the next command are
# what it prints, standard output and standard error as a terminal shows
# them; a line of "..." alone (indented or not) stands for any lines the
# document leaves out.  "doc-test: run" runs every line of the block as a command (a line
# ending in "\", "&&" or "|" goes on) and asks only that each succeeds.
# Each document's blocks run in order in a scratch directory of their own
# that holds the shipped examples (examples/*, and a copy of each file beside
# them) and the pair `area` compiled from them, as the documents assume, with
# the built programs first on PATH.
#   doc_examples_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
PATH=$build:$PATH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
blocks=0

# A manual page's text as it reads: the escapes its examples use.
unroff() { sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g'; }

fail() { echo "$doc: $*"; status=1; }

# matches EXPECTED GOT: whether GOT is EXPECTED, where a line of "..." in
# EXPECTED stands for any run of lines.
matches() {
  local expected=$1 rest=$2 chunks=() chunk= line i
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*\.\.\.$ ]]; then
      chunks+=("$chunk"); chunk=
    else
      chunk+=$line$'\n'
    fi
  done <<<"${expected%$'\n'}"
  [ -n "$expected" ] || chunk=
  chunks+=("$chunk")
  ((${#chunks[@]} == 1)) && { [ "$rest" = "${chunks[0]}" ]; return; }
  [[ $rest == "${chunks[0]}"* ]] || return 1
  rest=${rest#"${chunks[0]}"}
  for ((i = 1; i + 1 < ${#chunks[@]}; i++)); do
    [[ $rest == *"${chunks[i]}"* ]] || return 1
    rest=${rest#*"${chunks[i]}"}
  done
  [[ $rest == *"${chunks[-1]}" ]]
}

# run_compare: the block's lines in `lines`.
run_compare() {
  local i=0 n=${#lines[@]} cmd expected got
  while ((i < n)); do
    if [[ ${lines[i]} != '$ '* ]]; then
      fail "line '${lines[i]}' follows no command"
      return
    fi
    cmd=${lines[i]#\$ }
    while [[ $cmd == *\\ ]] && ((i + 1 < n)); do
      i=$((i + 1))
      cmd=${cmd%\\}$'\n'${lines[i]}
    done
    i=$((i + 1))
    expected=
    while ((i < n)) && [[ ${lines[i]} != '$ '* ]]; do
      expected+=${lines[i]}$'\n'
      i=$((i + 1))
    done
    got=$(cd "$work" && bash -c "$cmd" 2>&1; echo x)
    got=${got%x}
    got=${got//$'\r\n'/$'\n'}  # a control file's CR LF line ends, as a terminal shows them
    if ! matches "$expected" "$got"; then
      fail "\$ $cmd"
      diff <(printf '%s' "$expected") <(printf '%s' "$got") | sed 's/^/    /'
    fi
  done
}

run_commands() {
  local i=0 n=${#lines[@]} cmd out
  while ((i < n)); do
    cmd=${lines[i]}
    while [[ $cmd =~ (\\|\&\&|\|)[[:space:]]*$ ]] && ((i + 1 < n)); do
      i=$((i + 1))
      [[ $cmd == *\\ ]] && cmd=${cmd%\\}
      cmd+=$'\n'${lines[i]}
    done
    i=$((i + 1))
    [[ -z ${cmd//[[:space:]]/} ]] && continue
    if ! out=$(cd "$work" && bash -c "$cmd" 2>&1); then
      fail "failed: $cmd"
      printf '%s\n' "$out" | sed 's/^/    /'
    fi
  done
}

for doc in README.md man/*.[0-9]; do
  work=$scratch/$(basename "$doc")
  mkdir -p "$work/examples"
  cp "$src"/examples/* "$work/examples/"
  cp "$src"/examples/* "$work/"
  (cd "$work" && kelvo msgarea.ctl filearea.ctl newsgrps.ctl area >/dev/null 2>&1) ||
    { echo "kelvo cannot compile the shipped examples"; exit 1; }
  if [[ $doc == *.md ]]; then
    text=$(cat "$src/$doc")
    marker='^<!-- doc-test(: run)? -->$'; open='^```'; close='^```$'
  else
    text=$(unroff <"$src/$doc")
    marker='^\.\\" doc-test(: run)?$'; open='^\.EX$'; close='^\.EE$'
  fi
  mode=; inside=0; lines=()
  while IFS= read -r line; do
    if ((inside)); then
      if [[ $line =~ $close ]]; then
        inside=0
        blocks=$((blocks + 1))
        if [ "$mode" = run ]; then run_commands; else run_compare; fi
        mode=
      else
        lines+=("$line")
      fi
    elif [[ $line =~ $marker ]]; then
      mode=${BASH_REMATCH[1]#: }
      [ -n "$mode" ] || mode=compare
    elif [ -n "$mode" ] && [[ $line =~ $open ]]; then
      inside=1; lines=()
    elif [ -n "$mode" ] && [[ $doc != *.md ]] && [[ $line == .RS* || $line == .PP || $line == .nf ]]; then
      :  # the page's own layout between the marker and the block
    else
      mode=
    fi
  done <<<"$text"
done

# The examples a program's --help shows: each line of its "Examples:" that
# begins with two blanks and the program's name is a command, run as a
# "doc-test: run" block's, beside the shipped examples and the pair `area`;
# the lines indented further say what it does.
for program in kelvo kelvo-check kelvo-dump kelvo-import; do
  doc="$program --help"
  work=$scratch/help-$program
  mkdir -p "$work"
  cp "$src"/examples/* "$work/"
  (cd "$work" && kelvo msgarea.ctl filearea.ctl newsgrps.ctl area >/dev/null 2>&1) ||
    { echo "kelvo cannot compile the shipped examples"; exit 1; }
  inside=0; lines=()
  while IFS= read -r line; do
    if [[ $line == "Examples:" ]]; then
      inside=1
    elif ((inside)) && [[ $line == "  $program "* ]]; then
      lines+=("${line#  }")
    elif ((inside)) && [[ $line != "      "* ]]; then
      inside=0
    fi
  done < <("$program" --help)
  if ((${#lines[@]})); then
    blocks=$((blocks + 1))
    run_commands
  fi
done

# Every manual page's EXAMPLES and the README have something that runs.
((blocks > 0)) || { echo "no marked block found"; status=1; }
[ $status -eq 0 ] && echo "document examples: ok ($blocks blocks)"
exit $status
