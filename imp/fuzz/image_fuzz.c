/* Fuzz target of the image reader: the input is an image file, opened on a
 * memory file and read row by row in both sample forms. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "imp.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("imp", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) != (ssize_t)size || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    IMPImage* im = impOpenFd(fd, "r");
    if (im) {
        unsigned short* row = malloc(((size_t)im->xsize + 1) * sizeof *row);
        unsigned char* rowB = malloc((size_t)im->xsize + 1);
        /* A few rows of every channel, and the first row past each end. */
        for (unsigned int z = 0; z <= im->zsize && z < 5 && row && rowB; z++)
            for (unsigned int y = 0; y <= im->ysize && y < 40; y++) {
                impReadRow(im, row, y, z);
                impReadRowB(im, rowB, y, z);
            }
        free(row);
        free(rowB);
        int kept;
        impCloseFd(im, &kept);
    }
    close(fd);
    return 0;
}
