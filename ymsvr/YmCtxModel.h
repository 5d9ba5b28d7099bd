// The server's context service: a line of text around the first match of
// hits of the connection's last search (311, answered by 312), for clients
// that show more of a hit than its title.
//
// The service keeps the records and match offsets of the last search answer
// this connection process sent (it watches the outgoing 304 and passes it on
// unchanged). For each record asked it takes the document's displayed text
// that ftindex stored in the index (ftbhtext), finds the first mark in it
// as a view would and cuts a line of the width asked around it. A document
// whose file changed since it was indexed, or that has no stored text (an
// index made before texts were kept, or with ftindex -R), is formatted as a
// view would format it (the document models, with the same limits); a
// changed one is also listed in NAME.stale beside the database's settings,
// for the next ftindex run. Both paths apply the same access checks.
// Records it cannot show (unknown number, missing or hidden document, a
// type that is not text, no mark) get no line. Only text documents (types
// 1 to 9) are served.
//
// A 701 (display cancel) that arrives while lines are cut ends the work
// between two records: the lines cut so far are sent at once, with flag 1.
#ifndef YM_CTX_MODEL_H
#define YM_CTX_MODEL_H

#include <signal.h>

#include <string>
#include <vector>

#include "YmCtxMsg.h"
#include "YmDocAccess.h"
#include "YmStr.h"

class YmCtxModel {
  public:
    YmCtxModel() = default;
    virtual ~YmCtxModel() = default;
    virtual const char* className() const { return "YmCtxModel"; }
    // Registers 311 (requestContext) and the watch of the outgoing 304.
    virtual void init();

    // What a hit needs for its context: its file, type and search-side
    // marks, and its database and document number (field 111).
    struct Hit {
        std::string file;
        int type = 0;
        std::string marks;
        std::string db;
        long id = -1;
    };
    // How a line was found, for tests and the benchmark.
    enum Source { None, Stored, Formatted };
    // Replaces the hits by those of a search answer payload (nothing for a
    // failed or cancelled search).
    void remember(const char* data, int dlen, int flag);
    // The line of one hit around its first mark, width bytes at most; false
    // when there is none.
    bool contextOf(const Hit& h, unsigned int width, YmCtxLine* out, Source* how = nullptr);
    // The same from the document formatted now, as a view shows it.
    bool formattedContext(const Hit& h, const std::string& path, unsigned int width, YmCtxLine* out) const;
    // The line around the first search-side mark of marks in text; false
    // when no mark lies in it.
    static bool lineFromText(const char* text, size_t len, const std::string& marks, unsigned int width,
                             YmCtxLine* out);

    // Cuts a line of at most width bytes out of text around [at, at + len):
    // runs of white space become one blank, UTF-8 sequences stay whole.
    static YmCtxLine cut(const std::string& text, size_t at, size_t len, unsigned int width);
    static YmCtxLine cutText(const char* text, size_t size, size_t at, size_t len, unsigned int width);

    static int requestContext(void* t, int flag, char* data, int dlen, char** res, int* rlen);
    // The outgoing search answer: remembered, then sent to the client as it is.
    static int watchResult(void* t, int flag, char* data, int dlen, char** res, int* rlen);

    // Set by a 701's SIGIO while lines are cut.
    static volatile sig_atomic_t _cancel;
    static void cancelSignal(int);

    std::vector<Hit> _hits;  // by record number
    YmDocAccess* _access = nullptr;  // the request's, loaded once
    std::vector<std::string> _listed;  // files listed as changed by this process

  private:
    // The stored text of h when it still shows the file at path; false with
    // *stale set when the file changed since indexing.
    bool storedText(const Hit& h, const std::string& path, const char** text, long* len, bool* stale);
    void listStale(const Hit& h);
};

#endif
