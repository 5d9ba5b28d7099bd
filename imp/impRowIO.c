/* Reading and writing rows, and the run-length coding of one row.
 *
 * An encoded row is a sequence of packets of elements (bytes for 1-byte
 * images, 16-bit words for 2-byte ones): a header element h whose low seven
 * bits are a count n; n = 0 ends the row; with bit 0x80 set, n literal
 * samples follow; otherwise one sample follows, repeated n times.
 */
#include <errno.h>
#include <string.h>

#include "impInternal.h"

static unsigned int sampleAt(const void* p, int wide, int i) {
    return wide ? ((const unsigned short*)p)[i] : ((const unsigned char*)p)[i];
}

static void putAt(void* p, int wide, int i, unsigned int v) {
    if (wide)
        ((unsigned short*)p)[i] = (unsigned short)v;
    else
        ((unsigned char*)p)[i] = (unsigned char)v;
}

int _impCompactRow(const void* in, int inWide, void* out, int outWide, int n) {
    int ip = 0, op = 0;
    while (ip < n) {
        /* Literal part: up to the first three equal samples in a row, or
         * all but the last two. */
        int sp = ip;
        ip += 2;
        while (ip < n && (sampleAt(in, inWide, ip - 2) != sampleAt(in, inWide, ip - 1) ||
                          sampleAt(in, inWide, ip - 1) != sampleAt(in, inWide, ip)))
            ip++;
        ip -= 2;
        int count = ip - sp;
        while (count > 0) {
            int todo = count > 126 ? 126 : count;
            count -= todo;
            putAt(out, outWide, op++, 0x80u | (unsigned int)todo);
            while (todo--) putAt(out, outWide, op++, sampleAt(in, inWide, sp++));
        }
        /* Run part: the sample where the literal part ended, as often as
         * it repeats. */
        sp = ip;
        unsigned int cc = sampleAt(in, inWide, ip++);
        while (ip < n && sampleAt(in, inWide, ip) == cc) ip++;
        count = ip - sp;
        while (count > 0) {
            int todo = count > 126 ? 126 : count;
            count -= todo;
            putAt(out, outWide, op++, (unsigned int)todo);
            putAt(out, outWide, op++, cc);
        }
    }
    putAt(out, outWide, op++, 0);
    return op * (outWide ? 2 : 1);
}

int _impExpandRow(const void* in, int inWide, int nbytes, void* out, int outWide, int xsize) {
    int nel = inWide ? nbytes / 2 : nbytes;
    int ip = 0, op = 0;
    for (;;) {
        if (ip >= nel) {
            /* No terminator: acceptable only once the row is complete. */
            if (op == xsize) break;
            IMPerrno = IMP_ERR_ROW;
            return -1;
        }
        unsigned int h = sampleAt(in, inWide, ip++);
        int count = (int)(h & 0x7f);
        if (count == 0) break;
        if (count > xsize - op) {
            IMPerrno = IMP_ERR_ROW;
            return -1;
        }
        if (h & 0x80) {
            if (count > nel - ip) {
                IMPerrno = IMP_ERR_ROW;
                return -1;
            }
            while (count--) putAt(out, outWide, op++, sampleAt(in, inWide, ip++));
        } else {
            if (ip >= nel) {
                IMPerrno = IMP_ERR_ROW;
                return -1;
            }
            unsigned int v = sampleAt(in, inWide, ip++);
            while (count--) putAt(out, outWide, op++, v);
        }
    }
    while (op < xsize) putAt(out, outWide, op++, 0);
    return 0;
}

/* The image must be open for flag (1 read, 2 write). */
static int checkMode(IMPImage* im, int flag) {
    if (im->flags & flag) return 0;
    IMPerrno = flag == 1 ? IMP_ERR_NOTREAD : IMP_ERR_NOTWRITE;
    return -1;
}

/* The byte-row functions check the sample width before the mode. */
static int checkByteRow(IMPImage* im, int flag) {
    if (IMP_BPP(im->type) == 1) return checkMode(im, flag);
    IMPerrno = IMP_ERR_BPP;
    return -1;
}

static void lowerDims(const IMPImage* im, unsigned int* y, unsigned int* z) {
    if (im->dim < 3) *z = 0;
    if (im->dim < 2) *y = 0;
}

/* Reads exactly count bytes: 0, or -1 with IMPerrno set (511 when short). */
static int readExact(IMPImage* im, void* buf, int count) {
    errno = 0;
    int n = _impRead(im, buf, count);
    if (n == count) return 0;
    if (n >= 0) IMPerrno = IMP_ERR_SHORT;
    return -1;
}

static int writeExact(IMPImage* im, const void* buf, int count) {
    errno = 0;
    int n = _impWrite(im, buf, count);
    if (n == count) return 0;
    if (n >= 0) IMPerrno = IMP_ERR_WRITE;
    return -1;
}

/* Reads an encoded row (y, z) into the scratch buffer, in the machine's
 * order: its byte count, or -1. */
static int readEncoded(IMPImage* im, unsigned int y, unsigned int z) {
    if (_impSeekRow(im, y, z) < 0) return -1;
    int size = im->rowsize[_impRowIndex(im, y & 0xffff, z & 0xffff)];
    /* A row never written, or one larger than any encoding of xsize
     * samples, is damage. */
    if (size < 0 || (size_t)size > _impScratchBytes(im->xsize)) {
        IMPerrno = IMP_ERR_ROW;
        return -1;
    }
    if (readExact(im, im->tmpbuf, size) < 0) return -1;
    if (IMP_BPP(im->type) == 2) _impFileShorts(im, im->tmpbuf, size);
    return size;
}

int impReadRow(IMPImage* image, unsigned short* buffer, unsigned int y, unsigned int z) {
    IMP_ASSERT(image != NULL);
    IMP_ASSERT(buffer != NULL);
    if (checkMode(image, 1) < 0) return -1;
    lowerDims(image, &y, &z);
    int bpp = IMP_BPP(image->type);
    int xs = image->xsize;
    if (IMP_ISVERBATIM(image->type)) {
        if (_impSeekRow(image, y, z) < 0) return -1;
        if (bpp == 1) {
            unsigned char* b = (unsigned char*)image->tmpbuf;
            if (readExact(image, b, xs) < 0) return -1;
            for (int i = 0; i < xs; i++) buffer[i] = b[i];
        } else if (bpp == 2) {
            if (readExact(image, buffer, xs * 2) < 0) return -1;
            _impFileShorts(image, buffer, xs * 2);
        } else {
            IMPerrno = IMP_ERR_BPP;
            return -1;
        }
        return xs;
    }
    if (bpp != 1 && bpp != 2) {
        IMPerrno = IMP_ERR_BPP;
        return -1;
    }
    int size = readEncoded(image, y, z);
    if (size < 0) return -1;
    if (_impExpandRow(image->tmpbuf, bpp == 2, size, buffer, 1, xs) < 0) return -1;
    return xs;
}

int impReadRowB(IMPImage* image, unsigned char* buffer, unsigned int y, unsigned int z) {
    IMP_ASSERT(image != NULL);
    IMP_ASSERT(buffer != NULL);
    if (checkByteRow(image, 1) < 0) return -1;
    lowerDims(image, &y, &z);
    int xs = image->xsize;
    if (IMP_ISVERBATIM(image->type)) {
        if (_impSeekRow(image, y, z) < 0) return -1;
        if (readExact(image, buffer, xs) < 0) return -1;
        return xs;
    }
    int size = readEncoded(image, y, z);
    if (size < 0) return -1;
    if (_impExpandRow(image->tmpbuf, 0, size, buffer, 0, xs) < 0) return -1;
    return xs;
}

static void noteRange(IMPImage* im, int v) {
    if (v < im->min) im->min = v;
    if (v > im->max) im->max = v;
}

/* Appends an encoded row of len bytes from the scratch buffer as row
 * (y, z). */
static int appendEncoded(IMPImage* im, unsigned int y, unsigned int z, int len) {
    if (y >= im->ysize || z >= im->zsize) {
        IMPerrno = IMP_ERR_RANGE;
        return -1;
    }
    if ((unsigned long long)im->rleend + (unsigned int)len >= IMP_NO_OFFSET) {
        IMPerrno = IMP_ERR_WRITE;
        return -1;
    }
    size_t idx = _impRowIndex(im, y, z);
    im->rowstart[idx] = im->rleend;
    if (im->rowsize[idx] != -1) im->wastebytes += (unsigned int)im->rowsize[idx];
    im->rowsize[idx] = len;
    im->rleend += (unsigned int)len;
    if (_impSeekRow(im, y, z) < 0) return -1;
    return writeExact(im, im->tmpbuf, len);
}

int impWriteRow(IMPImage* image, unsigned short* buffer, unsigned int y, unsigned int z) {
    IMP_ASSERT(image != NULL);
    IMP_ASSERT(buffer != NULL);
    if (checkMode(image, 2) < 0) return -1;
    lowerDims(image, &y, &z);
    y &= 0xffff;
    z &= 0xffff;
    int bpp = IMP_BPP(image->type);
    int xs = image->xsize;
    if (bpp == 1) {
        unsigned char* b = (unsigned char*)image->tmpbuf;
        for (int i = 0; i < xs; i++) {
            b[i] = (unsigned char)(buffer[i] & 0xff);
            noteRange(image, b[i]);
        }
    } else if (bpp == 2) {
        for (int i = 0; i < xs; i++) noteRange(image, buffer[i]);
    } else {
        IMPerrno = IMP_ERR_BPP;
        return -1;
    }
    if (IMP_ISVERBATIM(image->type)) {
        if (_impSeekRow(image, y, z) < 0) return -1;
        if (bpp == 2) {
            memcpy(image->tmpbuf, buffer, (size_t)xs * 2);
            _impBigShorts(image->tmpbuf, xs * 2);
        }
        if (writeExact(image, image->tmpbuf, xs * bpp) < 0) return -1;
        return xs;
    }
    if (!IMP_ISRLE(image->type)) {
        IMPerrno = IMP_ERR_TYPE;
        return -1;
    }
    int len = _impCompactRow(buffer, 1, image->tmpbuf, bpp == 2, xs);
    if (bpp == 2) _impBigShorts(image->tmpbuf, len);
    if (appendEncoded(image, y, z, len) < 0) return -1;
    return xs;
}

int impWriteRowB(IMPImage* image, unsigned char* buffer, unsigned int y, unsigned int z) {
    IMP_ASSERT(image != NULL);
    IMP_ASSERT(buffer != NULL);
    if (checkByteRow(image, 2) < 0) return -1;
    lowerDims(image, &y, &z);
    y &= 0xffff;
    z &= 0xffff;
    int xs = image->xsize;
    for (int i = 0; i < xs; i++) noteRange(image, buffer[i]);
    if (IMP_ISVERBATIM(image->type)) {
        if (_impSeekRow(image, y, z) < 0) return -1;
        if (writeExact(image, buffer, xs) < 0) return -1;
        return xs;
    }
    if (!IMP_ISRLE(image->type)) {
        IMPerrno = IMP_ERR_TYPE;
        return -1;
    }
    int len = _impCompactRow(buffer, 0, image->tmpbuf, 0, xs);
    if (appendEncoded(image, y, z, len) < 0) return -1;
    return xs;
}
