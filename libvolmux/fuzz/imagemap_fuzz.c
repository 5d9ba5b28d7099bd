/* Fuzz target of the image-map reader: the input is a map file, asked for
 * the link at a few points (the corners of the int range among them, where
 * a rectangle's bounds are compared). The answer is never null for a file
 * that opens, and is always one word (or nothing) that fits a line piece.
 */
#define _GNU_SOURCE
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "memfile.h"
#include "volmux.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int points[][2] = {
        {0, 0}, {5, 5}, {100, 100}, {-1, -1}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN},
    };
    char path[64];
    int fd = vmFuzzMemFile(data, size, path, sizeof path);
    if (fd < 0) return 0;
    for (size_t i = 0; i < sizeof points / sizeof points[0]; i++) {
        const char* link = getHtmlFromMapFile(path, points[i][0], points[i][1]);
        if (!link || strlen(link) > 179 || strpbrk(link, " \t\n\v\f\r")) abort();
    }
    close(fd);
    return 0;
}
