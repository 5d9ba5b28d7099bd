// Copies through descriptors; see YmCopyFile.h.
#include "YmCopyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "YmIo.h"

namespace {

// An O_PATH descriptor of a link is the link itself: tell links and other
// non-folders apart by what the descriptor is.
int keepFolder(int fd) {
    if (fd < 0) return -1;
    struct stat st;
    memset(&st, 0, sizeof st);
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        int err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int walkFromRoot(const std::string& dir) {
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 1;
    while (fd >= 0 && at < dir.size()) {
        size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        std::string part = dir.substr(at, slash - at);
        at = slash + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A link refused by O_DIRECTORY reads as "no folder": say it is a link.
        struct stat st;
        if (next < 0 && errno == ENOTDIR && fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            errno = ELOOP;
        int err = errno;
        close(fd);
        errno = err;
        fd = keepFolder(next);
    }
    return fd;
}

bool hasDotPart(const std::string& dir) {
    for (size_t at = 0; at < dir.size();) {
        size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        std::string part = dir.substr(at, slash - at);
        if (part == "." || part == "..") return true;
        at = slash + 1;
    }
    return false;
}

std::string errText(const char* what, int err) {
    switch (err) {
        case ELOOP:
            return std::string(what) + " is a link";
        case ENOENT:
            return std::string(what) + " is missing";
        case ENOTDIR:
            return std::string(what) + " is not a folder";
        default:
            return std::string(what) + ": " + strerror(err);
    }
}

}  // namespace

int ymOpenFolderNoLinks(const std::string& dir, bool useOpenat2) {
    if (dir.empty() || dir[0] != '/' || hasDotPart(dir)) {
        errno = EINVAL;
        return -1;
    }
#ifdef SYS_openat2
    if (useOpenat2) {
        struct open_how how;
        memset(&how, 0, sizeof how);
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
        if (fd >= 0) return keepFolder(int(fd));
        // An older kernel, or a sandbox that forbids the call: walk instead.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
    }
#else
    (void)useOpenat2;
#endif
    return walkFromRoot(dir);
}

std::string ymCopyFile(const std::string& source, const std::string& dir, const std::string& name,
                       bool useOpenat2) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "the target names no file";
    // Non-blocking opens: a FIFO planted at either name must not hang the
    // connection; neither is read or written unless it is a regular file.
    int src = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat sst;
    if (src < 0 || fstat(src, &sst) != 0 || !S_ISREG(sst.st_mode)) {
        int err = errno;
        if (src >= 0) close(src);
        return src < 0 ? errText("the document", err) : "the document is not a regular file";
    }
    int dfd = ymOpenFolderNoLinks(dir, useOpenat2);
    if (dfd < 0) {
        int err = errno;
        close(src);
        return errText("a folder of its path", err);
    }
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Tried as a new file first, so that only an existing file is judged by
    // the rules for existing ones (a new copy of a program may be one).
    bool created = true;
    int fd = openat(dfd, name.c_str(), flags | O_CREAT | O_EXCL, sst.st_mode & 0777);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = openat(dfd, name.c_str(), flags);
    }
    std::string why;
    struct stat tst;
    memset(&tst, 0, sizeof tst);
    if (fd < 0)
        why = errText("the target", errno);
    else if (fstat(fd, &tst) != 0)
        why = errText("the target", errno);
    else if (!S_ISREG(tst.st_mode))
        why = "the target is not a regular file";
    else if (tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino)
        why = "the target is the document itself";
    else if (!created && tst.st_nlink > 1)
        why = "the target has other names (hard links), one of which may be a document";
    else if (!created && (tst.st_mode & 0111))
        why = "the target is a program";
    else if (!created && ftruncate(fd, 0) != 0)
        why = errText("the target", errno);
    if (why.empty()) {
        char buf[65536];
        for (;;) {
            ssize_t n = read(src, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = errText("the document", errno);
                break;
            }
            if (n == 0) break;
            if (ymWriteAll(fd, buf, size_t(n)) != 0) {
                why = errText("the target", errno);
                break;
            }
        }
    }
    if (fd >= 0 && close(fd) != 0 && why.empty()) why = errText("the target", errno);
    // Removes what this copy created, if the name still leads to it.
    struct stat now;
    if (!why.empty() && created && fd >= 0 &&
        fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == tst.st_dev &&
        now.st_ino == tst.st_ino)
        unlinkat(dfd, name.c_str(), 0);
    close(dfd);
    close(src);
    return why;
}
