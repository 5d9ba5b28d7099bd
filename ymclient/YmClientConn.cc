// A client's connection to the server; see YmClientConn.h.
#include "YmClientConn.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "YmAuthMsg.h"
#include "YmClientFailure.h"
#include "YmDocMsg.h"
#include "YmFields.h"
#include "YmMsgTypes.h"
#include "YmText.h"

namespace {

// Zero seconds leaves the socket with no timeout. Callers use this for the send bound once and for
// the receive bound per phase.
void setTimeout(int fd, int opt, int sec) {
    struct timeval tv = {sec, 0};
    setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
}

// Waits for a non-blocking connect; 0 or the error.
int finishConnect(int fd, int ms) {
    // A non-blocking connect makes the socket writable when it ends either way, so writability
    // alone does not mean success. An interrupted poll restarts with the full ms, and a poll that
    // times out is reported as ETIMEDOUT.
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    if (r < 0) return errno;
    if (r == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the connect's own outcome: 0 when it succeeded, otherwise the errno it failed
    // with.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

// A connected stream socket (blocking, with the limits' send and answer
// timeouts), or -1 with *why.
int connectTo(const std::string& host, int port, const YmClientLimits& lim, std::string* why,
              bool* unresolved) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    // AF_UNSPEC lets the name resolve to IPv4 and IPv6 addresses alike. The port travels as its
    // decimal text, the service argument.
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) {
        *why = "cannot resolve the server's name " + host + ": " + gai_strerror(rc);
        // Only a name failure sets *unresolved, so a caller can tell a bad host name from a server
        // that does not answer.
        if (unresolved) *unresolved = true;
        return -1;
    }
    int err = 0, fd = -1;
    // The addresses are tried in the resolver's order until one connects. err keeps the last
    // failure, which is the one the message reports.
    for (struct addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        // Non-blocking only so that connectMs can bound the connect. SOCK_CLOEXEC keeps the socket
        // out of programs this process executes.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // A non-blocking connect usually returns EINPROGRESS, and finishConnect then waits for its
        // real result. Any other error fails this address at once.
        err = connect(fd, a->ai_addr, a->ai_addrlen) < 0 ? errno : 0;
        if (err == EINPROGRESS) err = finishConnect(fd, lim.connectMs);
        if (err != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd < 0) {
        *why = "cannot reach the server at " + host + ":" + std::to_string(port) + ": " +
               strerror(err);
        return -1;
    }
    // Blocking from here on, with bounds: a server that stops answering
    // ends this connection, not the program's thread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only the send bound is set here. The receive bound changes with the phase and is set by
    // setAnswerWait once the socket belongs to _msg. TCP_NODELAY sends small request frames
    // without waiting to coalesce them.
    setTimeout(fd, SO_SNDTIMEO, lim.sendSec);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// Closing here sends the goodbye frame when the connection is still sound.
YmClientConn::~YmClientConn() { close(); }

// Sets the kernel's receive timeout and hands _msg the same bound in milliseconds, so 10 s becomes
// 10000.
void YmClientConn::setAnswerWait(int sec) {
    setTimeout(_socket, SO_RCVTIMEO, sec);
    _msg.Quiet(sec * 1000);
}

std::shared_ptr<const YmTlsContext> ymClientTls(const std::string& caFile,
                                                const std::string& certFile,
                                                const std::string& keyFile, std::string* why) {
    // Exactly one of certificate and key is refused. Both empty means no client certificate, and
    // empty names reach the context as null.
    if (certFile.empty() != keyFile.empty()) {
        *why = "a client certificate needs both its file and its key";
        return nullptr;
    }
    std::string err;
    std::unique_ptr<YmTlsContext> ctx =
        YmTlsContext::client(caFile.empty() ? nullptr : caFile.c_str(),
                             certFile.empty() ? nullptr : certFile.c_str(),
                             keyFile.empty() ? nullptr : keyFile.c_str(), &err);
    if (!ctx) *why = err;
    // A null context becomes a null shared pointer, with *why already set.
    return std::shared_ptr<const YmTlsContext>(std::move(ctx));
}

bool YmClientConn::open(const std::string& host, int port, const YmClientLogin& who,
                        std::string* why, bool* unresolved) {
    // Any earlier connection is closed first. The confirmed user and the login result are cleared
    // so nothing from an earlier server survives a failed open.
    close();
    if (unresolved) *unresolved = false;
    _where = host + ":" + std::to_string(port);
    _host = host;
    _user = who.user;
    _authUser.clear();
    _login.init();
    int fd = connectTo(host, port, _limits, why, unresolved);
    if (fd < 0) return false;
    _msg.Attach(fd);
    _socket = fd;
    // The login phase gets the shorter wait, because a peer that is no server may never answer.
    setAnswerWait(_limits.loginSec);
    _broken = false;
    // The TLS handshake comes before any frame. On failure _broken stops close() from sending the
    // goodbye over a channel that never formed.
    if (_security.tls) {
        std::string err;
        if (_msg.StartTls(*_security.tls, host.c_str(), _limits.loginSec, &err) < 0) {
            *why = "no TLS with " + _where + ": " + err;
            _broken = true;
            close();
            return false;
        }
    }
    // A certificate answers "who am I": no user, no password.
    if (!who.password.empty() || (_security.tls && _security.tls->hasOwnCertificate())) {
        // With a certificate and no password the user name goes empty, so the server takes the
        // identity from the certificate.
        if (!authenticate(who.password.empty() ? "" : who.user, who.password, why)) return false;
    }
    return login(who, why);
}

bool YmClientConn::authenticate(const std::string& user, const std::string& password,
                                std::string* why) {
    YmAuthOutcome out;
    setAnswerWait(_limits.loginSec);
    // A result of 1 means the server confirmed a user. 0 means no authentication was needed, and a
    // negative result is a refusal described in out.
    int got = ymAuthenticate(_msg, user, password, _security.allowPlain, &out);
    // The normal answer wait is restored whatever the outcome.
    setAnswerWait(_limits.answerSec);
    if (got == 1) _authUser = out.user;
    if (got >= 0) return true;
    *why = "cannot log in to " + _where + ": " + out.text;
    // Only these two codes close the connection. After any other refusal it stays open, so
    // authenticate() may be called again on it.
    if (out.code == YM_AUTH_TOO_MANY || out.code == YM_AUTH_UNAVAILABLE) {
        _broken = true;
        close();
    }
    return false;
}

bool YmClientConn::login(const YmClientLogin& who, std::string* why) {
    // A user the server confirmed replaces the name the caller gave.
    if (!_authUser.empty()) _user = _authUser;
    YmInitReqMsg req;
    req.setUsr(_user.c_str());
    req.setGroup(who.group.c_str());
    req.setGroupId(who.groupId.c_str());
    req.prepareForSend();
    YmClientAnswer ans;
    setAnswerWait(_limits.loginSec);
    bool answered = request(YmMsgType::InitReq, 0, ymClientPayload(req._buf), &ans, why);
    setAnswerWait(_limits.answerSec);
    if (answered && ans.type == YmMsgType::InitResult) {
        _login.init();
        // A login answered with an error code still succeeds here; the code is kept in _login for
        // loginError().
        _login.readIn(ans.payload.data(), int(ans.payload.size()));
        return true;
    }
    // Whatever else answered (or stayed silent, or sent what is no frame of
    // ours) is not a knowledge-base server; a server going down says so.
    if (answered || why->find("going down") == std::string::npos)
        *why = _where + " does not answer as a knowledge-base server";
    _broken = true;
    close();
    return false;
}

std::string YmClientConn::loginErrorText(int code) {
    switch (code) {
        case 0:
            return "no error";
        case YM_LOGIN_NO_TREE:
            return "no directory tree is set up for this user (the data directory has no "
                   "drusktree file, or it shows this user nothing)";
        case YM_LOGIN_NOT_AUTHENTICATED:
            return "the server wants a password (or a client certificate) before the login";
        case YM_LOGIN_INVALID:
            return "the server did not take the login (no user name)";
        default:
            return "login error " + std::to_string(code);
    }
}

std::vector<std::string> YmClientConn::trees() const {
    std::vector<std::string> out;
    // text() drops the trailing NUL the buffers carry.
    for (unsigned int t = 0; t < _login._treeBuff.length(); t++)
        out.push_back(text(_login._treeBuff[t]));
    return out;
}

// Nodes are deduplicated by database, keeping the first node's name. For example, trees with
// "Law|law" and then "Legal|law" give only {"Law", "law"}. The scan is linear per node and keeps
// tree order.
std::vector<std::pair<std::string, std::string>> YmClientConn::nodes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& tree : trees()) {
        for (const YmClientTreeNode& n : ymClientTreeNodes(tree)) {
            if (n.db.empty()) continue;
            bool seen = false;
            for (const auto& node : out) seen = seen || node.second == n.db;
            if (!seen) out.push_back({n.name, n.db});
        }
    }
    return out;
}

std::vector<std::string> YmClientConn::databases() const {
    std::vector<std::string> out;
    for (const auto& node : nodes()) out.push_back(node.second);
    return out;
}

// Each line feed ends a line, and a last line without one is still read. A trailing line feed adds
// no empty node, because the loop stops when at reaches the size.
std::vector<YmClientTreeNode> ymClientTreeNodes(const std::string& tree) {
    std::vector<YmClientTreeNode> out;
    size_t at = 0;
    while (at < tree.size()) {
        size_t lf = tree.find('\n', at);
        if (lf == std::string::npos) lf = tree.size();
        std::string line = tree.substr(at, lf - at);
        at = lf + 1;
        // level|name|x|y|database
        std::vector<std::string> f;
        size_t p = 0;
        // At most four bars split the line, so a fifth field keeps any further bars. That field
        // becomes the database only when it holds none: "1|Law|3|4|law|x" gets no database. A line
        // with fewer than five fields, such as "0|Root", gets a level and a name only.
        while (f.size() < 4) {
            size_t bar = line.find('|', p);
            if (bar == std::string::npos) break;
            f.push_back(line.substr(p, bar - p));
            p = bar + 1;
        }
        f.push_back(line.substr(p));
        // Empty lines, lines with no bar and lines with an empty level are skipped.
        if (f.size() < 2 || f[0].empty()) continue;
        YmClientTreeNode n;
        // A level that is not a number reads as 0.
        n.level = atoi(f[0].c_str());
        n.name = f[1];
        if (f.size() == 5 && f[4].find('|') == std::string::npos) n.db = f[4];
        out.push_back(n);
    }
    return out;
}

std::string ymClientDate(const std::string& d) {
    // find_first_not_of gives npos, which is larger than 8, when the whole text is digits. So
    // "12345678xy" becomes "1234-56-78" and drops the rest.
    if (d.size() >= 8 && d.find_first_not_of("0123456789") >= 8)
        return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
    return d;
}

std::string YmClientConn::lost(int err) const {
    // These errors mean the bytes that came did not form this protocol's frames.
    if (err == EPROTO || err == EMSGSIZE) return _where + " does not answer as a knowledge-base server";
    std::string s = "lost the connection to the server at " + _where;
    // A blocking receive that runs past SO_RCVTIMEO fails with EAGAIN or EWOULDBLOCK.
    if (err == EAGAIN || err == EWOULDBLOCK) return s + ": it did not answer in time";
    // Zero and _msg's own codes add no system text to the message.
    if (err > 0 && err != MPS_NEWCONN && err != MPS_EINTR && err != MPS_NOINIT)
        s += ": " + std::string(strerror(err));
    return s;
}

bool YmClientConn::sendOnly(int type, int flag, const std::string& payload, std::string* why) {
    if (!usable()) {
        *why = lost(0);
        return false;
    }
    // A failed send leaves the stream in an unknown state, so the connection is marked broken.
    if (_msg.Send(type, flag, const_cast<char*>(payload.data()), int(payload.size()), nullptr) <
        0) {
        _broken = true;
        *why = lost(_msg.Errno());
        return false;
    }
    return true;
}

bool YmClientConn::receive(YmClientAnswer* out, std::string* why) {
    if (!usable()) {
        *why = lost(0);
        return false;
    }
    char* data = nullptr;
    int n;
    // A signal (the user's interrupt) may cut the wait short; the frame is
    // read whole afterwards.
    do {
        // The loop only retries a wait cut short by a signal; any other failure breaks the
        // connection.
        n = _msg.Recv(&data);
    } while (n < 0 && _msg.Errno() == MPS_EINTR);
    if (n < 0) {
        _broken = true;
        *why = lost(_msg.Errno());
        return false;
    }
    out->type = _msg.GetType();
    out->flag = _msg.GetFlag();
    out->payload.assign(data, size_t(n));
    // The payload is copied before data is released with free().
    free(data);
    // The ServerDown frame is still stored in *out, but the call fails and the connection becomes
    // unusable.
    if (out->type == YmMsgType::ServerDown) {
        _broken = true;
        *why = "the server is going down";
        return false;
    }
    return true;
}

bool YmClientConn::receiveCancellable(int, YmClientAnswer* out, std::string* why) {
    // The cancel type is unused here; an override may use it to cancel the wait.
    return receive(out, why);
}

bool YmClientConn::request(int type, int flag, const std::string& payload, YmClientAnswer* out,
                           std::string* why) {
    // Short-circuits: nothing is read when the send failed, and *why comes from whichever step
    // failed.
    return sendOnly(type, flag, payload, why) && receive(out, why);
}

YmClientConn::Outcome YmClientConn::searchOnce(const YmClientQuery& q, bool count,
                                               YmSrchResultMsg* res, std::string* why) {
    YmSrchReqMsg req;
    req.setSrchDBs(q.dbList.c_str());
    req.setQuery(q.lines.c_str());
    req.setMaxHits(q.maxHits);
    req.setNear(q.nearDist);
    req.setCount(count);
    req.setThes(q.thesaurus);
    req.prepareForSend();
    YmClientAnswer ans;
    if (!sendOnly(YmMsgType::SrchReq, 0, ymClientPayload(req._buf), why) ||
        !receiveCancellable(YmMsgType::SrchCancel, &ans, why))
        return Lost;
    // Any other frame type means requests and answers are out of step, so the connection is
    // dropped.
    if (ans.type != YmMsgType::SrchResult) {
        _broken = true;
        *why = "the server answered the search with message type " + std::to_string(ans.type);
        return Lost;
    }
    // A count-only read would leave the texts out, the server's
    // explanation among them.
    res->readIn(ans.payload.data(), unsigned(ans.payload.size()), false);
    // Flag 1 marks a cancelled search, checked only after the full read so any texts are kept.
    if (ans.flag == 1) {
        *why = "the search was cancelled";
        return Cancelled;
    }
    if (res->_errCode != 0) {
        *why = ymClientSearchFailure(*res, q);
        return Refused;
    }
    // The count-only read is done second, over the same bytes, once the result is known to be
    // good.
    if (count) res->readIn(ans.payload.data(), unsigned(ans.payload.size()), true);
    return Ok;
}

bool YmClientConn::search(const std::string& query, const std::string& db, unsigned maxHits,
                          YmClientSearch* out, std::string* why) {
    // The result is reset first, so a failed search leaves no hits from an earlier one.
    out->query = query;
    out->db = db;
    out->hits.clear();
    out->total = 0;
    // The request's texts are lines and form-feed-separated fields.
    if (query.find_first_of("\n\r\f") != std::string::npos ||
        db.find_first_of("\n\r\f") != std::string::npos) {
        *why = "a query or database name cannot hold line or page breaks";
        return false;
    }
    YmClientQuery q;
    if (!db.empty()) {
        q.dbList = db + "\n";
    } else {
        // With no database given, every database of the login is listed one per line: "a" and "b"
        // give "a\nb\n".
        for (const std::string& d : databases()) q.dbList += d + "\n";
    }
    if (q.dbList.empty()) {
        *why = "the login names no database to search";
        return false;
    }
    // One query line pair: field number 0, then the text.
    q.lines = "0\n" + query + "\n";
    q.maxHits = maxHits;
    // How many match comes first, from a count-only search: the context
    // lines are cut from the hits of the server's last search, which must
    // be the listing itself.
    YmSrchResultMsg count, res;
    if (searchOnce(q, true, &count, why) != Ok || searchOnce(q, false, &res, why) != Ok)
        return false;
    for (unsigned i = 0; i < res._hits; i++) {
        YmStr rec(res._sortRes[i]);
        auto field = [&](int f) { return ymStd(res.getField(rec, f)); };
        YmClientHit h;
        h.record = res.get(int(i));
        h.title = ymStd(res._sortTitles[i]);
        std::string code = field(YmField::Code);
        // The database is the record code up to its first space.
        h.db = code.substr(0, code.find(' '));
        h.date = ymClientDate(field(YmField::Modified));
        if (h.date.empty()) h.date = ymClientDate(field(YmField::Created));
        h.file = field(YmField::File);
        h.type = atoi(field(YmField::Type).c_str());
        h.score = field(YmField::Score);
        h.record_no = unsigned(atoi(field(YmField::Record).c_str()));
        // With no title, the file's last path part is used. rfind's npos plus one wraps to 0, so a
        // name without slashes is taken whole.
        if (h.title.empty()) h.title = h.file.substr(h.file.rfind('/') + 1);
        out->hits.push_back(h);
    }
    out->total = out->hits.size();
    // total is at least the listed count. For example, a count of 250 with maxHits 100 gives 100
    // hits and a total of 250.
    if (count._hits > out->total) out->total = count._hits;
    return true;
}

bool YmClientConn::contextLines(const std::vector<unsigned>& records, unsigned width,
                                YmCtxResultMsg* out, bool* offered, std::string* why) {
    *offered = false;
    // The cancel mark belongs to this request only, so it is cleared before any send.
    _contextCancelled = false;
    YmCtxReqMsg req;
    req.setWidth(width);
    for (unsigned r : records) req.addRecord(r);
    req.prepareForSend();
    YmClientAnswer ans;
    if (!sendOnly(YmMsgType::CtxReq, 0, ymClientPayload(req._buf), why) ||
        !receiveCancellable(YmMsgType::DisplayCancel, &ans, why))
        return false;
    if (ans.type != YmMsgType::CtxResult) return true;  // an older server: none
    *offered = true;
    _contextCancelled = ans.flag == 1;
    out->readIn(ans.payload.data(), unsigned(ans.payload.size()));
    return true;
}

// to is clamped to the hit count. A from at or past to asks for nothing and succeeds.
bool YmClientConn::context(YmClientSearch* out, unsigned from, unsigned to, unsigned width,
                           std::string* why) {
    if (to > out->hits.size()) to = unsigned(out->hits.size());
    std::vector<unsigned> records;
    for (unsigned i = from; i < to; i++) {
        // contextAsked is set before the answer comes, so a hit is asked once even when no line
        // returns.
        if (out->hits[i].contextAsked) continue;
        records.push_back(out->hits[i].record_no);
        out->hits[i].contextAsked = true;
    }
    if (records.empty()) return true;
    YmCtxResultMsg res;
    bool offered = false;
    if (!contextLines(records, width, &res, &offered, why)) return false;
    for (const YmCtxLine& line : res._lines)
        for (unsigned i = from; i < to; i++)
            if (out->hits[i].record_no == line.record && out->hits[i].context.empty())
                out->hits[i].context = line.text;
    // After a cancel, hits that got no line are unmarked so the next call asks for them again.
    if (_contextCancelled)
        for (unsigned i = from; i < to; i++)
            if (out->hits[i].context.empty()) out->hits[i].contextAsked = false;
    return true;
}

YmClientConn::Outcome YmClientConn::actRaw(YmDocActionMsg& msg, int action,
                                           const std::string& arg, int* frame, int* flag,
                                           YmDocResultMsg* res, std::string* why) {
    msg.setAction(action);
    msg.setActionStr(arg.c_str());
    // The zero-filled buffer and the size one short keep the host name NUL-terminated even when it
    // is cut.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    msg.setClient(host);
    msg.prepareForSend();
    // Only view and fax are answered when they succeed. Other actions get a help request behind
    // them, and its answer coming first shows the action succeeded silently.
    bool answered = action == YM_DOC_VIEW || action == YM_DOC_FAX;
    YmClientAnswer ans;
    if (!sendOnly(YmMsgType::DocAction, action, ymClientPayload(msg._buf), why) ||
        (!answered && !sendOnly(YmMsgType::HelpReq, 0, "", why)) ||
        !(action == YM_DOC_VIEW ? receiveCancellable(YmMsgType::DisplayCancel, &ans, why)
                                : receive(&ans, why)))
        return Lost;
    *frame = ans.type;
    *flag = ans.flag;
    // The help text came first, so the action succeeded and produced no document.
    if (ans.type == YmMsgType::HelpText) {
        *frame = 0;
        return Ok;
    }
    if (ans.type != YmMsgType::DocResult && ans.type != YmMsgType::DocError) {
        _broken = true;
        *why = "the server answered with message type " + std::to_string(ans.type);
        return Lost;
    }
    bool whole = res->readIn(ans.payload.data(), unsigned(ans.payload.size()));
    // The help answer still on its way is read and dropped.
    YmClientAnswer rest;
    // A document answer to an unanswered action still has the help answer behind it. It is read
    // even when the answer was cut, so the next request's answer is not mistaken for it.
    if (!answered && !receive(&rest, why)) return Lost;
    // A length field larger than the bytes that came: the text would be
    // shown cut, as if it were the whole document.
    if (!whole) {
        *why = "the server's answer was cut short";
        return Refused;
    }
    return Ok;
}

YmClientDoc YmClientConn::act(const std::string& record, int action, const std::string& arg) {
    YmClientDoc doc;
    YmDocActionMsg msg;
    msg.setHdr(record.c_str());
    YmDocResultMsg res;
    int flag = 0;
    Outcome o = actRaw(msg, action, arg, &doc.frame, &flag, &res, &doc.why);
    doc.lost = o == Lost;
    if (o != Ok) return doc;
    // Frame 0 is a print, copy or mail that succeeded, so there is no document to fill in.
    if (doc.frame == 0) {
        doc.ok = true;
        return doc;
    }
    // The answer's flag carries the document type.
    doc.type = flag;
    doc.errCode = res._errCode;
    doc.attrib = ymStd(res._attrib);
    if (doc.frame == YmMsgType::DocError) {
        // A fax handed to the fax service comes back as an error answer with
        // code 2 and the service's message.
        doc.ok = action == YM_DOC_FAX && res._errCode == 2;
        // The server says why in the answer's attribute where it can tell.
        if (!doc.ok)
            doc.why = !doc.attrib.empty()
                          ? "the server could not do it: " + doc.attrib
                          : "the server could not do it (the document is missing, of a type it "
                            "cannot handle, or the command failed)";
        return doc;
    }
    doc.ok = true;
    doc.data = ymStd(res._docBuffer);
    // The reader adds a NUL after the bytes of every document but images.
    if (flag != 11 && flag != 17 && !doc.data.empty() && doc.data.back() == '\0')
        doc.data.pop_back();
    // The mark line is taken only when the answer carried a header.
    if (res._bHdr) doc.markLine = ymStd(res._hdr->_markLine);
    return doc;
}

void YmClientConn::close() {
    if (_socket >= 0) {
        // The goodbye is skipped on a broken connection, whose stream can no longer be trusted to
        // carry it.
        if (!_broken) _msg.Send(YmMsgType::Quit, 0, nullptr, 0, nullptr);
        ::close(_socket);
        _socket = -1;
        // _msg's socket and connected mark are reset too, so it does not use the closed
        // descriptor.
        _msg._socket = -1;
        _msg._connected = 0;
    }
    // The broken mark is cleared so the next open starts afresh; usable() stays false until then
    // because the socket is -1.
    _broken = false;
}
