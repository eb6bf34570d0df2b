#!/usr/bin/env bash
# Renders every manual page at 80 columns and fails on any warning.
set -euo pipefail
src=$1
status=0
for page in "$src"/man/*.[15]; do
  warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null || true)
  warnings+=$(groff -t -man -ww -z -rLL=78n -Tutf8 "$page" 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "$(basename "$page"):"
    echo "$warnings"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "$(basename "$page"): no $section section"; status=1; }
  done
done
[ $status -eq 0 ] && echo "manual pages: ok"
exit $status
