#!/bin/sh
# slidra of the platform root: the presentation viewer. With -p it prints
# the presentation instead of showing it; here both write a text
# description to standard output (the name, the size, and the presentation's
# readable text), which the print spooler or the fax service files.
#
#   slidra [-p] FILE
#
# A missing, unreadable or empty file is refused with status 1.
set -u
[ "${1:-}" = -p ] && shift
[ $# -eq 1 ] || { echo "usage: slidra [-p] file" >&2; exit 2; }
f=$1
[ -f "$f" ] && [ -r "$f" ] && [ -s "$f" ] || { echo "slidra: cannot read \"$f\"" >&2; exit 1; }
printf 'PRESENTATION %s\n' "$(basename -- "$f")"
printf 'Size: %s bytes\n\n' "$(wc -c < "$f" | tr -d ' ')"
LC_ALL=C tr -cd '[:print:]\t\n' < "$f"
echo
exit 0
