/* Moving bytes between the descriptor and memory, keeping the remembered
 * offset right: after a transfer that did not move the whole count the
 * position is no longer known. */
#include <errno.h>
#include <unistd.h>

#include "impInternal.h"

/* Reads (writing 0) or writes count bytes, resuming after signals: the
 * bytes moved, or -1 with IMPerrno set on a failed call. */
static int transfer(IMPImage* image, void* buffer, int count, int writing) {
    char* p = (char*)buffer;
    int done = 0;
    while (done < count) {
        size_t want = (size_t)(count - done);
        ssize_t n = writing ? write(image->file, p + done, want) : read(image->file, p + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            _impSysErr(writing ? IMP_ERR_WRITE : IMP_ERR_SHORT);
            image->offset = IMP_NO_OFFSET;
            return -1;
        }
        if (n == 0) break;
        done += (int)n;
    }
    if (done == count)
        image->offset += (unsigned int)count;
    else
        image->offset = IMP_NO_OFFSET;
    return done;
}

int _impRead(IMPImage* image, void* buffer, int count) { return transfer(image, buffer, count, 0); }

int _impWrite(IMPImage* image, const void* buffer, int count) {
    return transfer(image, (void*)buffer, count, 1);
}
