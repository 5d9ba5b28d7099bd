// The context exchange: a line of text around the first match of some hits
// of the connection's last search, for hit lists that show more than titles.
//
// YmCtxReqMsg (311, client to server) names the record numbers (field 299 of
// the last search answer) and the width of a line; YmCtxResultMsg (312,
// server to client) answers one entry per record it could show: the record
// number, where the match lies in the line, and the line.
//
// A server that does not know 311 sends the request back unchanged, as it
// does with every unknown type; a client takes that echo as "no context
// available". Both messages are text payloads whose fields each end with a
// form feed, followed by a NUL that the frame's Length counts.
#ifndef YM_CTX_MSG_H
#define YM_CTX_MSG_H

#include <string>
#include <vector>

#include "YmStr.h"

// Most records one request may ask for: a page of a hit list. Each one may
// cost the server a run of a document's formatter, so a request for more is
// read as its first YM_MAX_CONTEXT_HITS.
constexpr unsigned int YM_MAX_CONTEXT_HITS = 100;
// Width of a context line in characters (bytes; a UTF-8 sequence is never
// cut): a wide terminal line at most. Wider requests are held at the top,
// narrower ones at the bottom.
constexpr unsigned int YM_MIN_CONTEXT_WIDTH = 20;
constexpr unsigned int YM_MAX_CONTEXT_WIDTH = 400;

class YmCtxReqMsg {
  public:
    YmCtxReqMsg() { init(); }
    virtual ~YmCtxReqMsg() = default;
    virtual const char* className() const { return "YmCtxReqMsg"; }
    // No records, width 0, empty payload.
    virtual void init();

    void setWidth(unsigned int w) { _width = w; }
    // Appended in order; records past YM_MAX_CONTEXT_HITS are not sent.
    void addRecord(unsigned int rec);

    void prepareForSend();
    // Sends 311 through theMPS without waiting; the send's result, or -1
    // (reported on standard error).
    int send();

    // Grammar: width FF records FF NUL, where records is the decimal record
    // numbers, each followed by one LF ("0\n4\n"), and an empty list is one
    // blank. The width is held between YM_MIN_CONTEXT_WIDTH and
    // YM_MAX_CONTEXT_WIDTH; anything in the list that is not a number ends
    // it, and only the first YM_MAX_CONTEXT_HITS numbers are taken. Reads at
    // most len bytes and needs no NUL; a null s leaves the message as init()
    // made it.
    void readIn(const char* s, unsigned int len);

    unsigned int _width;
    std::vector<unsigned int> _records;
    YmStr _buf;  // the encoded payload, without its NUL
};

// One line of context.
struct YmCtxLine {
    unsigned int record = 0;
    unsigned int matchStart = 0;  // bytes into text; matchLen 0: no match shown
    unsigned int matchLen = 0;
    std::string text;  // no control characters
};

class YmCtxResultMsg {
  public:
    YmCtxResultMsg() { init(); }
    virtual ~YmCtxResultMsg() = default;
    virtual const char* className() const { return "YmCtxResultMsg"; }
    // No lines, empty payload.
    virtual void init();

    // Appends a line. Control characters of the text (line breaks, form
    // feeds, tabs) become blanks, and a match that does not lie inside the
    // text is dropped (its length becomes 0).
    void addLine(const YmCtxLine& line);

    void prepareForSend();
    // Sends 312 through theMPS without waiting, then init(). flag 1: the
    // request was cancelled, and the lines are those cut before. Returns
    // the send's result.
    int send(int flag = 0);

    // Grammar: count FF { record ";" start ";" length ";" text FF } NUL.
    // count is the number of entries that follow; text runs to the form feed
    // and may hold semicolons. An entry whose numbers cannot be read ends the
    // list; a match outside its text is dropped, as addLine does. Reads at
    // most len bytes and needs no NUL; a null s leaves the message as init()
    // made it.
    void readIn(const char* s, unsigned int len);

    // The line of record rec, or null.
    const YmCtxLine* find(unsigned int rec) const;

    std::vector<YmCtxLine> _lines;
    YmStr _buf;  // the encoded payload, without its NUL
};

#endif
