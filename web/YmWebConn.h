// One connection of the web gateway to the server, for one browser session:
// the login and the requests the pages need (search, document actions).
// Unlike the command-line client's session it does not use the process's
// one message service, so that a gateway holds many connections at once;
// the frames are the transport's own (Msg).
//
// Not thread-safe: its owner (a web session) serialises the calls.
#ifndef YM_WEB_CONN_H
#define YM_WEB_CONN_H

#include <string>
#include <utility>
#include <vector>

#include "YmCliSession.h"
#include "YmInitMsg.h"
#include "msg.h"

// One hit of a search, with what a page shows of it.
struct YmWebHit {
    std::string record;  // the hit's header text, sent back to act on it
    std::string title, db, date, file;
    int type = 0;
    std::string score;
    // One line around the first match; empty until the server is asked for
    // context lines (the hit list shows it when present).
    std::string context;
    unsigned record_no = 0;      // the record's number in the server's last search
    bool contextAsked = false;  // asked once, whatever came back
};

struct YmWebSearch {
    std::string query, db;  // as the user gave them (db empty: all)
    std::vector<YmWebHit> hits;
    unsigned long total = 0;  // documents that match; more than hits when cut
};

// The outcome of a document action.
struct YmWebDoc {
    bool ok = false;
    int type = 0;          // the answer's document type (7: PostScript, -1 cancelled)
    std::string data;      // view: the document's bytes (no NUL added)
    std::string attrib;    // images: "width;height"; otherwise the server's note
    std::string markLine;  // the returned header's marks
    std::string why;       // !ok: in words
};

class YmWebConn {
  public:
    YmWebConn() = default;
    ~YmWebConn();
    YmWebConn(const YmWebConn&) = delete;
    YmWebConn& operator=(const YmWebConn&) = delete;

    // Connects (a few seconds at most) and logs in. False with *why in
    // words: the name cannot be resolved, nothing answers, or the login was
    // refused (its code in words).
    bool open(const std::string& host, int port, const std::string& user, const std::string& group,
              const std::string& groupId, std::string* why);
    // The login's nodes that name a database: {name, database}.
    std::vector<std::pair<std::string, std::string>> nodes() const;
    const std::string& user() const { return _user; }

    // Runs a search of the query text (the query language) over db, or over
    // all of the login's databases when db is empty, for at most maxHits
    // hits. False with *why in words.
    bool search(const std::string& query, const std::string& db, unsigned maxHits, YmWebSearch* out,
                std::string* why);

    // Document action (YM_DOC_*) on a hit with the action's argument text.
    YmWebDoc act(const YmWebHit& hit, int action, const std::string& arg);

    // True while the connection can still carry requests.
    // Fills the context lines of hits [from, to) of out, which must be this
    // connection's last search. An older server sends the request back:
    // the lines then stay empty. False only when the connection failed.
    bool context(YmWebSearch* out, unsigned from, unsigned to, std::string* why);

    bool usable() const { return _msg.GetSock() >= 0 && !_broken; }
    // Says goodbye (message 101) and closes.
    void close();

  private:
    bool request(int type, int flag, const std::string& payload, YmCliAnswer* out,
                 std::string* why);
    bool sendOnly(int type, int flag, const std::string& payload, std::string* why);
    bool receive(YmCliAnswer* out, std::string* why);
    std::string lost() const;
    mutable Msg _msg;
    bool _broken = false;
    std::string _where, _user;
    YmInitResultMsg _login;
};

#endif
