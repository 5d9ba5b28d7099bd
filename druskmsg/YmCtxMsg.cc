// The context messages (311, 312); see YmCtxMsg.h.
#include "YmCtxMsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YmMsgField.h"
#include "YmMsgTypes.h"
#include "mps.h"

namespace {

// A decimal number without sign at the start of [p, end): its value and the
// position after it, or false when there is no digit or it exceeds max.
bool takeNumber(const char*& p, const char* end, unsigned long max, unsigned int* v) {
    // The value is checked after each digit, so reading stops at the first digit that would pass
    // max, before the sum can grow further.
    unsigned long n = 0;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') {
        n = n * 10 + unsigned(*q - '0');
        if (n > max) return false;
        q++;
    }
    // On any false return p is not moved, so callers can look at the byte that stopped the read.
    if (q == p) return false;
    *v = unsigned(n);
    p = q;
    return true;
}

}  // namespace

// ---- request ----

void YmCtxReqMsg::init() {
    _width = 0;
    _records.clear();
    _buf.resize(0, 0);
}

void YmCtxReqMsg::addRecord(unsigned int rec) {
    // Records past the limit are dropped silently, so a sender never encodes more than a reader
    // takes.
    if (_records.size() < YM_MAX_CONTEXT_HITS) _records.push_back(rec);
}

void YmCtxReqMsg::prepareForSend() {
    _buf.resize(0, 0);
    char num[32];
    // The width is written bare and followed by a form feed; the record list goes through
    // ymAppendField as the second field.
    snprintf(num, sizeof num, "%u\f", _width);
    _buf.append(num);
    std::string recs;
    // Every record ends with an LF, the last one included, e.g. 0 and 17 give "0\n17\n".
    for (unsigned int r : _records) recs += std::to_string(r) + "\n";
    ymAppendField(_buf, YmStr(recs.c_str()), 1);
}

int YmCtxReqMsg::send() {
    prepareForSend();
    int ret = -1;
    if (theMPS)
        ret = theMPS->Send(YmMsgType::CtxReq, 0, reinterpret_cast<char*>(_buf.data),
                           int(_buf.slength), nullptr, nullptr);
    if (ret < 0) fprintf(stderr, "CTXREQMSG: Send Communication Error\n");
    return ret;
}

void YmCtxReqMsg::readIn(const char* s, unsigned int len) {
    init();
    if (!s) return;
    YmStr text = ymPayloadText(s, len);
    unsigned int posn = 0;
    YmStr w = text.token(posn, YM_FIELD_SEP);
    // The clamping below covers negative and huge values too: the tests expect "-5" to read as
    // YM_MIN_CONTEXT_WIDTH and "99999999999" as YM_MAX_CONTEXT_WIDTH.
    int width = ymMsgAtoi(w);
    if (width < int(YM_MIN_CONTEXT_WIDTH)) width = int(YM_MIN_CONTEXT_WIDTH);
    if (width > int(YM_MAX_CONTEXT_WIDTH)) width = int(YM_MAX_CONTEXT_WIDTH);
    _width = unsigned(width);
    // The list is read only when bytes remain before the payload's final NUL, which slength
    // counts, as the "- 1" here and below shows.
    YmStr list = posn < text.slength - 1 ? text.token(posn, YM_FIELD_SEP) : YmStr();
    const char* p = reinterpret_cast<const char*>(list.data);
    const char* end = p + list.slength - 1;
    while (p < end && _records.size() < YM_MAX_CONTEXT_HITS) {
        unsigned int rec;
        // A number must be followed by an LF or by the end of the field. "2x" stops the list after
        // 1, and a lone blank (the empty list) yields no records.
        if (!takeNumber(p, end, 0x7fffffff, &rec) || (p < end && *p != '\n')) break;
        _records.push_back(rec);
        // This skips the LF. After a number that ends the field, p passes end and the loop stops.
        p++;
    }
}

// ---- result ----

void YmCtxResultMsg::init() {
    _lines.clear();
    _buf.resize(0, 0);
}

void YmCtxResultMsg::addLine(const YmCtxLine& line) {
    YmCtxLine l = line;
    for (char& c : l.text)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
    // The test is written as a subtraction so that matchStart + matchLen cannot overflow. For
    // "match past the end" (18 bytes), start 15 and length 10 fail because 10 > 18 - 15.
    if (l.matchLen == 0 || l.matchStart >= l.text.size() ||
        l.matchLen > l.text.size() - l.matchStart) {
        l.matchStart = 0;
        l.matchLen = 0;
    }
    _lines.push_back(l);
}

void YmCtxResultMsg::prepareForSend() {
    _buf.resize(0, 0);
    char num[80];
    snprintf(num, sizeof num, "%u\f", unsigned(_lines.size()));
    _buf.append(num);
    for (const YmCtxLine& l : _lines) {
        // Three numbers, each closed by a semicolon, so the text that follows may itself hold
        // semicolons.
        snprintf(num, sizeof num, "%u;%u;%u;", l.record, l.matchStart, l.matchLen);
        _buf.append(num);
        // Never empty: the numbers come first. A form feed in the text would
        // end the entry early, so addLine made it a blank.
        _buf.append(l.text.data(), unsigned(l.text.size()));
        _buf.append(YM_FIELD_SEP);
    }
}

int YmCtxResultMsg::send(int flag) {
    prepareForSend();
    int ret = -1;
    if (theMPS)
        ret = theMPS->Send(YmMsgType::CtxResult, flag, reinterpret_cast<char*>(_buf.data),
                           int(_buf.slength), nullptr, nullptr);
    // Unlike YmCtxReqMsg::send, this clears the lines, so the message is ready for the next
    // answer.
    init();
    return ret;
}

void YmCtxResultMsg::readIn(const char* s, unsigned int len) {
    init();
    if (!s) return;
    YmStr text = ymPayloadText(s, len);
    unsigned int posn = 0;
    int count = ymMsgAtoi(text.token(posn, YM_FIELD_SEP));
    // Zero, a negative or an unreadable count leaves no lines. An echoed 311 fails later: its
    // "0\n1\n" entry has no semicolon after the 0.
    if (count <= 0) return;
    unsigned int want =
        unsigned(count) < YM_MAX_CONTEXT_HITS ? unsigned(count) : YM_MAX_CONTEXT_HITS;
    // The loop stops at the announced count, capped at YM_MAX_CONTEXT_HITS, or when the payload
    // runs out, whichever comes first.
    while (_lines.size() < want && posn < text.slength - 1) {
        YmStr entry = text.token(posn, YM_FIELD_SEP);
        const char* p = reinterpret_cast<const char*>(entry.data);
        const char* end = p + entry.slength - 1;
        YmCtxLine l;
        // Each of the three numbers must be followed by a semicolon; the first entry that breaks
        // this ends the list, and earlier lines are kept.
        if (!takeNumber(p, end, 0x7fffffff, &l.record) || p == end || *p++ != ';' ||
            !takeNumber(p, end, 0x7fffffff, &l.matchStart) || p == end || *p++ != ';' ||
            !takeNumber(p, end, 0x7fffffff, &l.matchLen) || p == end || *p++ != ';')
            break;
        l.text.assign(p, size_t(end - p));
        // The peer's text and match go through the same blanking and bounds check as a line built
        // locally.
        addLine(l);
    }
}

const YmCtxLine* YmCtxResultMsg::find(unsigned int rec) const {
    // A linear search that returns the first line with that record.
    for (const YmCtxLine& l : _lines)
        if (l.record == rec) return &l;
    return nullptr;
}
