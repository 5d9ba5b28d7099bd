/* Internal helpers of libvolmux, shared between its source files and hidden
 * from hosts (the version script exports only the public names).
 */
#ifndef VMINT_H
#define VMINT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>

#include "volmux.h"

#define VM_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a path, a link target or a marker line, NUL included. */
#define VM_PATH_MAX 4096

/* snprintf that refuses instead of cutting: 1 when the text fits in cap
 * bytes, else 0 with dst set to "". */
VM_HIDDEN int vmFormat(char* dst, size_t cap, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
VM_HIDDEN int vmVFormat(char* dst, size_t cap, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

/* A fixed absolute path of the system under the platform root: with
 * YM_ROOT=/opt/x, "/usr/tmp" becomes "/opt/x/usr/tmp"; without YM_ROOT the
 * literal path. 1 when it fits in cap bytes, else 0. */
VM_HIDDEN int vmRooted(char* dst, size_t cap, const char* literal);

/* s quoted as one word for a POSIX shell ('it'\''s'), in a heap block the
 * caller frees; null when memory runs out. */
VM_HIDDEN char* vmShellQuote(const char* s);

/* The number of titles the table holds, whatever a host sets num_titles to. */
VM_HIDDEN extern const int vmTitleCount;

/* A long listing ("ls -l") of path by the platform root's ls, read through a
 * pipe, so no scratch file exists that a planted link could redirect. The C
 * locale fixes its date format. The caller pcloses it; null when it cannot
 * be started. */
VM_HIDDEN FILE* vmListing(const char* path);

/* Binds every C library pointer that is still empty. */
VM_HIDDEN void vmBind(void);
/* The library's start-up steps, once per process. */
VM_HIDDEN void vmInit(void);

/* The C library's stat and fopen, bound on first use. */
VM_HIDDEN int vmCStat(const char* path, struct stat* buf);
VM_HIDDEN FILE* vmCFopen(const char* path, const char* mode);
VM_HIDDEN FILE* vmCFopen64(const char* path, const char* mode);
VM_HIDDEN void vmCExit(int status) __attribute__((noreturn));

/* The interposed stat: buf is a struct stat, or a struct stat64 when large
 * is 1 (the C library's stat64 is called then). */
VM_HIDDEN int vmStatPath(const char* path, void* buf, int large);

#ifdef __cplusplus
}
#endif

#endif
