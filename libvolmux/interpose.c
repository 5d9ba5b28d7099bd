/* The names that libvolmux puts in front of the C library's: stat and fopen,
 * their large-file twins (a host built with -D_FILE_OFFSET_BITS=64 calls
 * stat64 and fopen64), and exit. Each initialises the library on first use
 * and ends in the C library's own function. This file is left out of the
 * unit tests' copy of the library, which must not replace the test
 * program's own calls.
 */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vmint.h"

int stat(const char* restrict path, struct stat* restrict buf) { return vmStatPath(path, buf, 0); }

int stat64(const char* restrict path, struct stat64* restrict buf) {
    return vmStatPath(path, buf, 1);
}

FILE* fopen(const char* restrict path, const char* restrict mode) {
    vmInit();
    new_fopen(path, mode);
    return vmCFopen(path, mode);
}

FILE* fopen64(const char* restrict path, const char* restrict mode) {
    vmInit();
    new_fopen(path, mode);
    return vmCFopen64(path, mode);
}

void exit(int status) {
    vmInit();
    new_exit(status);
    vmCExit(status);
}
