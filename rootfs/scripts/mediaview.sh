#!/bin/sh
# The presentation viewer slidra and the 3-D scene viewer scenview of the
# platform root (one script, installed under both names): instead of showing
# the file they write a text description of it to standard output (the
# kind and name, the size, and the file's readable text), which the print
# spooler or the fax service then files.
#
#   slidra [-p] FILE     -p: print the presentation
#   scenview FILE
#
# A missing, unreadable or empty file is refused with status 1.
set -u
me=$(basename "$0")
kind=SCENE usage="scenview file"
if [ "$me" = slidra ]; then
    kind=PRESENTATION usage="slidra [-p] file"
    [ "${1:-}" = -p ] && shift
fi
[ $# -eq 1 ] || { echo "usage: $usage" >&2; exit 2; }
f=$1
[ -f "$f" ] && [ -r "$f" ] && [ -s "$f" ] || { echo "$me: cannot read \"$f\"" >&2; exit 1; }
printf '%s %s\n' "$kind" "$(basename -- "$f")"
printf 'Size: %s bytes\n\n' "$(wc -c < "$f" | tr -d ' ')"
LC_ALL=C tr -cd '[:print:]\t\n' < "$f"
echo
exit 0
