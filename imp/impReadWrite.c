/* Moving bytes between the descriptor and memory, keeping the remembered
 * offset right: after a transfer that did not move the whole count the
 * position is no longer known. */
#include <errno.h>
#include <unistd.h>

#include "impInternal.h"

int _impRead(IMPImage* image, void* buffer, int count) {
    char* p = (char*)buffer;
    int done = 0;
    while (done < count) {
        ssize_t n = read(image->file, p + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            _impSysErr(IMP_ERR_SHORT);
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

int _impWrite(IMPImage* image, const void* buffer, int count) {
    const char* p = (const char*)buffer;
    int done = 0;
    while (done < count) {
        ssize_t n = write(image->file, p + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            _impSysErr(IMP_ERR_WRITE);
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
