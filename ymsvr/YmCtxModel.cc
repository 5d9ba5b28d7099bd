// The context service; see YmCtxModel.h.
#include "YmCtxModel.h"

#include "YmDocAccess.h"
#include "YmDocHdr.h"
#include "YmDocModel.h"
#include "YmDocModelMgr.h"
#include "YmMsgTypes.h"
#include "YmSrchMsg.h"
#include "YmText.h"
#include "mps.h"

namespace {

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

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
        _hits.push_back(h);
    }
}

YmCtxLine YmCtxModel::cut(const std::string& text, size_t at, size_t len, unsigned int width) {
    YmCtxLine out;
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

bool YmCtxModel::contextOf(const Hit& h, unsigned int width, YmCtxLine* out) const {
    // Only the text family: the other models start programs or convert
    // images, which is no part of a hit list.
    if (h.type < 1 || h.type > 9 || h.file.empty()) return false;
    YmDocAccess access;
    access.load();
    std::string path;
    if (!access.allowed(h.file.c_str(), &path)) return false;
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
            *out = cut(std::string(data, m->_docLen), size_t(mark[1]), size_t(mark[2]), width);
            ok = true;
        }
    }
    m->closeDoc();
    delete m;
    return ok;
}

int YmCtxModel::requestContext(void* t, int, char* data, int dlen, char**, int*) {
    YmCtxModel* self = static_cast<YmCtxModel*>(t);
    YmCtxReqMsg req;
    req.readIn(data, dlen > 0 ? unsigned(dlen) : 0u);
    YmCtxResultMsg res;
    for (unsigned int rec : req._records) {
        if (rec >= self->_hits.size()) continue;
        YmCtxLine line;
        if (!self->contextOf(self->_hits[rec], req._width, &line)) continue;
        line.record = rec;
        res.addLine(line);
    }
    res.send();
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
