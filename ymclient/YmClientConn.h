// One client's connection to a knowledge-base server: the transport
// endpoint it owns, the login, and the requests every client makes (search
// as a count then a list, context lines, document actions). The command-line
// client, the web gateway, the benches and the load program all talk to the
// server through it.
//
// An object holds no state outside itself, so a program may hold many
// connections on many threads; one connection is used by one thread at a
// time (its owner serialises the calls). Failures come back as a reason in
// words, never printed.
#ifndef YM_CLIENT_CONN_H
#define YM_CLIENT_CONN_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "YmCtxMsg.h"
#include "YmDocMsg.h"
#include "YmInitMsg.h"
#include "YmSrchMsg.h"
#include "YmTls.h"
#include "msg.h"

// One frame of the server's, whole.
struct YmClientAnswer {
    int type = 0;
    int flag = 0;
    std::string payload;  // exactly the frame's Length bytes
};

// How long the connection waits. A formatter may run for its whole time
// limit (120 s by default) before the server answers a view.
struct YmClientLimits {
    int connectMs = 5000;  // the TCP connect
    int loginSec = 10;     // the login's answer: a peer that is no server stays silent
    int answerSec = 180;   // any other answer
    int sendSec = 60;      // a send that cannot move a byte
};

// Who logs in. A password (when the server asks for one) is sent in an
// authentication exchange before the login, never in the login itself.
struct YmClientLogin {
    std::string user, group, groupId;
    std::string password;  // empty: none offered
};

// How the connection keeps the wire private. tls (from ymClientTls) makes
// it speak TLS and check the server's certificate against the host name it
// was given; the context is read-only and may be shared by connections on
// many threads. allowPlain lets a password go over a plain connection to
// another machine (the server may still refuse it).
struct YmClientSecurity {
    std::shared_ptr<const YmTlsContext> tls;
    bool allowPlain = false;
};

// A client's TLS context: the authorities that may sign the server's
// certificate (caFile; empty: the system's) and this client's own
// certificate and key for a server that asks (both empty: none). Null with
// *why when a file cannot be used.
std::shared_ptr<const YmTlsContext> ymClientTls(const std::string& caFile,
                                                const std::string& certFile,
                                                const std::string& keyFile, std::string* why);

// One hit of a list, with the fields people see.
struct YmClientHit {
    std::string record;  // the hit's header text, sent back to act on it
    std::string title, db, date, file;
    int type = 0;
    std::string score;
    unsigned record_no = 0;  // the record's number in the server's last search
    // One line around the first match; empty until asked (context()).
    std::string context;
    bool contextAsked = false;  // asked once, whatever came back
};

// A search and its list.
struct YmClientSearch {
    std::string query, db;  // as given (db empty: every database of the login)
    std::vector<YmClientHit> hits;
    unsigned long total = 0;  // documents that match; more than hits when cut
};

// The outcome of a document action.
struct YmClientDoc {
    bool ok = false;
    int type = 0;          // the answer's document type (7: PostScript, -1 cancelled)
    int frame = 0;         // the answer's message type (0: a print/copy/mail done)
    std::string data;      // view: the document's bytes (no NUL added)
    std::string attrib;    // images: "width;height"; otherwise the server's note
    std::string markLine;  // the returned header's marks
    int errCode = 0;       // the answer's error code
    bool lost = false;     // the connection failed (why says how)
    std::string why;       // !ok: in words
};

// A search request: the databases (one per line) and the query lines
// (field number, text, ...), as they travel.
struct YmClientQuery {
    std::string dbList, lines;
    unsigned maxHits = 100;
    unsigned nearDist = 10;
    bool thesaurus = false;
};

class YmClientConn {
  public:
    YmClientConn() = default;
    virtual ~YmClientConn();
    YmClientConn(const YmClientConn&) = delete;
    YmClientConn& operator=(const YmClientConn&) = delete;

    // Connects and logs in. False with *why in words when the name cannot be
    // resolved (*unresolved true), nothing answers, or the peer does not
    // answer as a knowledge-base server. A login answered with an error code
    // still connects (see loginError()).
    //
    // With a password or a client certificate the connection authenticates
    // first, and logs in as the user the server confirmed. A server that
    // wants a password none was given for answers the login with
    // loginError() YM_LOGIN_NOT_AUTHENTICATED: authenticate() then login()
    // on the same connection.
    bool open(const std::string& host, int port, const YmClientLogin& who, std::string* why,
              bool* unresolved = nullptr);
    void setLimits(const YmClientLimits& l) { _limits = l; }
    void setSecurity(const YmClientSecurity& s) { _security = s; }
    // The steps of open after the connect. authenticate: true when the
    // server confirmed a user (the login's user from then on) or needs no
    // authentication; false with *why (the connection may then be gone).
    bool authenticate(const std::string& user, const std::string& password, std::string* why);
    bool login(const YmClientLogin& who, std::string* why);
    // The user the server authenticated; empty when none.
    const std::string& authenticatedUser() const { return _authUser; }

    // The login's error code (0: none) and a code in words.
    int loginError() const { return _login._errCode; }
    static std::string loginErrorText(int code);
    const std::string& user() const { return _user; }
    const std::string& where() const { return _where; }
    // The directory tree texts of the login ("level|name|x|y|db" lines, one
    // text per root), the data version, the capability flags and the
    // sources this user may edit, as the login returned them.
    std::vector<std::string> trees() const;
    std::string dataVersion() const { return text(_login._dataVers); }
    const YmBool* caps() const { return _login._bCaps; }
    std::string editSources() const { return text(_login._editSrc); }
    // The tree nodes that name a database, in order, each database once:
    // {node name, database}; and the databases alone.
    std::vector<std::pair<std::string, std::string>> nodes() const;
    std::vector<std::string> databases() const;

    // One frame out and its answer back. False, with *why, when the
    // connection fails or the server goes down (message 102); the
    // connection is then unusable.
    bool request(int type, int flag, const std::string& payload, YmClientAnswer* out,
                 std::string* why);
    bool sendOnly(int type, int flag, const std::string& payload, std::string* why);
    bool receive(YmClientAnswer* out, std::string* why);
    // Waits for the answer to a request that a frame of cancelType cancels.
    // Here the same as receive; a program that lets its user interrupt a wait
    // overrides it.
    virtual bool receiveCancellable(int cancelType, YmClientAnswer* out, std::string* why);

    // One search request and its answer in *res (read for a count only when
    // count). *why says why when the result is not Ok.
    enum Outcome { Ok, Refused, Cancelled, Lost };
    Outcome searchOnce(const YmClientQuery& q, bool count, YmSrchResultMsg* res, std::string* why);
    // The query language's text over db (empty: every database of the
    // login): a count, then the list of at most maxHits hits. False with
    // *why; the query's fault explained by the parser.
    bool search(const std::string& query, const std::string& db, unsigned maxHits,
                YmClientSearch* out, std::string* why);
    // The context lines of hits [from, to) of out, which must be this
    // connection's last search, each asked once. An older server sends the
    // request back: the lines then stay empty. False when the connection
    // failed.
    bool context(YmClientSearch* out, unsigned from, unsigned to, unsigned width,
                 std::string* why);
    // The context lines of the last search's records; *offered false when
    // the server has none (an older server). False when the connection
    // failed. A cancel (the user's interrupt while waiting, see
    // receiveCancellable) gives the lines cut before it, and
    // contextCancelled() is true until the next request for lines; context()
    // then asks again, next time, for the hits that got none.
    bool contextLines(const std::vector<unsigned>& records, unsigned width, YmCtxResultMsg* out,
                      bool* offered, std::string* why);
    bool contextCancelled() const { return _contextCancelled; }

    // A document action (YM_DOC_*) on a hit's record with the action's
    // argument text (see YmClientForms.h).
    YmClientDoc act(const std::string& record, int action, const std::string& arg);
    // Sends msg (its header or file already set) as action with its
    // argument text and reads the answer into *res, its frame type into
    // *frame and flag into *flag. Print, copy and mail are not answered when
    // they succeed: a help request behind them is answered first then, and
    // *frame is 0. Refused: the answer was cut short.
    Outcome actRaw(YmDocActionMsg& msg, int action, const std::string& arg, int* frame, int* flag,
                   YmDocResultMsg* res, std::string* why);

    // For a program that cancels a wait on its user's interrupt: whether
    // the connection is encrypted (a signal handler may then not write to
    // it), a hook that runs when a wait is cut short by a signal (encrypted
    // connections only; empty: none), and a header-only frame sent from it.
    bool encrypted() { return _msg.Tls() != nullptr; }
    void onInterrupt(std::function<void()> hook) { _msg.OnInterrupt(std::move(hook)); }
    bool sendNotice(int type) { return _msg.SendNotice(type, 0) >= 0; }

    // True while the connection can carry requests.
    bool usable() const { return _socket >= 0 && !_broken; }
    // The connected socket, or -1.
    int socket() const { return _socket; }
    // Says goodbye (message 101) when the connection is sound, and closes.
    void close();

  private:
    bool _contextCancelled = false;
    static std::string text(const YmStr& s) {
        return std::string(reinterpret_cast<const char*>(s.data), s.slength - 1);
    }
    std::string lost(int err) const;
    void setAnswerWait(int sec);
    Msg _msg;
    int _socket = -1;
    bool _broken = false;
    std::string _where, _host, _user, _authUser;
    YmClientLimits _limits;
    YmClientSecurity _security;
    YmInitResultMsg _login;
};

// One line of a directory tree text: "level|name|x|y|db" (db only when all
// five fields are there).
struct YmClientTreeNode {
    int level = 0;
    std::string name, db;
};
std::vector<YmClientTreeNode> ymClientTreeNodes(const std::string& tree);

// A message's encoded payload with its terminating NUL, as it travels.
inline std::string ymClientPayload(const YmStr& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data), buf.slength);
}

// "YYYYMMDD..." as "YYYY-MM-DD"; anything else as it is.
std::string ymClientDate(const std::string& d);

#endif
