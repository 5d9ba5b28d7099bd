// The document editing service; see YmDocEditMgr.h.
#include "YmDocEditMgr.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YmDocAccess.h"
#include "YmInitModel.h"
#include "YmIo.h"
#include "YmLog.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmSLinearPat.h"
#include "YmServer.h"
#include "YmShell.h"
#include "YmTmpFile.h"
#include "YmLimits.h"
#include "YmSrchModel.h"
#include "YmText.h"
#include "mps.h"

namespace {

// Sources whose documents nobody edits, whatever the user's list says.
const char* const kNeverEditable[] = {"calla", "callh", "pv", "doc", "parts", "news"};
const char kSourceSeps[] = ":;, ";

const char kOpenText[] = "ymsvr: editMgr - cannot open file to save changes: %s";
const char kWriteText[] = "ymsvr: editMgr - cannot write to file: %s";

void answer(int type, const char* data, int len) {
    if (theMPS) theMPS->Send(type, 0, const_cast<char*>(data), len, nullptr, nullptr);
}

// The path of a lock or probe request: the text up to its NUL, never past
// the payload.
std::string payloadPath(const char* data, int len) {
    if (!data || len <= 0) return "";
    return std::string(data, strnlen(data, size_t(len)));
}

bool sameFile(int fd, const struct stat& st) {
    struct stat o;
    return fstat(fd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

YmDocEditMgr::YmDocEditMgr() {}

YmDocEditMgr::~YmDocEditMgr() {}

void YmDocEditMgr::init() {
    if (!theMPS) return;
    theMPS->Register(YmMsgType::DocSave, saveDoc, this);
    theMPS->Register(YmMsgType::DocMark, markDoc, this);
    theMPS->Register(YmMsgType::DocLock, lockDoc, this);
    theMPS->Register(YmMsgType::DocLockWho, lockWhoDoc, this);
    theMPS->Register(YmMsgType::DocUnlock, unlockDoc, this);
    theMPS->Register(YmMsgType::InitReq, releaseLocks, this);
}

int YmDocEditMgr::releaseLocks(void* t, int, char*, int, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    // Another login on this connection, or a failed one: the locks were
    // taken by the user before and must not stay with whoever comes next.
    for (int fd : self->_lockFds) close(fd);
    self->_lockFds.clear();
    return 1;
}

int YmDocEditMgr::saveDoc(void* t, int, char* dataPtr, int len, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    // A payload whose length field does not fit leaves no text: the save
    // then fails as an empty one would, and the file keeps its contents.
    self->_editMsg.readIn(dataPtr, len > 0 ? unsigned(len) : 0);
    if (!self->checkFile()) {
        self->_errMsg.send(YM_EDIT_NOT_EDITABLE);
    } else {
        bool existed = access(self->_target.c_str(), F_OK) == 0;
        YmBool written = self->writeFile(self->_target.c_str());
        // A new document is written but reported as not marked: it is
        // indexed all the same, so that a search finds what was saved.
        if (written || (!existed && access(self->_target.c_str(), F_OK) == 0)) self->reindex();
        if (written && self->_editMsg._code != -1) self->custMarkDoc();
    }
    // The client waits for this, after errors too.
    answer(YmMsgType::DocSaveDone, nullptr, 0);
    return 1;
}

int YmDocEditMgr::markDoc(void* t, int, char* dataPtr, int len, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    self->_editMsg.readIn(dataPtr, len > 0 ? unsigned(len) : 0);
    self->custMarkDoc();
    return 1;
}

int YmDocEditMgr::openDoc(const std::string& path) {
    // Nothing for a connection that has not logged in.
    if (!theInitModel || !theInitModel->_bLoggedIn) return -1;
    YmDocAccess access;
    access.load();
    std::string real;
    if (!access.allowed(path.c_str(), &real)) return -1;
    return openReal(real);
}

int YmDocEditMgr::openReal(const std::string& real) {
    // Close-on-exec: a lock must not live on in the programs this process
    // starts (the field-update tool runs in the background).
    int fd = open(real.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int YmDocEditMgr::lockDoc(void* t, int, char* dataPtr, int len, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    // Locks are for the users who may edit the document's source: anyone
    // else could only keep its editors out.
    std::string real;
    YmStr src;
    int fd = -1;
    // findEditable has read the table and resolved the path already.
    if (self->findEditable(payloadPath(dataPtr, len).c_str(), &real, &src)) fd = self->openReal(real);
    if (fd >= 0) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            self->_lockFds.push_back(fd);
        } else {
            close(fd);
            fd = -1;
        }
    }
    // 32 bits, most significant byte first.
    unsigned int v = static_cast<unsigned int>(fd);
    char out[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    answer(YmMsgType::DocLockAnswer, out, 4);
    return 1;
}

int YmDocEditMgr::lockWhoDoc(void* t, int, char* dataPtr, int len, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    char text[YM_LOCK_WHO_MAX];
    size_t n = 0;
    int fd = self->openDoc(payloadPath(dataPtr, len));
    if (fd >= 0) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            const char* who = YmInitModel::getLockInfo(fd);
            if (who) {
                n = strnlen(who, sizeof text);
                memcpy(text, who, n);
            }
        }
        // Also gives up a probe lock that succeeded.
        close(fd);
    }
    answer(YmMsgType::DocLockOwner, text, int(n));
    return 1;
}

int YmDocEditMgr::unlockDoc(void* t, int flag, char*, int, char**, int*) {
    YmDocEditMgr* self = static_cast<YmDocEditMgr*>(t);
    // Any other number is ignored: the client must not close the
    // connection or a descriptor of another service.
    auto it = std::find(self->_lockFds.begin(), self->_lockFds.end(), flag);
    if (it == self->_lockFds.end()) return 1;
    close(flag);
    self->_lockFds.erase(it);
    return 1;
}

std::string ymIndexToolPath() {
    const char* env = getenv("YM_FTINDEX");
    if (env && *env) return env;
    // Installed beside the server.
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "ftindex";
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + "ftindex";
}

void YmDocEditMgr::reindex() {
    // In the background, as the field update runs: the client does not wait
    // for the index. Any connection's next search sees the new text.
    std::string cmd = ymShellQuote(ymIndexToolPath()) + " -q -n " + ymShellQuote(ymText(_editMsg._src)) +
                      " -f " + ymShellQuote(_target) + " >/dev/null 2>&1 &";
    if (ymRunTool(cmd) != 0)
        ymLog(LOG_USER | LOG_WARNING, "ymsvr: editMgr - cannot index %s again", _target.c_str());
}

void YmDocEditMgr::custMarkDoc() {
    if (!bEditSrc(ymText(_editMsg._src))) {
        _errMsg.send(YM_EDIT_NOT_EDITABLE);
        return;
    }
    char value[32];
    snprintf(value, sizeof value, " -v %d &", _editMsg._code);
    // Source and file come from the client: quoted, they reach the tool as
    // one argument each whatever they hold.
    std::string cmd = ymShellPath(ymPath(YmPath::FieldUpd)) + " -c " +
                      ymShellQuote(ymText(_editMsg._src)) + " -d " +
                      ymShellQuote(ymText(_editMsg._fname)) + " -f FTSECURE" + value;
    execCmd(cmd.c_str());
}

YmBool YmDocEditMgr::bEditSrc(const char* src) {
    // The login's list, never the one the client sends along: rights come
    // from what the server knows.
    static const YmStr none;
    return editableIn(theInitModel ? theInitModel->editSources() : none, src);
}

YmBool YmDocEditMgr::editableIn(const YmStr& list, const char* src) {
    if (!src || !*src || list.slength < 2) return 0;
    for (const char* never : kNeverEditable)
        if (strcmp(src, never) == 0) return 0;
    unsigned int posn = list.skip(0, kSourceSeps);
    while (posn < list.slength - 1) {
        if (list.token(posn, kSourceSeps) == src) return 1;
    }
    return 0;
}

YmBool YmDocEditMgr::checkFile() {
    YmStr src;
    if (!findEditable(ymText(_editMsg._fname), &_target, &src)) return 0;
    _editMsg._src = src;
    return 1;
}

YmBool YmDocEditMgr::findEditable(const char* fname, std::string* real, YmStr* src) {
    real->clear();
    if (!theSrchModel || !fname) return 0;
    // A database built since the server started counts at once.
    theSrchModel->refreshDBs();
    size_t flen = strlen(fname);
    for (int i = 0; i < theSrchModel->_totalDBs && i < YM_MAX_DBS; i++) {
        YmDB* db = theSrchModel->_db[i];
        // An empty folder name would be found in every file name.
        if (!db || db->_path.slength < 2) continue;
        YmSLinearPat pat(db->_path);
        if (pat.findBuffer(fname, unsigned(flen)) < 0) continue;
        if (!bEditSrc(ymText(db->_name))) continue;
        if (!theInitModel || !theInitModel->dbAllowed(ymText(db->_name))) continue;
        // The folder's name inside the file name is not enough: the file
        // must lie in the folder once links and ".." are resolved.
        YmDocAccess access;
        access.addFolder(ymText(db->_path));
        if (!access.allowedTarget(fname, real)) continue;
        *src = db->_name;
        return 1;
    }
    real->clear();
    return 0;
}

YmBool YmDocEditMgr::fail(int code, const char* what, const char* fname) {
    ymLog(LOG_USER | LOG_INFO, what, fname);
    _errMsg.send(code);
    return 0;
}

namespace {

// Writes n bytes at offset 0 of fd and cuts the file there, then syncs it.
bool overwrite(int fd, const char* text, size_t n) {
    return lseek(fd, 0, SEEK_SET) == 0 && (n == 0 || ymWriteAll(fd, text, n) == 0) &&
           ftruncate(fd, off_t(n)) == 0 && fsync(fd) == 0;
}

}  // namespace

// A new file is created and written; should that fail, it is removed again.
//
// An existing file keeps its identity: its inode, and with it its other
// names (hard links), its owner, its permissions and the locks held on it,
// so a lock stays exclusive through its holder's saves. The old text must
// survive any failure, so the new text is first written and synced to a
// temporary file beside the document (which also makes sure there is room
// for it); only then is it copied over the document in place and synced.
// If that copy fails, the old text, read beforehand, is written back; the
// temporary file is removed once the document is whole again, and kept
// (and logged) only in the one case where neither text could be put back.
//
// The signals that end the process are held meanwhile: a SIGTERM acts only
// once the document is whole and the temporary file gone. A file locked by
// another client is not saved over; one that nobody holds is locked for
// the moment of the save.
YmBool YmDocEditMgr::writeFile(const char* fname) {
    const char* text = ymText(_editMsg._docBuffer);
    size_t n = _editMsg._docBuffer.slength - 1;
    YmHoldKillSignals held;

    if (access(fname, F_OK) != 0) {
        int fd = open(fname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
        bool ok = n > 0 && ymWriteAll(fd, text, n) == 0 && fsync(fd) == 0;
        if (close(fd) != 0) ok = false;
        if (!ok) {
            unlink(fname);
            return fail(YM_EDIT_CANNOT_WRITE, kWriteText, fname);
        }
        return 0;  // a new document has no catalogue entry to mark yet
    }

    int cur = open(fname, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    struct stat st;
    if (cur < 0) return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
    // The old text is kept in memory for putting it back: no document the
    // server can show is larger than a frame.
    if (fstat(cur, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(YM_MAX_FRAME_LENGTH)) {
        close(cur);
        return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
    }
    if (n == 0) {
        close(cur);
        return fail(YM_EDIT_CANNOT_WRITE, kWriteText, fname);
    }
    if (flock(cur, LOCK_EX | LOCK_NB) != 0) {
        bool ours = false;
        for (int fd : _lockFds) ours = ours || sameFile(fd, st);
        if (!ours) {
            close(cur);
            return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
        }
    }
    std::string old(size_t(st.st_size), '\0');
    if (!old.empty() && ymReadAll(cur, &old[0], old.size()) != long(old.size())) {
        close(cur);
        return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
    }

    std::string tmp = folderOf(fname) + "/.ymsave-XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        close(cur);
        return fail(YM_EDIT_CANNOT_OPEN, kOpenText, fname);
    }
    bool staged = ymWriteAll(fd, text, n) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) staged = false;
    if (!staged) {
        unlink(tmp.c_str());
        close(cur);
        return fail(YM_EDIT_CANNOT_WRITE, kWriteText, fname);
    }
    bool ok = overwrite(cur, text, n);
    bool whole = ok || overwrite(cur, old.data(), old.size());
    if (whole)
        unlink(tmp.c_str());
    else
        ymLog(LOG_USER | LOG_ERR, "ymsvr: editMgr - %s is damaged; its new text is in %s", fname,
              tmp.c_str());
    close(cur);
    if (!ok) return fail(YM_EDIT_CANNOT_WRITE, kWriteText, fname);
    return 1;
}

YmBool YmDocEditMgr::execCmd(const char* buf) {
    if (ymRunTool(buf) == 0) return 1;
    _errMsg.send(YM_EDIT_CMD_FAILED);
    return 0;
}
