/* Image maps: which link a click on a clickable image leads to. A map file
 * holds lines of
 *   default LINK
 *   rect LINK X1,Y1 X2,Y2
 * with fields separated by white space; other lines are skipped. Lines are
 * read in pieces of at most 179 characters, and every field buffer holds a
 * whole piece, so no field can overrun its buffer.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "vmint.h"

enum { kPiece = 180 };

int leftMouseX = 0;
int leftMouseY = 0;

/* atoi without its undefined overflow: values beyond int stay at the limits. */
static int toInt(const char* s) {
    long v = strtol(s, NULL, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

char* getHtmlFromMapFile(char* path, int x, int y) {
    static char defaultLink[kPiece];
    static char hitLink[kPiece];
    FILE* f = path ? vmCFopen(path, "r") : NULL;
    if (!f) return NULL;
    defaultLink[0] = '\0';
    char* result = defaultLink;
    char line[kPiece], key[kPiece], link[kPiece], c1[kPiece], c2[kPiece];
    while (fgets(line, sizeof line, f)) {
        link[0] = c1[0] = c2[0] = '\0';
        if (sscanf(line, "%179s %179s %179s %179s", key, link, c1, c2) < 1) continue;
        if (strcmp(key, "default") == 0) {
            strcpy(defaultLink, link);
        } else if (strcmp(key, "rect") == 0) {
            char* comma1 = strchr(c1, ',');
            char* comma2 = strchr(c2, ',');
            /* A malformed corner ends the scan with the default found so far. */
            if (!comma1 || !comma2) break;
            int x1 = toInt(c1), y1 = toInt(comma1 + 1);
            int x2 = toInt(c2), y2 = toInt(comma2 + 1);
            if (x1 <= x && x <= x2 && y1 <= y && y <= y2) {
                strcpy(hitLink, link);
                result = hitLink;
                break;
            }
        }
    }
    fclose(f);
    return result;
}

int Xnew_stat(char* path) {
    const char* dot = path ? strrchr(path, '.') : NULL;
    if (dot && strncmp(dot, ".map", 4) == 0) {
        char* link = getHtmlFromMapFile(path, leftMouseX, leftMouseY);
        logit("map link %s", link ? link : "(none)");
    }
    return 0;
}
