/* png2rgb: makes an RGB image file from a PNG, or a test card of its own,
 * through the image library (the demo knowledge base's pictures).
 *
 *   png2rgb [-r] [-g] IN.png OUT.rgb     a PNG's pixels
 *   png2rgb [-r] [-g] -t WxH OUT.rgb     a colour test card
 *
 * -r stores the rows run-length encoded (else verbatim); -g makes a grey
 * image (one channel) instead of a colour one (three, four with the PNG's
 * alpha). Exits 0 on success, 1 on failure (OUT removed), 2 on a bad
 * command line.
 */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "imp.h"

static int usage(void) {
    fprintf(stderr, "usage: png2rgb [-r] [-g] IN.png OUT.rgb | png2rgb [-r] [-g] -t WxH OUT.rgb\n");
    return 2;
}

/* The test card: hue across, brightness up, grey bars along the bottom. */
static void card(unsigned char* px, unsigned w, unsigned h) {
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            unsigned char* p = px + ((size_t)y * w + x) * 4;
            unsigned seg = x * 6 / w, f = (x * 6 * 255 / w) % 256, v = 255 - y * 200 / h;
            unsigned r = 0, g = 0, b = 0;
            switch (seg) {
                case 0: r = 255, g = f; break;
                case 1: r = 255 - f, g = 255; break;
                case 2: g = 255, b = f; break;
                case 3: g = 255 - f, b = 255; break;
                case 4: r = f, b = 255; break;
                default: r = 255, b = 255 - f; break;
            }
            if (y > h * 4 / 5) r = g = b = x * 255 / (w > 1 ? w - 1 : 1), v = 255;
            p[0] = (unsigned char)(r * v / 255);
            p[1] = (unsigned char)(g * v / 255);
            p[2] = (unsigned char)(b * v / 255);
            p[3] = 255;
        }
}

int main(int argc, char** argv) {
    int rle = 0, grey = 0, c;
    const char* size = NULL;
    while ((c = getopt(argc, argv, "rgt:")) != -1) {
        if (c == 'r')
            rle = 1;
        else if (c == 'g')
            grey = 1;
        else if (c == 't')
            size = optarg;
        else
            return usage();
    }
    if (optind != argc - (size ? 1 : 2)) return usage();
    const char* out = argv[argc - 1];

    unsigned w = 0, h = 0, alpha = 0;
    unsigned char* px = NULL;
    if (size) {
        if (sscanf(size, "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 4096 || h > 4096)
            return usage();
        px = malloc((size_t)w * h * 4);
        if (!px) return 1;
        card(px, w, h);
    } else {
        png_image img;
        memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, argv[optind])) {
            fprintf(stderr, "png2rgb: %s: %s\n", argv[optind], img.message);
            return 1;
        }
        if (img.width > 65535 || img.height > 65535) {
            fprintf(stderr, "png2rgb: %s: too large\n", argv[optind]);
            png_image_free(&img);
            return 1;
        }
        alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        img.format = PNG_FORMAT_RGBA;
        w = img.width;
        h = img.height;
        px = malloc(PNG_IMAGE_SIZE(img));
        if (!px || !png_image_finish_read(&img, NULL, px, 0, NULL)) {
            fprintf(stderr, "png2rgb: %s: %s\n", argv[optind], img.message);
            free(px);
            return 1;
        }
    }
    unsigned zs = grey ? 1 : alpha ? 4 : 3;
    IMPImage* im = impOpen(out, "w", rle ? IMP_RLE(1) : IMP_VERBATIM(1), 3u, w, h, zs, 0u,
                           size ? "test card" : argv[optind]);
    unsigned short* row = malloc(w * sizeof *row);
    int ok = im && row;
    /* The file's row 0 is the bottom of the picture; a PNG's is the top. */
    for (unsigned z = 0; z < zs && ok; z++)
        for (unsigned y = 0; y < h && ok; y++) {
            const unsigned char* p = px + (size_t)(h - 1 - y) * w * 4;
            for (unsigned x = 0; x < w; x++, p += 4)
                row[x] = grey ? (unsigned short)((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000) : p[z];
            ok = impWriteRow(im, row, y, z) == (int)w;
        }
    if (!ok) fprintf(stderr, "png2rgb: %s: %s\n", out, impErrorString(IMPerrno));
    if (im && impClose(im) != 0) {
        fprintf(stderr, "png2rgb: %s: %s\n", out, impErrorString(IMPerrno));
        ok = 0;
    }
    if (!ok) unlink(out);
    free(row);
    free(px);
    return ok ? 0 : 1;
}
