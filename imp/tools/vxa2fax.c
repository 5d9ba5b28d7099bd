/* vxa2fax of the platform root: converts an RGB image file into a fax page
 * the fax service can take, a bitmap in the portable bitmap format (binary,
 * "P4"), the top of the picture first.
 *
 *   vxa2fax [-m] -o OUT IMAGE
 *
 * -m asks for black and white, which is what this converter always makes:
 * each pixel's luminance (channels 0 to 2, or channel 0 of a grey image,
 * 2-byte samples scaled by the image's max) is black below half. Exits 0 on
 * success, 1 when the image cannot be read or OUT cannot be written (OUT is
 * then removed), 2 on a bad command line.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "imp.h"

static int usage(void) {
    fprintf(stderr, "usage: vxa2fax [-m] -o OUT IMAGE\n");
    return 2;
}

/* A sample as 0..255. */
static unsigned level(const IMPImage* im, unsigned short v) {
    if (IMP_BPP(im->type) != 2) return v & 0xff;
    unsigned long s = im->max > 255 ? (unsigned long)v * 255 / (unsigned long)im->max : v;
    return s > 255 ? 255 : (unsigned)s;
}

int main(int argc, char** argv) {
    const char* out = NULL;
    int c;
    while ((c = getopt(argc, argv, "mo:")) != -1) {
        if (c == 'o')
            out = optarg;
        else if (c != 'm')
            return usage();
    }
    if (!out || optind != argc - 1) return usage();
    const char* in = argv[optind];

    IMPImage* im = impOpen(in, "r");
    if (!im) {
        fprintf(stderr, "vxa2fax: %s: %s\n", in, impErrorString(IMPerrno));
        return 1;
    }
    unsigned w = im->xsize, h = im->ysize, z = im->zsize >= 3 ? 3 : 1;
    if (w == 0 || h == 0 || im->zsize == 0) {
        fprintf(stderr, "vxa2fax: %s: empty image\n", in);
        impClose(im);
        return 1;
    }
    unsigned short* rows[3] = {NULL, NULL, NULL};
    unsigned char* bits = calloc((w + 7) / 8, 1);
    int ok = bits != NULL;
    for (unsigned k = 0; k < z && ok; k++) ok = (rows[k] = calloc(w, sizeof **rows)) != NULL;
    FILE* f = ok ? fopen(out, "wb") : NULL;
    if (f) fprintf(f, "P4\n%u %u\n", w, h);
    for (unsigned y = h; f && ok && y-- > 0;) {
        for (unsigned k = 0; k < z && ok; k++) ok = impReadRow(im, rows[k], y, k) == (int)w;
        memset(bits, 0, (w + 7) / 8);
        for (unsigned x = 0; x < w && ok; x++) {
            unsigned lum = z == 3 ? (299 * level(im, rows[0][x]) + 587 * level(im, rows[1][x]) +
                                     114 * level(im, rows[2][x])) / 1000
                                  : level(im, rows[0][x]);
            if (lum < 128) bits[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        }
        if (ok) ok = fwrite(bits, 1, (w + 7) / 8, f) == (w + 7) / 8;
    }
    if (!ok) fprintf(stderr, "vxa2fax: %s: %s\n", in, impErrorString(IMPerrno));
    if (f && fclose(f) != 0) ok = 0;
    if (!f) {
        perror(out);
        ok = 0;
    }
    if (!ok && f) unlink(out);
    for (unsigned k = 0; k < 3; k++) free(rows[k]);
    free(bits);
    impClose(im);
    return ok ? 0 : 1;
}
