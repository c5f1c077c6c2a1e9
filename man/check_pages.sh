#!/bin/sh
# Renders each manual page with every groff warning on (and, where mandoc is
# installed, through its checker), and fails on any warning or on a shared
# piece left unjoined (an @NAME@ placeholder).
# Usage: check_pages.sh GROFF PAGE...
groff=$1
shift
status=0
for page in "$@"; do
  out=$(LC_ALL=C.UTF-8 "$groff" -man -ww -z "$page" 2>&1)
  if command -v mandoc >/dev/null 2>&1; then
    out="$out$(mandoc -T lint -W warning "$page" 2>&1)"
  fi
  if [ -n "$out" ]; then
    printf '%s:\n%s\n' "$page" "$out"
    status=1
  fi
  if grep -n '@[A-Z_][A-Z_]*@' "$page"; then
    printf '%s: placeholder left unjoined\n' "$page"
    status=1
  fi
done
exit $status
