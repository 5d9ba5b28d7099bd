/* The error number, its texts and the library's assertions. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "impCatalog.h"
#include "impInternal.h"

int IMPerrno = 0;

/* Indexed by err - 500: fifteen texts for the numbers 500 to 514. */
static const char* const defaults[] = {
    "read/write mode not supported",
    "could not allocate memory",
    "bad magic number - file may not be image file",
    "unreconized raster encoding",
    "unreconized image type",
    "row or channel number out of range",
    "image dimension out of range",
    "image not opened for reading",
    "unsupported bytes per pixel value",
    "image not opened for writing",
    "read row function failed",
    "less data read than expected",
    "unable to write all data",
    "invalid file descriptor",
    "cannot seek on file descriptor",
};

char* impErrorString(int err) {
    static char other[64];
    /* Numbers below 136 are taken as system error numbers. */
    if (err >= 0 && err < 136) return strerror(err);
    if (err >= 500 && err <= 514) {
        char id[24];
        /* Catalogue ids run 40 below the error number, so 505 looks up "uxvxaimpr:45". */
        snprintf(id, sizeof id, "uxvxaimpr:%d", err - 460);
        return (char*)_impCatalogText(id, defaults[err - 500]);
    }
    /* The translated format is used only if its conversions match "%d". The result lives in a
       static buffer that the next unknown number overwrites. */
    snprintf(other, sizeof other, _impCatalogText("uxvxaimpr:55", "error code %d"), err);
    return other;
}

void impPerror(const char* s) {
    const char* text = impErrorString(IMPerrno);
    if (s && *s)
        fprintf(stderr, "%s: %s\n", s, text);
    else
        fprintf(stderr, "%s\n", text);
}

void _impAssertFail(const char* expr, const char* file, int line) {
    fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    abort();
}

void _impSysErr(int fallback) { IMPerrno = errno != 0 ? errno : fallback; }
