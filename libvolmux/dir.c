/* Which CD is mounted at a directory, told by its identity file "IM": the
 * CD's identity number as decimal text.
 */
#include "vmint.h"

int verifyFingerPrint(char* path, int id) {
    if (!path || !doesFileExist("%s/IM", path)) return isEmptyDir(path) ? 3 : 2;
    char im[VM_PATH_MAX];
    if (!vmFormat(im, sizeof im, "%s/IM", path)) return 2;
    FILE* f = vmCFopen(im, "r");
    if (!f) return 2;
    int found;
    int got = fscanf(f, "%d", &found);
    fclose(f);
    /* No number at all is some other contents, not the expected CD. */
    return (got == 1 && found == id) ? 1 : 2;
}
