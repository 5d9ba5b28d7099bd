#!/bin/sh
# Renders each manual page named with groff's man macros and fails when the
# formatter warns about anything (-ww: every warning, undefined macros
# included, such as a text line starting with a dot; bad escapes, lines it
# cannot fill), or when a page does not name itself in its NAME section.
set -u
status=0
for page in "$@"; do
    name=$(basename "${page%.*}")
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page: groff warns:" >&2
        echo "$warnings" >&2
        status=1
    fi
    text=$(groff -man -Tutf8 "$page" 2>/dev/null | col -bx)
    case $text in
    *NAME*"$name "*) ;;
    *) echo "$page: no NAME section naming $name" >&2; status=1 ;;
    esac
done
exit $status
