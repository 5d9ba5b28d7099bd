// The engine's C interface (ftft.h): the engine handle, the last error and
// the settings calls. The other calls live by concern: bases in FtBase.cc,
// the search and its slices in FtSearch.cc, ranking in FtRank.cc, fields and
// hit ids in FtFields.cc, match positions in FtPositions.cc, dates in
// FtDateCalls.cc.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "FtSearch.h"
#include "ftft.h"

using namespace ft;

namespace {

// One last-error record for the whole process, shared by every engine handle. ftegerr, ftegsub and
// ftegwho ignore their handle and read it.
struct LastError {
    int err = 0, sub = 0, who = 0;
} gErr;

void setErrImpl(int err, int who, int sub) {
    gErr.err = err;
    gErr.who = who;
    gErr.sub = sub;
}


// The process id without a system call per use: kept up to date in forked
// children by a fork handler.
pid_t gPid = 0;

void afterFork() { gPid = getpid(); }

// The first call caches the pid and registers afterFork for the child side of fork, so a forked
// child reports its own pid. Registration happens once, because gPid is nonzero afterwards.
pid_t currentPidImpl() {
    if (gPid == 0) {
        gPid = getpid();
        pthread_atfork(nullptr, nullptr, afterFork);
    }
    return gPid;
}

// Holds the handles returned by ftapiini that have not yet been terminated.
std::set<ftapi_s*> gEngines;

}  // namespace

namespace ft {

void setErr(int err, int who, int sub) { setErrImpl(err, who, sub); }
void clearErr() { gErr = LastError(); }
pid_t currentPid() { return currentPidImpl(); }

ftapi_s* engine(FTAPIH h) {
    // Any pointer not in gEngines, a terminated one included, is rejected with FTE_ARG without
    // being dereferenced.
    if (!h || !gEngines.count(h)) {
        setErr(FTE_ARG, FTW_API);
        return nullptr;
    }
    return h;
}

}  // namespace ft

extern "C" {

int ftapiini(void* r1, void* r2, long* opts, int nopts, FTAPIH* h) {
    clearErr();
    // The error record is cleared first, so a success leaves zeros. r1 and r2 must be null, and
    // opts must be given whenever nopts is positive.
    if (!h || r1 || r2 || nopts < 0 || (nopts > 0 && !opts)) {
        setErr(FTE_ARG, FTW_API);
        return FTE_ARG;
    }
    *h = nullptr;
    auto* e = new (std::nothrow) ftapi_s;
    if (!e) {
        setErr(FTE_NOMEM, FTW_API);
        return FTE_NOMEM;
    }
    // Only a third option above zero sets the base limit, capped at 65535; opts {4, 0, -1} leaves
    // the default.
    if (nopts >= 3 && opts[2] > 0) e->maxBases = size_t(std::min(opts[2], 65535L));
    gEngines.insert(e);
    *h = e;
    return 0;
}

int ftapimod(FTAPIH h, int item, long* value) {
    ftapi_s* e = engine(h);
    if (!e) return FTE_ARG;
    // Only the pool setting can be changed, and only to a nonnegative value.
    if (item != FTAM_POOL || !value || *value < 0) {
        setErr(FTE_ARG, FTW_API);
        return FTE_ARG;
    }
    e->pool = *value;
    return 0;
}

int ftapitrm(FTAPIH h) {
    ftapi_s* e = engine(h);
    if (!e) return FTE_ARG;
    for (ftsrch_s* s : e->searches) delete s;
    e->searches.clear();
    e->bases.clear();
    // Removing the handle from the registry before the delete makes later calls with it fail in
    // engine().
    gEngines.erase(e);
    delete e;
    return 0;
}

int ftfgsh(FTAPIH h, const char* name, _FTFIG* fig) {
    if (!engine(h)) return FTE_ARG;
    if (!fig) {
        setErr(FTE_ARG, FTW_SETTINGS);
        return FTE_ARG;
    }
    // The structure is zeroed even when the name is then refused.
    memset(fig, 0, sizeof *fig);
    if (!validName(name)) {
        setErr(FTE_NAME, FTW_SETTINGS);
        return FTE_NAME;
    }
    std::string p = findSettings(name);
    struct stat st;
    // The path must fit in ffpath with its terminating NUL and must exist. A long name is
    // truncated by snprintf.
    if (p.empty() || p.size() >= sizeof fig->ffpath || stat(p.c_str(), &st) != 0) {
        setErr(FTE_NODB, FTW_SETTINGS);
        return FTE_NODB;
    }
    memcpy(fig->ffpath, p.c_str(), p.size() + 1);
    snprintf(fig->ffname, sizeof fig->ffname, "%s", name);
    fig->ffsize = long(st.st_size);
    return 0;
}

int ftfgrd(FTAPIH h, _FTFIG* fig, char* buf) {
    if (!engine(h)) return FTE_ARG;
    // ffpath must contain a NUL inside the array, so the path is never read past its end.
    if (!fig || !buf || !memchr(fig->ffpath, '\0', sizeof fig->ffpath)) {
        setErr(FTE_ARG, FTW_SETTINGS);
        return FTE_ARG;
    }
    std::string text;
    // At most FTFG_BUFSZ - 1 bytes are read, so the text and its NUL fit; buf must hold FTFG_BUFSZ
    // bytes. On failure errno becomes the sub-code.
    if (!readFile(fig->ffpath, &text, FTFG_BUFSZ - 1)) {
        buf[0] = '\0';
        setErr(FTE_CFG, FTW_SETTINGS, errno);
        return FTE_CFG;
    }
    memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return 0;
}

char* ftfgrk(FTAPIH h, const char* key, char* buf) {
    ftapi_s* e = engine(h);
    if (!e) return nullptr;
    if (!key || !buf) {
        setErr(FTE_ARG, FTW_SETTINGS);
        return nullptr;
    }
    // buf is read up to its NUL or FTFG_BUFSZ bytes, whichever comes first.
    std::string text(buf, strnlen(buf, FTFG_BUFSZ));
    e->lastValue = settingsValue(text, key);
    // An empty value counts as a missing key.
    if (e->lastValue.empty()) {
        setErr(FTE_CFG, FTW_SETTINGS);
        return nullptr;
    }
    // Points into the engine's own copy of the value, which the next ftfgrk on the same engine
    // replaces.
    return &e->lastValue[0];
}

int ftegerr(FTAPIH) { return gErr.err; }
int ftegsub(FTAPIH) { return gErr.sub; }
int ftegwho(FTAPIH) { return gErr.who; }

}  // extern "C"
