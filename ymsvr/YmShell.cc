// Shell command lines of the document path; see YmShell.h.
#include "YmShell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "YmPlatform.h"
#include "YmTmpFile.h"
#include "mps.h"

namespace {

int gTimeoutSec = YM_COMMAND_TIMEOUT_DEFAULT;
long long gMaxOutput = YM_COMMAND_MAX_OUTPUT_DEFAULT;

// How often a running command's wait looks again when the kernel offers no
// pidfd.
constexpr int kWatchMs = 100;

long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The client's socket of this connection process, or -1.
int peerSocket() {
    if (!theMPS || !theMPS->Connected()) return -1;
    return theMPS->GetSock();
}

// True when the client of this connection has gone: its end is closed or
// the connection failed. Data it sent (a cancel) does not count.
bool clientGone() {
    int fd = peerSocket();
    if (fd < 0) return false;
    struct pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// A started command: its pid (also its process group) and its slot in the
// running-command table.
struct Child {
    pid_t pid = -1;
    int slot = -1;
};

// Starts cmd with standard output on outFd (-1: the server's own). The kill
// signals are held from before the fork until the group is recorded, so a
// handler either finds the group or finds no child at all.
Child spawn(const std::string& cmd, int outFd, bool bounded = true) {
    static const bool haveBash = access("/bin/bash", X_OK) == 0;
    Child c;
    YmHoldKillSignals hold;
    pid_t pid = fork();
    if (pid < 0) return c;
    if (pid == 0) {
        setpgid(0, 0);
        // The server's handlers must not run here before exec replaces them,
        // and the tools expect the usual dispositions (a shell that ignores
        // SIGCHLD cannot collect its pipeline's statuses).
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // No file a command writes grows past the output limit (the
        // formatter's text goes to a temporary file): the writer gets
        // SIGXFSZ and the command fails.
        if (bounded && gMaxOutput > 0) {
            struct rlimit rl = {rlim_t(gMaxOutput), rlim_t(gMaxOutput)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != 0) {
            dup2(fd, 0);
            close(fd);
        }
        if (outFd >= 0 && outFd != 1) {
            dup2(outFd, 1);
            close(outFd);
        }
        if (haveBash)
            execl("/bin/bash", "bash", "-o", "pipefail", "-c", cmd.c_str(),
                  static_cast<char*>(nullptr));
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Both sides set the group, so it exists whichever runs first.
    setpgid(pid, pid);
    c.pid = pid;
    c.slot = ymTrackGroup(pid);
    if (c.slot < 0) {
        // Nothing could end it on a signal: do not run it at all.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        c.pid = -1;
    }
    return c;
}

// Waits for the child and returns its wait status. The child is reaped only
// after its group has left the table, so the table never names a group
// whose number may already belong to someone else.
//
// While it waits, the command is ended (its whole process group) when it
// runs longer than the time limit or when the client goes away: nobody
// would read what it makes.
int finish(const Child& c, bool bounded = true) {
    siginfo_t info;
    long long start = nowMs();
    bool killed = false;
    // The child's end wakes the wait at once through its pidfd; without one
    // (an old kernel) the wait looks again every kWatchMs.
    int pidfd = int(syscall(SYS_pidfd_open, c.pid, 0));
    for (;;) {
        memset(&info, 0, sizeof info);
        if (waitid(P_PID, id_t(c.pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (info.si_pid == c.pid) break;
        if (bounded && !killed && ((gTimeoutSec > 0 && nowMs() - start >= (long long)gTimeoutSec * 1000) ||
                        clientGone())) {
            kill(-c.pid, SIGKILL);
            killed = true;
        }
        bool watch = bounded && !killed;
        struct pollfd p[2];
        int n = 0;
        if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
        int sock = watch ? peerSocket() : -1;
        if (sock >= 0) p[n++] = {sock, POLLRDHUP, 0};
        long long wait = kWatchMs;
        if (pidfd >= 0) {
            wait = -1;
            if (watch && gTimeoutSec > 0) {
                wait = (long long)gTimeoutSec * 1000 - (nowMs() - start);
                if (wait < 0) wait = 0;
            }
        }
        if (n > 0) {
            poll(p, nfds_t(n), int(wait));
        } else {
            struct timespec nap = {0, kWatchMs * 1000000L};
            nanosleep(&nap, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    YmHoldKillSignals hold;
    ymUntrackGroup(c.slot);
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

void ymShellSetLimits(int timeoutSec, long long maxOutputBytes) {
    gTimeoutSec = timeoutSec > 0 ? timeoutSec : 0;
    gMaxOutput = maxOutputBytes > 0 ? maxOutputBytes : 0;
}

int ymRunShell(const std::string& cmd) {
    Child c = spawn(cmd, -1);
    return c.pid < 0 ? -1 : finish(c);
}

bool ymShellOk(const std::string& cmd) { return ymRunShell(cmd) == 0; }

int ymRunTool(const std::string& cmd) {
    Child c = spawn(cmd, -1, false);
    return c.pid < 0 ? -1 : finish(c, false);
}

int ymRunShellRead(const std::string& cmd, int pieceMax,
                   const std::function<void(const char* piece)>& take) {
    int fds[2];
    if (pieceMax < 2 || pipe2(fds, O_CLOEXEC) != 0) return -1;
    Child c = spawn(cmd, fds[1]);
    close(fds[1]);
    FILE* fp = c.pid < 0 ? nullptr : fdopen(fds[0], "r");
    if (!fp) {
        close(fds[0]);
        return c.pid < 0 ? -1 : finish(c);
    }
    std::vector<char> piece(static_cast<size_t>(pieceMax));
    for (;;) {
        if (!fgets(piece.data(), pieceMax, fp)) {
            // A signal (the display cancel) may cut a read short; stopping
            // there would leave the command blocked on a full pipe.
            if (ferror(fp) && errno == EINTR) {
                clearerr(fp);
                continue;
            }
            break;
        }
        take(piece.data());
    }
    fclose(fp);
    return finish(c);
}

std::string ymShellPath(const char* path) {
    std::string p = path ? path : "";
    if (!p.empty() && p.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,") ==
                          std::string::npos)
        return p;
    return ymShellQuote(p);
}
