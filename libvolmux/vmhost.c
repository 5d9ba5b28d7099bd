/* vmhost: a small host program for libvolmux. It runs the steps given on its
 * command line in order, with the plain C library calls that the library
 * interposes, and prints what each returned:
 *   stat PATH      stat PATH = 0 size N   |   stat PATH = -1 errno E
 *   cat PATH       the file's text through fopen, or "cat PATH: cannot open"
 *   run COMMAND    system(COMMAND)
 *   raise SIGNAL   raises the signal and prints "survived SIGNAL"
 *   exit STATUS    exit(STATUS)
 * Run it with LD_PRELOAD naming the library; the first stat fixes the
 * document tree's base.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* step = argv[i];
        const char* arg = argv[i + 1];
        if (strcmp(step, "stat") == 0) {
            struct stat st;
            if (stat(arg, &st) == 0)
                printf("stat %s = 0 size %lld\n", arg, (long long)st.st_size);
            else
                printf("stat %s = -1 errno %d\n", arg, errno);
        } else if (strcmp(step, "cat") == 0) {
            FILE* f = fopen(arg, "r");
            if (!f) {
                printf("cat %s: cannot open\n", arg);
                continue;
            }
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stdout);
            fclose(f);
        } else if (strcmp(step, "run") == 0) {
            fflush(stdout);
            if (system(arg) == -1) printf("run %s: cannot start\n", arg);
        } else if (strcmp(step, "raise") == 0) {
            raise(atoi(arg));
            printf("survived %s\n", arg);
        } else if (strcmp(step, "exit") == 0) {
            exit(atoi(arg));
        } else {
            fprintf(stderr, "vmhost: unknown step %s\n", step);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
