/* Positioning the descriptor at a row or an offset, with the remembered
 * offset sparing the seek when rows are taken in file order. */
#include <errno.h>
#include <unistd.h>

#include "impInternal.h"

size_t _impRowIndex(const IMPImage* image, unsigned int y, unsigned int z) {
    switch (image->dim) {
        case 1:
            return 0;
        case 2:
            return y;
        default:
            return (size_t)y + (size_t)z * image->ysize;
    }
}

int _impSeekRow(IMPImage* image, unsigned int y, unsigned int z) {
    y &= 0xffff;
    z &= 0xffff;
    if (y >= image->ysize || z >= image->zsize) {
        IMPerrno = IMP_ERR_RANGE;
        return -1;
    }
    image->x = 0;
    image->y = (short)y;
    image->z = (short)z;
    if (image->dim < 1 || image->dim > 3) {
        IMPerrno = IMP_ERR_DIM;
        return -1;
    }
    unsigned long long off;
    if (IMP_ISVERBATIM(image->type)) {
        off = IMP_HEADER_SIZE + (unsigned long long)_impRowIndex(image, y, z) * image->xsize *
                                    IMP_BPP(image->type);
    } else if (IMP_ISRLE(image->type)) {
        off = image->rowstart[_impRowIndex(image, y, z)];
    } else {
        IMPerrno = IMP_ERR_TYPE;
        return -1;
    }
    /* A row that would lie beyond what 32-bit offsets reach is not in the
     * file. */
    if (off >= IMP_NO_OFFSET) {
        IMPerrno = IMP_ERR_SHORT;
        return -1;
    }
    return _impSeekOffset(image, (unsigned long)off);
}

int _impSeekOffset(IMPImage* image, unsigned long offset) {
    if (image->offset != IMP_NO_OFFSET && image->offset == offset) return 0;
    if (offset >= IMP_NO_OFFSET || lseek(image->file, (off_t)offset, SEEK_SET) == (off_t)-1) {
        if (offset >= IMP_NO_OFFSET) errno = EINVAL;
        _impSysErr(IMP_ERR_SEEK);
        image->offset = IMP_NO_OFFSET;
        return -1;
    }
    image->offset = (unsigned int)offset;
    return 0;
}
