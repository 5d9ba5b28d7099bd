#!/bin/sh
# scenview of the platform root: the 3-D scene viewer. Writes a text
# description of the scene to standard output instead of drawing it (the
# name, the size, and the scene file's readable text), which the print
# spooler or the fax service files.
#
#   scenview FILE
#
# A missing, unreadable or empty file is refused with status 1.
set -u
[ $# -eq 1 ] || { echo "usage: scenview file" >&2; exit 2; }
f=$1
[ -f "$f" ] && [ -r "$f" ] && [ -s "$f" ] || { echo "scenview: cannot read \"$f\"" >&2; exit 1; }
printf 'SCENE %s\n' "$(basename -- "$f")"
printf 'Size: %s bytes\n\n' "$(wc -c < "$f" | tr -d ' ')"
LC_ALL=C tr -cd '[:print:]\t\n' < "$f"
echo
exit 0
