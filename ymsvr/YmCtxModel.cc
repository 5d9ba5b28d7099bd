// The context service; see YmCtxModel.h.
#include "YmCtxModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "YmDB.h"
#include "YmDocAccess.h"
#include "YmDocHdr.h"
#include "YmDocModel.h"
#include "YmDocModelMgr.h"
#include "YmMsgTypes.h"
#include "YmSrchMsg.h"
#include "YmFtApi.h"
#include "YmLog.h"
#include "YmServer.h"
#include "YmSignals.h"
#include "YmSrchModel.h"
#include "YmText.h"
#include "ftft.h"
#include "mps.h"

namespace {

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A list of changed documents grows no further than this.
constexpr off_t kStaleListMax = 1 << 20;


}  // namespace

volatile sig_atomic_t YmCtxModel::_cancel = 0;

void YmCtxModel::cancelSignal(int) {
    _cancel = 1;
    // The 701 itself is read by the main loop once the answer is out.
    signal(SIGIO, SIG_IGN);
}

void YmCtxModel::init() {
    theMPS->Register(YmMsgType::CtxReq, requestContext, this);
    // The search answer has no handler of its own: it is on its way to the
    // client. Watching it keeps the search model unaware of this service.
    theMPS->Register(YmMsgType::SrchResult, watchResult, this);
}

void YmCtxModel::remember(const char* data, int dlen, int flag) {
    _hits.clear();
    if (!data || dlen <= 0 || flag != 0) return;
    YmSrchResultMsg res;
    res.readIn(data, unsigned(dlen), 0);
    if (res._errCode != 0) return;
    // get() follows the arrival order, in which record i is number i.
    for (unsigned int i = 0; i < res._hits; i++) {
        YmDocHdr hdr;
        hdr.init(res.get(int(i)));
        Hit h;
        h.file = ymStd(hdr._fname);
        h.type = hdr._type;
        h.marks = ymStd(hdr._markLine);
        // "NAME id"
        std::string code = ymStd(res.getField(YmStr(res.get(int(i))), 111));
        size_t blank = code.find(' ');
        if (blank != std::string::npos && blank > 0) {
            const char* num = code.c_str() + blank + 1;
            char* end = nullptr;
            long id = strtol(num, &end, 10);
            if (end != num && *end == '\0' && id > 0) {
                h.db = code.substr(0, blank);
                h.id = id;
            }
        }
        _hits.push_back(h);
    }
}

YmCtxLine YmCtxModel::cut(const std::string& text, size_t at, size_t len, unsigned int width) {
    return cutText(text.data(), text.size(), at, len, width);
}

YmCtxLine YmCtxModel::cutText(const char* data, size_t size, size_t at, size_t len, unsigned int width) {
    YmCtxLine out;
    // Only a window of the text is read: never a copy of all of it.
    struct View {
        const char* p;
        size_t n;
        size_t size() const { return n; }
        char operator[](size_t i) const { return p[i]; }
    } text{data, size};
    if (at > text.size()) at = text.size();
    if (len > text.size() - at) len = text.size() - at;
    if (len > width) len = width;
    // Enough of the text on both sides for a line even after runs of blanks
    // have shrunk; never the whole of a large document.
    size_t from = at > 4 * size_t(width) ? at - 4 * size_t(width) : 0;
    size_t to =
        text.size() - (at + len) > 4 * size_t(width) ? at + len + 4 * size_t(width) : text.size();
    // The match keeps its bytes (a blank for a line break inside it), so
    // that its length stays the engine's.
    std::string norm;
    size_t mStart = 0;
    for (size_t i = from; i < to; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i == at) mStart = norm.size();
        if (i >= at && i < at + len)
            norm += isSpace(c) ? ' ' : char(c);
        else if (!isSpace(c))
            norm += char(c);
        else if (!norm.empty() && norm.back() != ' ')
            norm += ' ';
    }
    if (at >= to) mStart = norm.size();
    size_t mLen = len;

    // The match a third into the line, as far as the text allows.
    size_t before = (width - mLen) / 3;
    size_t start = mStart > before ? mStart - before : 0;
    size_t end = start + width < norm.size() ? start + width : norm.size();
    if (end - start < width && start > 0) start = end > width ? end - width : 0;
    // Whole words at both ends when a blank is near; whole UTF-8 sequences
    // always.
    if (start > 0 && norm[start - 1] != ' ') {
        size_t b = norm.find(' ', start);
        if (b != std::string::npos && b < mStart && b - start < 16) start = b + 1;
    }
    if (end < norm.size() && norm[end] != ' ') {
        size_t b = norm.rfind(' ', end);
        if (b != std::string::npos && b > mStart + mLen && end - b < 16) end = b;
    }
    while (start < mStart && isContinuation(static_cast<unsigned char>(norm[start]))) start++;
    while (end > mStart + mLen && end < norm.size() &&
           isContinuation(static_cast<unsigned char>(norm[end])))
        end--;
    while (start < end && norm[start] == ' ' && start < mStart) start++;
    while (end > start && norm[end - 1] == ' ' && end > mStart + mLen) end--;
    out.text = norm.substr(start, end - start);
    out.matchStart = unsigned(mStart - start);
    out.matchLen = unsigned(mLen);
    return out;
}

bool YmCtxModel::lineFromText(const char* text, size_t len, const std::string& marks, unsigned int width,
                              YmCtxLine* out) {
    if (!text || len == 0 || marks.empty() || len > UINT32_MAX / 2) return false;
    // The marks are found as a view finds them: the model's conversion of
    // the search-side marks over the text.
    // Only the first mark is shown: converting the others would count
    // through the text up to the last one.
    size_t tab = marks.find('\t');
    std::string first = tab == std::string::npos ? marks : marks.substr(0, tab + 1);
    YmDocModel m;
    m.init("", 1, first.c_str(), nullptr);
    m._docBuffer = YmStr(text, unsigned(len));
    m._docLen = unsigned(len);
    m.setMarks();
    YmDocHdr hdr;
    hdr.setMarkLine(ymText(m._marks));
    int* mark = hdr.mark(0);
    if (mark[1] < 0 || mark[2] <= 0 || size_t(mark[1]) >= len) return false;
    *out = cutText(text, len, size_t(mark[1]), size_t(mark[2]), width);
    return true;
}

bool YmCtxModel::formattedContext(const Hit& h, const std::string& path, unsigned int width,
                                  YmCtxLine* out) const {
    YmDocModel* m = YmDocModelMgr::modelFor(h.type);
    if (!m) return false;
    m->init(path.c_str(), h.type, h.marks.c_str(), nullptr);
    m->setReqName(h.file.c_str());
    bool ok = false;
    if (m->openDoc()) {
        YmDocHdr hdr;
        hdr.setMarkLine(ymText(m->_marks));
        int* mark = hdr.mark(0);
        char* data = m->docBuffer();
        if (data && mark[1] >= 0 && mark[2] > 0 && unsigned(mark[1]) < m->_docLen) {
            *out = cutText(data, m->_docLen, size_t(mark[1]), size_t(mark[2]), width);
            ok = true;
        }
    }
    m->closeDoc();
    delete m;
    return ok;
}

bool YmCtxModel::storedText(const Hit& h, const std::string& path, const char** text, long* len,
                            bool* stale) {
    *stale = false;
    if (h.id <= 0 || h.db.empty() || !theSrchModel || !ftapih) return false;
    int k = theSrchModel->findDB(YmStr(h.db.c_str()));
    if (k < 0 || !theSrchModel->_db[k] || theSrchModel->_db[k]->_baseH == 0) return false;
    YmDB* db = theSrchModel->_db[k];
    _FTTEXT t;
    if (ftbhtext(ftapih, db->_baseH, h.id, &t) != 0 || !t.file) return false;
    // The number must still name the hit's document: the database may have
    // been built anew since the search.
    std::string dir = ymStd(db->_path);
    if (!dir.empty() && dir.back() != '/' && t.file[0] != '/') dir += '/';
    if (dir + t.file != h.file) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (st.st_size != t.size || st.st_mtim.tv_sec != t.mtime || st.st_mtim.tv_nsec != t.mtimens) {
        *stale = true;
        return false;
    }
    if (!t.text) return false;
    *text = t.text;
    *len = t.len;
    return true;
}

// One line per file, appended whole (a short write with O_APPEND is not
// mixed with another process's); ftindex takes the list in.
void YmCtxModel::listStale(const Hit& h) {
    if (std::find(_listed.begin(), _listed.end(), h.file) != _listed.end()) return;
    _listed.push_back(h.file);
    _FTFIG fig;
    if (!ftapih || ftfgsh(ftapih, h.db.c_str(), &fig) != 0) return;
    std::string list = fig.ffpath;
    if (list.size() < 4 || list.compare(list.size() - 4, 4, ".cfg") != 0) return;
    list.replace(list.size() - 4, 4, ".stale");
    ymLog(LOG_SYSLOG | LOG_INFO, "ymsvr: %s changed since it was indexed; listed in %s", h.file.c_str(),
          list.c_str());
    int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    std::string line = h.file + "\n";
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kStaleListMax &&
        line.size() < 4096 && line.find_first_of("\r") == std::string::npos &&
        std::count(line.begin(), line.end(), '\n') == 1) {
        ssize_t n = write(fd, line.data(), line.size());
        (void)n;
    }
    close(fd);
}

bool YmCtxModel::contextOf(const Hit& h, unsigned int width, YmCtxLine* out, Source* how) {
    if (how) *how = None;
    // Only the text family: the other models start programs or convert
    // images, which is no part of a hit list.
    if (h.type < 1 || h.type > 9 || h.file.empty()) return false;
    YmDocAccess own;
    YmDocAccess* access = _access;
    if (!access) {
        own.load();
        access = &own;
    }
    std::string path;
    if (!access->allowed(h.file.c_str(), &path)) return false;
    const char* text = nullptr;
    long len = 0;
    bool stale = false;
    if (storedText(h, path, &text, &len, &stale)) {
        if (how) *how = Stored;
        return lineFromText(text, size_t(len), h.marks, width, out);
    }
    if (stale) listStale(h);
    if (how) *how = Formatted;
    return formattedContext(h, path, width, out);
}

int YmCtxModel::requestContext(void* t, int, char* data, int dlen, char**, int*) {
    YmCtxModel* self = static_cast<YmCtxModel*>(t);
    YmCtxReqMsg req;
    req.readIn(data, dlen > 0 ? unsigned(dlen) : 0u);
    YmCtxResultMsg res;
    YmDocAccess access;
    access.load();
    self->_access = &access;
    _cancel = 0;
    ymOnSigio(cancelSignal);
    for (unsigned int rec : req._records) {
        if (_cancel || YmKillSignalsHeld::pending()) break;
        if (rec >= self->_hits.size()) continue;
        YmCtxLine line;
        if (!self->contextOf(self->_hits[rec], req._width, &line)) continue;
        line.record = rec;
        res.addLine(line);
    }
    ymOnSigio(SIG_IGN);
    self->_access = nullptr;
    res.send(_cancel ? 1 : 0);
    return 1;
}

int YmCtxModel::watchResult(void* t, int flag, char* data, int dlen, char**, int*) {
    static_cast<YmCtxModel*>(t)->remember(data, dlen, flag);
    // Straight to the connection: sending through the service again would
    // come back here.
    Msg& conn = theMPS->_msg;
    if (conn.Send(YmMsgType::SrchResult, flag, data, dlen, nullptr) < 0)
        theMPS->_errno = conn.Errno();
    return 1;
}
