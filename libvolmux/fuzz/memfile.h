/* The fuzz targets of libvolmux hand the library a path, as its hosts do:
 * the input goes into a memory file that is named by its /proc path, so no
 * scratch file is left behind whatever the run does. */
#ifndef VM_FUZZ_MEMFILE_H
#define VM_FUZZ_MEMFILE_H

/* memfd_create needs _GNU_SOURCE, defined by the including file before its
 * first system header. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

/* The descriptor of a memory file holding data, its path in path (cap bytes);
 * -1 when it cannot be made. The caller closes it. */
static inline int vmFuzzMemFile(const uint8_t* data, size_t size, char* path, size_t cap) {
    int fd = memfd_create("volmux-fuzz", 0);
    if (fd < 0) return -1;
    if (write(fd, data, size) != (ssize_t)size) {
        close(fd);
        return -1;
    }
    snprintf(path, cap, "/proc/self/fd/%d", fd);
    return fd;
}

#endif
