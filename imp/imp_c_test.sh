#!/bin/sh
# Builds a C program against libimp the way a user of the library would:
#   cc -I. prog.c -Lbuild/lib -limp
# and runs it: it writes an encoded image and reads it back.
#
#   imp_c_test.sh SOURCE_DIR BUILD_DIR [SANITIZER_FLAGS]
set -eu
src=$1 build=$2 san=${3:-}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
cat > "$t/prog.c" <<'C'
#include <stdio.h>
#include <string.h>

#include "imp/imp.h"

int main(int argc, char** argv) {
    unsigned short row[5] = {1, 2, 3, 4, 5}, back[5];
    IMPImage* im = impOpen(argv[1], "w", IMP_RLE(1), 2, 5, 2, 1, 0, "from C");
    if (!im) { impPerror("open w"); return 1; }
    if (impWriteRow(im, row, 0, 0) != 5 || impWriteRow(im, row, 1, 0) != 5) return 2;
    if (impClose(im) != 0) return 3;
    im = impOpen(argv[1], "r");
    if (!im || im->xsize != 5 || im->ysize != 2 || strcmp(im->name, "from C") != 0) return 4;
    if (impReadRow(im, back, 1, 0) != 5 || memcmp(back, row, sizeof row) != 0) return 5;
    if (impReadRow(im, back, 2, 0) != -1 || IMPerrno != 505) return 6;
    printf("%s\n", impErrorString(IMPerrno));
    impClose(im);
    (void)argc;
    return 0;
}
C
cd "$src"
# shellcheck disable=SC2086
cc $san -I. "$t/prog.c" -L"$build/lib" -limp -o "$t/prog"
out=$(LD_LIBRARY_PATH=$build/lib "$t/prog" "$t/x.rgb")
[ "$out" = "row or channel number out of range" ] || { echo "FAIL: $out" >&2; exit 1; }
echo "imp from C: ok"
