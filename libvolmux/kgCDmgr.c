/* kgCDmgr: the prompt program that libvolmux starts when a document lies on
 * a CD that is not mounted:
 *   BASE/kgCDmgr N "TITLE"
 * It asks the user on the terminal to insert CD N, titled TITLE, and waits
 * until the CD's folder BASE/ext_cdN holds the CD's identity file (IM or
 * .IM). When the user has inserted the CD, the places where CDs get mounted
 * (KGCD_MOUNTS, folders separated by ':', default
 * /media/cdrom:/media/cdrom0:/mnt/cdrom) are searched for a CD whose identity
 * file holds N, and BASE/ext_cdN is pointed at it. BASE is the folder this
 * program was started from. Exit status 0 when the CD is there, 1 when the
 * user gave up (q or end of input), 2 on a bad command line.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kPath = 4096 };

/* The identity number in DIR/.IM or DIR/IM; -1 when neither holds one. */
static long identityOf(const char* dir) {
    static const char* const names[] = {".IM", "IM"};
    for (int i = 0; i < 2; i++) {
        char path[kPath];
        if (snprintf(path, sizeof path, "%s/%s", dir, names[i]) >= (int)sizeof path) continue;
        FILE* f = fopen(path, "r");
        if (!f) continue;
        long id;
        int got = fscanf(f, "%ld", &id);
        fclose(f);
        if (got == 1) return id;
    }
    return -1;
}

/* Looks in every mount place for CD id; on success the link names it. */
static int findAndLink(const char* link, long id, FILE* out) {
    const char* places = getenv("KGCD_MOUNTS");
    if (!places) places = "/media/cdrom:/media/cdrom0:/mnt/cdrom";
    char dir[kPath];
    for (const char* p = places; *p;) {
        size_t n = strcspn(p, ":");
        if (n > 0 && n < sizeof dir) {
            memcpy(dir, p, n);
            dir[n] = '\0';
            long found = identityOf(dir);
            if (found == id) {
                unlink(link);
                if (symlink(dir, link) == 0) return 1;
                fprintf(out, "Cannot link %s to %s: %s\n", link, dir, strerror(errno));
            } else if (found >= 0) {
                fprintf(out, "The CD in %s is CD %ld, not CD %ld.\n", dir, found, id);
            }
        }
        p += n;
        if (*p) p++;
    }
    return 0;
}

int main(int argc, char** argv) {
    char* end = NULL;
    long id = argc == 3 ? strtol(argv[1], &end, 10) : -1;
    if (argc != 3 || !end || *end || end == argv[1] || id < 0 || id > INT_MAX) {
        fprintf(stderr, "usage: kgCDmgr CD-number \"CD title\"\n");
        return 2;
    }
    const char* title = argv[2];

    char base[kPath];
    const char* slash = strrchr(argv[0], '/');
    size_t baseLen = slash ? (size_t)(slash - argv[0]) : 1;
    if (baseLen >= sizeof base) return 2;
    memcpy(base, slash ? argv[0] : ".", baseLen);
    base[baseLen] = '\0';
    char link[kPath];
    if (snprintf(link, sizeof link, "%s/ext_cd%ld", base, id) >= (int)sizeof link) return 2;

    /* The terminal, even when the host's input and output go elsewhere. */
    FILE* tty = fopen("/dev/tty", "r+");
    FILE* in = tty ? tty : stdin;
    FILE* out = tty ? tty : stderr;

    for (;;) {
        if (identityOf(link) == id || findAndLink(link, id, out)) {
            if (tty) fclose(tty);
            return 0;
        }
        fprintf(out, "Please insert CD %ld \"%s\" and press Enter (q to give up): ", id, title);
        fflush(out);
        char answer[256];
        if (!fgets(answer, sizeof answer, in) || answer[0] == 'q' || answer[0] == 'Q') {
            fprintf(out, "\nCD %ld was not inserted.\n", id);
            if (tty) fclose(tty);
            return 1;
        }
    }
}
