/* Process, signal and message helpers of libvolmux: running shell commands,
 * the signal handling installed in the host, error messages, the log (which
 * keeps nothing) and file and directory tests. Every buffer here has a fixed
 * size; texts that do not fit are cut where only a message suffers (error
 * messages) and refused where a cut would change what happens (commands,
 * paths).
 */
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmint.h"

int systemWait(char* cmd) {
    if (!cmd) return -1;
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execlp("sh", "sh", "-c", cmd, (char*)NULL);
        _exit(127);
    }
    /* Only our own child is waited for, so the host's other children are
     * left for the host to collect. */
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    /* A command ended by a signal has no exit code; 0 would read as success. */
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void (*setSignal(int sig, void (*handler)(int)))(int) { return signal(sig, handler); }

void catchSignals(void) {
    setSignal(SIGHUP, handleSignal);
    setSignal(SIGINT, handleSignal);
    setSignal(SIGQUIT, handleSignal);
    setSignal(SIGTERM, handleSignal);
}

/* The host is not ended by these signals: the handler returns. */
void handleSignal(int sig) {
    switch (sig) {
        case SIGHUP:
            logit("signal Hangup caught");
            new_exit(0);
            break;
        case SIGINT:
            logit("signal Interrupt caught");
            new_exit(0);
            break;
        case SIGQUIT:
            logit("signal Quit caught");
            new_exit(0);
            break;
        default:
            break;
    }
}

void errorMessage(const char* fmt, ...) {
    char msg[1000];
    va_list ap;
    va_start(ap, fmt);
    if (vsnprintf(msg, sizeof msg, fmt, ap) < 0) msg[0] = '\0';
    va_end(ap);
    fprintf(stderr, "Error : %s \n", msg);
    fflush(stderr);
}

void logit(const char* fmt, ...) { (void)fmt; }

int doSystem(const char* fmt, ...) {
    char cmd[2000];
    va_list ap;
    va_start(ap, fmt);
    int ok = vmVFormat(cmd, sizeof cmd, fmt, ap);
    va_end(ap);
    /* A cut command could lose a closing quote: run nothing instead. */
    if (!ok) return -1;
    logit("system stuff %s", cmd);
    return system(cmd);
}

int doesFileExist(const char* fmt, ...) {
    char path[500];
    va_list ap;
    va_start(ap, fmt);
    int ok = vmVFormat(path, sizeof path, fmt, ap);
    va_end(ap);
    if (!ok) return 0;
    return access(path, R_OK) == 0;
}

int isEmptyDir(char* path) {
    DIR* d = path ? opendir(path) : NULL;
    if (!d) return 1;
    int empty = 1;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    closedir(d);
    return empty;
}

FILE* vmListing(const char* path) {
    char ls[VM_PATH_MAX];
    if (!vmRooted(ls, sizeof ls, "/usr/bin/ls")) return NULL;
    char* qls = vmShellQuote(ls);
    char* qpath = vmShellQuote(path);
    char* cmd = NULL;
    if (qls && qpath) {
        size_t len = strlen(qls) + strlen(qpath) + 64;
        cmd = malloc(len);
        if (cmd) snprintf(cmd, len, "LC_ALL=C TIME_STYLE=locale %s -l %s 2>&1", qls, qpath);
    }
    free(qls);
    free(qpath);
    if (!cmd) return NULL;
    fflush(stdout);
    FILE* f = popen(cmd, "r");
    free(cmd);
    return f;
}

int orig_isEmptyDir(char* path) {
    FILE* f = path ? vmListing(path) : NULL;
    if (!f) return 1;
    char word[64];
    int total = -1;
    int got = fscanf(f, "%63s %d", word, &total);
    pclose(f);
    return got == 2 && strcmp(word, "total") == 0 && total == 0;
}
