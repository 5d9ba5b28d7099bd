/* Where the library finds the user's home and its installation directory.
 * Both land in 256-byte buffers; an environment value that does not fit is
 * not used at all, since a cut path would name some other folder.
 */
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmint.h"

enum { kDirMax = 256 };

static int fits(const char* s) { return s && strlen(s) < kDirMax; }

char* getInstallDir(char* dst) {
    const char* t = getenv("TMPDIR");
    if (fits(t)) {
        strcpy(dst, t);
        return dst;
    }
    if (!vmRooted(dst, kDirMax, "/usr/tmp")) strcpy(dst, "/usr/tmp");
    return NULL;
}

char* getHomeDir(char* dst) {
    const char* home = getenv("HOME");
    if (fits(home)) {
        strcpy(dst, home);
    } else {
        /* The entry named by USER when there is one, else the real user's. */
        const char* user = getenv("USER");
        struct passwd* pw = user ? getpwnam(user) : NULL;
        if (!pw) pw = getpwuid(getuid());
        if (pw && fits(pw->pw_dir))
            strcpy(dst, pw->pw_dir);
        else
            strcpy(dst, " ");
    }
    logit("Home dir = %s", dst);
    return dst;
}
