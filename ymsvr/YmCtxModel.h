// The server's context service: a line of text around the first match of
// hits of the connection's last search (311, answered by 312), for clients
// that show more of a hit than its title.
//
// The service keeps the records and match offsets of the last search answer
// this connection process sent (it watches the outgoing 304 and passes it on
// unchanged). For each record asked it formats the document as a view would
// (the document models, with the same access checks, limits and search-side
// marks), takes the first mark and cuts a line of the width asked around
// it. Records it cannot show (unknown number, missing or hidden document, a
// type that is not text, no mark) get no line. Only text documents
// (types 1 to 9) are formatted.
#ifndef YM_CTX_MODEL_H
#define YM_CTX_MODEL_H

#include <string>
#include <vector>

#include "YmCtxMsg.h"
#include "YmStr.h"

class YmCtxModel {
  public:
    YmCtxModel() = default;
    virtual ~YmCtxModel() = default;
    virtual const char* className() const { return "YmCtxModel"; }
    // Registers 311 (requestContext) and the watch of the outgoing 304.
    virtual void init();

    // What a hit needs for its context: its file, type and search-side marks.
    struct Hit {
        std::string file;
        int type = 0;
        std::string marks;
    };
    // Replaces the hits by those of a search answer payload (nothing for a
    // failed or cancelled search).
    void remember(const char* data, int dlen, int flag);
    // The line of one hit around its first mark, width bytes at most; false
    // when there is none.
    bool contextOf(const Hit& h, unsigned int width, YmCtxLine* out) const;

    // Cuts a line of at most width bytes out of text around [at, at + len):
    // runs of white space become one blank, UTF-8 sequences stay whole.
    static YmCtxLine cut(const std::string& text, size_t at, size_t len, unsigned int width);

    static int requestContext(void* t, int flag, char* data, int dlen, char** res, int* rlen);
    // The outgoing search answer: remembered, then sent to the client as it is.
    static int watchResult(void* t, int flag, char* data, int dlen, char** res, int* rlen);

    std::vector<Hit> _hits;  // by record number
};

#endif
