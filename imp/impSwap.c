/* Byte swapping: the header and tables of files in the reversed byte order,
 * and 2-byte samples between the file's order and the machine's. */
#include <stdint.h>
#include <string.h>

#include "impInternal.h"

/* The first byte in memory of a 16-bit 1 is 0 only on a big-endian machine. */
static int hostBigEndian(void) {
    const uint16_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 0;
}

/* Each whole 2-byte element is swapped in place and the count of elements returned; an odd last
   byte is left alone, and a count below 2 or a negative one swaps nothing. */
int _impSwapShorts(void* buf, int nbytes) {
    unsigned char* p = (unsigned char*)buf;
    int n = nbytes >= 2 ? nbytes / 2 : 0;
    for (int i = 0; i < n; i++, p += 2) {
        unsigned char t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
    return n;
}

/* This works as _impSwapShorts does for 4-byte elements; up to three trailing bytes stay as they
   are. */
int _impSwapLongs(void* buf, int nbytes) {
    unsigned char* p = (unsigned char*)buf;
    int n = nbytes >= 4 ? nbytes / 4 : 0;
    for (int i = 0; i < n; i++, p += 4) {
        unsigned char t = p[0];
        p[0] = p[3];
        p[3] = t;
        t = p[1];
        p[1] = p[2];
        p[2] = t;
    }
    return n;
}

static uint16_t swap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }

static uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

/* This undoes the byte exchange that unpacking a reversed file leaves in each numeric field;
   swapping type also exchanges its storage and bytes-per-sample bytes. */
void _impSwapHeader(IMPImage* image) {
    image->imagic = swap16(image->imagic);
    image->type = swap16(image->type);
    image->dim = swap16(image->dim);
    image->xsize = swap16(image->xsize);
    image->ysize = swap16(image->ysize);
    image->zsize = swap16(image->zsize);
    image->min = (int)swap32((uint32_t)image->min);
    image->max = (int)swap32((uint32_t)image->max);
    image->wastebytes = swap32(image->wastebytes);
    image->colormap = swap32(image->colormap);
}

/* A file is big-endian unless dorev says otherwise. */
static int fileNeedsSwap(const IMPImage* image) { return (image->dorev ? 0 : 1) != hostBigEndian(); }

/* For example, dorev 0 on a little-endian machine swaps, and dorev 1 there does not. */
void _impFileShorts(IMPImage* image, void* buf, int nbytes) {
    if (fileNeedsSwap(image)) _impSwapShorts(buf, nbytes);
}

void _impFileLongs(IMPImage* image, void* buf, int nbytes) {
    if (fileNeedsSwap(image)) _impSwapLongs(buf, nbytes);
}

/* This converts toward the big-endian order the writer uses, whatever dorev says. */
void _impBigShorts(void* buf, int nbytes) {
    if (!hostBigEndian()) _impSwapShorts(buf, nbytes);
}

void _impBigLongs(void* buf, int nbytes) {
    if (!hostBigEndian()) _impSwapLongs(buf, nbytes);
}
