/* The hooks that the interposed fopen, exit and stat call; kept as exported
 * names for hosts, they do nothing but log.
 */
#include "vmint.h"

void new_fopen(const char* path, const char* mode) {
    (void)path;
    (void)mode;
}

void new_exit(int status) { (void)status; }

void new_stat(char* path) { logit("stat %s", path ? path : ""); }
