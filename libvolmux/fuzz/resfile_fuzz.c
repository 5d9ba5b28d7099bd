/* Fuzz target of the CD registry's resource file reader: the input is the
 * resource file. Whatever it holds, the registry read from it has at most 16
 * entries, each one non-empty word that fits a line piece, and writing the
 * registry out and reading it back gives the same entries in the same order.
 */
#define _GNU_SOURCE
#include <stdlib.h>
#include <string.h>

#include "memfile.h"
#include "volmux.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/* Every entry is one word that fits a line piece (179 bytes). */
static void checkEntries(void) {
    if (nDev < 0 || nDev > 16) abort();
    for (int i = 0; i < nDev; i++) {
        size_t len = dev[i] ? strlen(dev[i]) : 0;
        if (len == 0 || len > 179 || strpbrk(dev[i], " \t\n\v\f\r")) abort();
    }
}

static void clearRegistry(void) {
    for (int i = 0; i < nDev; i++) {
        free(dev[i]);
        dev[i] = NULL;
    }
    nDev = 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[64];
    int fd = vmFuzzMemFile(data, size, path, sizeof path);
    if (fd < 0) return 0;
    cdresFile = path;
    /* The file exists, so it is read. */
    if (!readResourceFile()) abort();
    checkEntries();

    int n = nDev;
    char* first[16];
    for (int i = 0; i < n; i++) first[i] = strdup(dev[i]);
    if (!writeResourceFile() || !readResourceFile()) abort();
    checkEntries();
    if (nDev != n) abort();
    for (int i = 0; i < n; i++) {
        if (!first[i] || strcmp(first[i], dev[i]) != 0) abort();
        free(first[i]);
    }

    clearRegistry();
    cdresFile = NULL;
    close(fd);
    return 0;
}
