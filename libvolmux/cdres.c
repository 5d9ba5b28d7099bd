/* The CD registry: up to 16 CD paths in memory and in the resource file that
 * the host names in cdresFile (one entry a line, its first word), and the
 * per-user tree below the installation directory.
 */
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmint.h"

enum { kMaxDevs = 16, kLinePiece = 180 };

char* dev[kMaxDevs];
int nDev = 0;
char* cdresFile = NULL;
char* resourceFileDate = NULL;
char installDir[256];
char homeDir[256];
char tmpStr[256];
char* userRoot = NULL;

/* 1 appended, 0 refused (registry full, or no memory). */
static int appendDev(const char* s) {
    if (nDev >= kMaxDevs) {
        errorMessage("Maximum # of CDs exceeded");
        return 0;
    }
    char* copy = strdup(s);
    if (!copy) return 0;
    dev[nDev++] = copy;
    return 1;
}

void addDev(char* str) { appendDev(str ? str : "NULL"); }

int readResourceFile(void) {
    FILE* f = cdresFile ? vmCFopen(cdresFile, "r") : NULL;
    if (!f) {
        errorMessage("Could not open volmux resource file for read");
        return 0;
    }
    for (int i = 0; i < nDev; i++) {
        free(dev[i]);
        dev[i] = NULL;
    }
    nDev = 0;
    /* A line longer than a piece is read as several pieces, each giving its
     * first word; lines without a word give nothing. Past 16 entries the
     * rest of the file is left unread. */
    char piece[kLinePiece];
    char word[kLinePiece];
    while (fgets(piece, sizeof piece, f)) {
        if (sscanf(piece, "%179s", word) != 1) continue;
        if (!appendDev(word)) break;
    }
    fclose(f);
    return 1;
}

int writeResourceFile(void) {
    FILE* f = cdresFile ? vmCFopen(cdresFile, "w") : NULL;
    if (!f) {
        errorMessage("Could not open volmux resource file for write");
        return 0;
    }
    for (int i = 0; i < nDev; i++) fprintf(f, "%s\n", dev[i]);
    fflush(f);
    fclose(f);
    return 1;
}

/* The month, day and time-or-year fields of the file's long listing. */
char* getResourceFileDate(void) {
    static char date[3 * 64];
    date[0] = '\0';
    if (!cdresFile) return date;
    FILE* f = vmListing(cdresFile);
    printf("new cdresFile=%s\n", cdresFile);
    if (!f) return date;
    char perms[64], owner[64], group[64], month[64], day[64], when[64];
    long long links, size;
    /* An error text instead of a listing does not give all eight fields. */
    int got = fscanf(f, "%63s %lld %63s %63s %lld %63s %63s %63s", perms, &links, owner, group,
                     &size, month, day, when);
    pclose(f);
    if (got == 8) snprintf(date, sizeof date, "%s%s%s", month, day, when);
    return date;
}

int createUserTree(void) {
    if (!installDir[0]) getInstallDir(installDir);
    if (!doesFileExist("%s/VORACD/html", installDir)) {
        errorMessage("%s/VORACD/html ... Please install it from CD", installDir);
        return 0;
    }
    if (!doesFileExist("%s/VORACD/.bin", installDir)) {
        errorMessage("%s/VORACD/.bin not found... Please install it from CD", installDir);
        return 0;
    }
    /* Without USER the tree is named after the real user's login. */
    const char* user = getenv("USER");
    if (!user) {
        struct passwd* pw = getpwuid(getuid());
        user = pw ? pw->pw_name : NULL;
    }
    if (!user || !vmFormat(tmpStr, sizeof tmpStr, "%s/VORACD/%s", installDir, user)) return 0;
    char* root = strdup(tmpStr);
    if (!root) return 0;
    /* Only a copy of our own is freed: the host may have set userRoot. */
    static char* ownRoot;
    if (userRoot == ownRoot) free(ownRoot);
    userRoot = ownRoot = root;
    return 1;
}

int cleanUserTree(void) { return 1; }
