// The lock-owner exchange; see YmLockInfo.h.
#include "YmLockInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "YmIo.h"
#include "YmLog.h"
#include "YmPlatform.h"

const char YM_LOCK_OTHER_PROGRAM[] = "another program\n";

namespace {

// The kernel's table of file locks: the only place where the holder of a
// flock lock can be found (the record-lock query does not see them).
const char kProcLocks[] = "/proc/locks";

// How long an answer is waited for, and how long an asker waits for its
// turn (a few answers' worth) before it gives up.
constexpr long kAnswerWaitMs = 2000;
constexpr long kTurnWaitMs = 10000;
constexpr long kPollMs = 5;

char gPath[PATH_MAX];
// "name\n"; swapped whole with SIGUSR2 blocked.
char* volatile gLine = nullptr;
volatile size_t gLineLen = 0;

}  // namespace

int ymLockInfoInit() {
    const char* p = ymPath(YmPath::LockInfo);
    size_t n = strlen(p);
    if (n >= sizeof gPath) return 0;
    memcpy(gPath, p, n + 1);
    return 1;
}

const char* ymLockInfoPath() { return gPath; }

void ymLockInfoSetUser(const char* name, size_t len) {
    char* line = static_cast<char*>(malloc(len + 1));
    if (!line) return;
    if (len) memcpy(line, name, len);
    line[len] = '\n';

    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigprocmask(SIG_BLOCK, &block, &old);
    char* prev = gLine;
    gLine = line;
    gLineLen = len + 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    free(prev);
}

int ymLockInfoWrite() {
    int saved = errno;
    int ret = -1;
    if (gPath[0]) {
        // No symlink is followed: the folder is writable by everyone.
        int fd = open(gPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ret = gLine ? ymWriteAll(fd, gLine, gLineLen) : ymWriteAll(fd, "\n", 1);
            close(fd);
        }
    }
    errno = saved;
    return ret;
}

namespace {

void napMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) < 0 && errno == EINTR) {
    }
}

// Opens path without following a link and accepts only a regular file of
// this process's user with no other name, so that a file or link planted in
// the shared folder is never read or locked. Returns the descriptor or -1.
int openOwn(const char* path, int flags) {
    // Non-blocking: a planted FIFO must not hang the open.
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

// The parent pid from /proc/<pid>/stat, or -1. The command name in the
// second field may hold blanks and parentheses: the state and the parent
// follow the last ')'.
long parentOf(int pid) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/stat", pid);
    FILE* f = fopen(name, "re");
    if (!f) return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char* close = strrchr(buf, ')');
    char state;
    long ppid;
    if (!close || sscanf(close + 1, " %c %ld", &state, &ppid) != 2) return -1;
    return ppid;
}

bool sameProgram(int pid) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/exe", pid);
    struct stat a, b;
    return stat(name, &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Reads the answer once: true, with the first line and its newline in out,
// when a whole line is there.
bool readAnswer(const char* path, char* out, size_t cap) {
    int fd = openOwn(path, O_RDONLY);
    if (fd < 0) return false;
    ssize_t n = read(fd, out, cap - 1);
    close(fd);
    return ymLockAnswerLine(out, n, cap);
}

// The askers' turn: an exclusive lock on "<lock-info file>.lock", waited
// for a bounded time. Returns the descriptor holding it, or -1.
int takeTurn(const char* path) {
    std::string name = std::string(path) + ".lock";
    int fd = openOwn(name.c_str(), O_RDWR | O_CREAT);
    if (fd < 0) {
        ymLog(LOG_USER | LOG_WARNING, "ymsvr: lock-owner query: cannot use %s", name.c_str());
        return -1;
    }
    for (long waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += kPollMs) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kTurnWaitMs) {
            close(fd);
            return -1;
        }
        napMs(kPollMs);
    }
    return fd;
}

}  // namespace

bool ymLockAnswerLine(char* out, long n, size_t cap) {
    if (n <= 0 || size_t(n) > cap - 1) return false;
    out[n] = '\0';
    char* nl = static_cast<char*>(memchr(out, '\n', size_t(n)));
    if (nl) {
        nl[1] = '\0';
        return true;
    }
    // A name longer than the buffer: its first cap - 1 bytes.
    return size_t(n) == cap - 1;
}

int ymLockTableHolder(FILE* table, unsigned long dev, unsigned long ino) {
    // flock locks: "id: FLOCK ADVISORY WRITE pid maj:min:ino start end",
    // device numbers in hex. Waiters are listed with "->" and hold nothing.
    int self = -1, other = -1;
    char line[256];
    while (fgets(line, sizeof line, table)) {
        char cls[16], mode[16], type[16];
        int pid;
        unsigned int maj, min;
        unsigned long lino;
        if (sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", cls, mode, type, &pid, &maj, &min, &lino) != 7)
            continue;
        if (strcmp(cls, "FLOCK") != 0 || pid <= 0) continue;
        if (maj != major(dev) || min != minor(dev) || lino != ino) continue;
        // The pid is the process that took the lock. Children it forked
        // share the lock but cannot answer for it, and that process may have
        // gone: only a live process is asked.
        if (kill(pid, 0) < 0 && errno != EPERM) continue;
        if (pid == getpid()) {
            self = pid;  // our own lock through another descriptor
        } else if (other < 0) {
            other = pid;
        }
    }
    return other > 0 ? other : self;
}

int ymLockHolder(int fd) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid > 0) return fl.l_pid;

    struct stat st;
    if (fstat(fd, &st) < 0) return -1;
    FILE* f = fopen(kProcLocks, "re");
    if (!f) return -1;
    int holder = ymLockTableHolder(f, (unsigned long)st.st_dev, (unsigned long)st.st_ino);
    fclose(f);
    return holder;
}

bool ymIsServerProcess(int pid) {
    if (pid <= 1) return false;
    if (pid == getpid()) return true;
    return sameProgram(pid) && parentOf(pid) == long(getppid());
}

char* ymLockInfoAsk(int fd, char* out, size_t cap) {
    if (!out || cap < 2) return nullptr;
    // Not a signal handler: the table is read directly.
    const char* path = ymPath(YmPath::LockInfo);
    int holder = ymLockHolder(fd);
    if (holder <= 0) return nullptr;
    if (!ymIsServerProcess(holder)) {
        snprintf(out, cap, "%s", YM_LOCK_OTHER_PROGRAM);
        return out;
    }

    int turn = takeTurn(path);
    if (turn < 0) return nullptr;
    // An answer left from an earlier query must not be taken for this
    // holder's: without a fresh answer there is no answer.
    unlink(path);
    std::string cmd = ymShellQuote(ymPath(YmPath::Kill)) + " -USR2 " + std::to_string(holder);
    bool got = false;
    if (system(cmd.c_str()) == 0) {
        for (long waited = 0; !got && waited <= kAnswerWaitMs; waited += kPollMs) {
            got = readAnswer(path, out, cap);
            if (!got) napMs(kPollMs);
        }
    }
    close(turn);
    return got ? out : nullptr;
}
