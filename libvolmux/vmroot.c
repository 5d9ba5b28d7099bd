/* Small text helpers of libvolmux: formatting that refuses rather than cuts,
 * the platform-root rule for fixed absolute paths, and shell quoting. The
 * library links none of the project's other code, so the root rule is its own
 * copy of the server's: YM_ROOT, trailing slashes dropped, put in front.
 */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "vmint.h"

int vmVFormat(char* dst, size_t cap, const char* fmt, va_list ap) {
    int n = vsnprintf(dst, cap, fmt, ap);
    if (n < 0 || (size_t)n >= cap) {
        if (cap > 0) dst[0] = '\0';
        return 0;
    }
    return 1;
}

int vmFormat(char* dst, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ok = vmVFormat(dst, cap, fmt, ap);
    va_end(ap);
    return ok;
}

int vmRooted(char* dst, size_t cap, const char* literal) {
    /* Read each time: tests change YM_ROOT while the library is loaded. */
    const char* root = getenv("YM_ROOT");
    size_t rootLen = root ? strlen(root) : 0;
    while (rootLen > 0 && root[rootLen - 1] == '/') rootLen--;
    if (rootLen >= cap) {
        if (cap > 0) dst[0] = '\0';
        return 0;
    }
    return vmFormat(dst, cap, "%.*s%s", (int)rootLen, rootLen ? root : "", literal);
}

char* vmShellQuote(const char* s) {
    size_t len = 2;
    for (const char* p = s; *p; p++) len += (*p == '\'') ? 4 : 1;
    char* out = malloc(len + 1);
    if (!out) return NULL;
    char* o = out;
    *o++ = '\'';
    for (const char* p = s; *p; p++) {
        if (*p == '\'') {
            memcpy(o, "'\\''", 4);
            o += 4;
        } else {
            *o++ = *p;
        }
    }
    *o++ = '\'';
    *o = '\0';
    return out;
}
