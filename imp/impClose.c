/* Closing an image: a written image gets its header and run-length tables,
 * which are complete only now. */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "impInternal.h"

/* Writes count bytes from buf as big-endian 32-bit values, without
 * changing buf. */
static int writeTable(IMPImage* im, const void* table, size_t count) {
    /* Copies each piece into a local chunk before swapping, so the caller's table stays in machine
       order; a table of ysize * zsize * 4 bytes splits into whole 32-bit values, since 4096 is a
       multiple of 4. */
    const unsigned char* p = (const unsigned char*)table;
    unsigned char chunk[4096];
    while (count > 0) {
        size_t n = count < sizeof chunk ? count : sizeof chunk;
        for (size_t i = 0; i < n; i++) chunk[i] = p[i];
        _impBigLongs(chunk, (int)n);
        errno = 0;
        int w = _impWrite(im, chunk, (int)n);
        if (w != (int)n) {
            /* Only a short but non-negative count becomes 512 here; a negative result keeps
               whatever error number _impWrite set. */
            if (w >= 0) IMPerrno = IMP_ERR_WRITE;
            return -1;
        }
        p += n;
        count -= n;
    }
    return 0;
}

int impCloseFd(IMPImage* image, int* fdp) {
    IMP_ASSERT(image != NULL);
    IMP_ASSERT(fdp != NULL);
    *fdp = image->file;
    if (image->flags & 2) {
        /* Pixels still buffered past base are flushed as row (y, z) first, since the header and
           tables written below must cover them. */
        if (image->base && image->ptr > image->base) {
            if (impWriteRow(image, image->base, (unsigned short)image->y,
                            (unsigned short)image->z) != image->xsize)
                return -1;
        }
        unsigned char hdr[IMP_HEADER_IO];
        _impPackHeader(image, hdr);
        if (_impSeekOffset(image, 0) < 0) return -1;
        errno = 0;
        int n = _impWrite(image, hdr, IMP_HEADER_IO);
        if (n != IMP_HEADER_IO) {
            if (n >= 0) IMPerrno = IMP_ERR_WRITE;
            return -1;
        }
        if (IMP_ISRLE(image->type)) {
            /* The offsets table starts at byte 512 and the sizes table follows it. For example,
               ysize 10 and zsize 3 give 30 rows of 4 bytes, so 120 bytes per table: offsets at 512
               to 631 and sizes at 632 to 751. */
            size_t tableBytes = (size_t)image->ysize * image->zsize * 4;
            if (_impSeekOffset(image, IMP_HEADER_SIZE) < 0) return -1;
            if (writeTable(image, image->rowstart, tableBytes) < 0) return -1;
            if (writeTable(image, image->rowsize, tableBytes) < 0) return -1;
        }
    }
    free(image->tmpbuf);
    free(image->rowstart);
    free(image->rowsize);
    free(image);
    return 0;
}

int impClose(IMPImage* image) {
    IMP_ASSERT(image != NULL);
    int fd;
    if (impCloseFd(image, &fd) < 0) return -1;
    if (close(fd) != 0) {
        _impSysErr(IMP_ERR_FD);
        return -1;
    }
    return 0;
}
