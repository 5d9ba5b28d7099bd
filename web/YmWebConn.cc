// The gateway's server connection; see YmWebConn.h.
#include "YmWebConn.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "YmCliSession.h"
#include "YmCtxMsg.h"
#include "YmDocMsg.h"
#include "YmMsgTypes.h"
#include "YmParser.h"
#include "YmSrchMsg.h"
#include "YmText.h"

namespace {

// How long a connect may take, and how long the server may take over one
// answer: a formatter may run for its whole time limit (120 s by default)
// before the server answers.
constexpr int kConnectMs = 5000;
constexpr int kAnswerSec = 180;
// Becomes SO_SNDTIMEO, so a send blocked on a full socket fails after 60 s.
constexpr int kSendSec = 60;

// Copies exactly slength bytes, so NUL bytes inside the message survive.
std::string payloadOf(const YmStr& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data), buf.slength);
}

// A connected IPv4 stream socket (the server listens on IPv4), or -1 with
// *why.
int connectTo(const std::string& host, int port, std::string* why) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) {
        *why = "cannot resolve the server's name " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int err = 0;
    int fd = -1;
    for (struct addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        // Non-blocking so that connect can be bounded by poll; close-on-exec so that programs the
        // gateway starts do not inherit the socket.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // Each resolved address is tried in turn until one connects; a successful connect leaves
        // fd at 0 or above, which ends the loop.
        if (connect(fd, a->ai_addr, a->ai_addrlen) < 0) {
            err = errno;
            // The connect goes on in the background. Writability within kConnectMs means it
            // finished, and SO_ERROR then holds its outcome.
            if (err == EINPROGRESS) {
                struct pollfd p = {fd, POLLOUT, 0};
                int r;
                while ((r = poll(&p, 1, kConnectMs)) < 0 && errno == EINTR) {
                }
                socklen_t len = sizeof err;
                // A timeout becomes ETIMEDOUT, a ready socket reports SO_ERROR, and a failed poll
                // reports its own errno.
                err = r == 0 ? ETIMEDOUT : 0;
                if (r > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (r < 0) err = errno;
            }
            // Any other errno, such as ECONNREFUSED, fails this address at once.
            if (err != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    freeaddrinfo(res);
    // err holds the last address's failure, which is the one reported.
    if (fd < 0) {
        *why = "cannot reach the server at " + host + ":" + std::to_string(port) + ": " +
               strerror(err);
        return -1;
    }
    // Blocking from here on, with bounds: a server that stops answering
    // ends this connection, not the gateway's thread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With these timeouts, a read that sees no byte for 180 s fails instead of blocking forever.
    struct timeval rcv = {kAnswerSec, 0}, snd = {kSendSec, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
    int one = 1;
    // Sends each small request at once rather than holding it back to join later bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string dateText(const std::string& d) {
    // find_first_not_of returns npos or a position of at least 8 only when the first 8 characters
    // are digits. For example, "12345678" becomes "1234-56-78"; anything after the eighth
    // character is dropped. Any other string comes back as it is.
    if (d.size() >= 8 && d.find_first_not_of("0123456789") >= 8)
        return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
    return d;
}

}  // namespace

YmWebConn::~YmWebConn() { close(); }

bool YmWebConn::open(const std::string& host, int port, const std::string& user,
                     const std::string& group, const std::string& groupId, std::string* why) {
    // Any earlier connection is ended first, so one object can be opened again.
    close();
    _where = host + ":" + std::to_string(port);
    int fd = connectTo(host, port, why);
    if (fd < 0) return false;
    _msg.Attach(fd);
    _broken = false;
    _user = user;
    YmInitReqMsg req;
    req.setUsr(user.c_str());
    req.setGroup(group.c_str());
    req.setGroupId(groupId.c_str());
    req.prepareForSend();
    YmCliAnswer ans;
    // A failed exchange has already set _broken, so close will not send Quit on a stream that is
    // out of step.
    if (!request(YmMsgType::InitReq, 0, payloadOf(req._buf), &ans, why)) return false;
    if (ans.type != YmMsgType::InitResult) {
        *why = "the server answered the login with message type " + std::to_string(ans.type);
        close();
        return false;
    }
    // The login answer is kept; nodes() later derives the databases from it.
    _login.readIn(ans.payload.data(), int(ans.payload.size()));
    if (_login._errCode != 0) {
        *why = "the server refused the login: " + YmCliSession::loginErrorText(_login._errCode) +
               " (code " + std::to_string(_login._errCode) + ")";
        close();
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> YmWebConn::nodes() const {
    return ymCliTreeDatabases(_login);
}

std::string YmWebConn::lost() const { return "lost the connection to the server at " + _where; }

// Any send failure marks the connection broken, so close then skips the Quit message.
bool YmWebConn::sendOnly(int type, int flag, const std::string& payload, std::string* why) {
    if (!usable() || _msg.Send(type, flag, const_cast<char*>(payload.data()), int(payload.size()),
                               nullptr) < 0) {
        _broken = true;
        *why = lost();
        return false;
    }
    return true;
}

bool YmWebConn::receive(YmCliAnswer* out, std::string* why) {
    char* data = nullptr;
    int n = usable() ? _msg.Recv(&data) : -1;
    if (n < 0) {
        _broken = true;
        *why = lost();
        return false;
    }
    out->type = _msg.GetType();
    out->flag = _msg.GetFlag();
    // The payload is copied before the received buffer is freed.
    out->payload.assign(data, size_t(n));
    free(data);
    // Even a received ServerDown counts as a failure and breaks the connection.
    if (out->type == YmMsgType::ServerDown) {
        _broken = true;
        *why = "the server is going down";
        return false;
    }
    return true;
}

bool YmWebConn::request(int type, int flag, const std::string& payload, YmCliAnswer* out,
                        std::string* why) {
    // When the send fails, nothing is read.
    return sendOnly(type, flag, payload, why) && receive(out, why);
}

bool YmWebConn::search(const std::string& query, const std::string& db, unsigned maxHits,
                       YmWebSearch* out, std::string* why) {
    // The result is reset before any check, so every failure leaves no hits and a total of 0.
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
    // Database names go one per line. An empty db means every database the login names.
    std::string dbList;
    if (!db.empty()) {
        dbList = db + "\n";
    } else {
        for (const auto& node : nodes()) dbList += node.second + "\n";
    }
    if (dbList.empty()) {
        *why = "the login names no database to search";
        return false;
    }
    YmSrchReqMsg req;
    req.setSrchDBs(dbList.c_str());
    // The query is framed as "0\n<query>\n", the same text the parser is given when the search
    // fails.
    req.setQuery(("0\n" + query + "\n").c_str());
    req.setMaxHits(maxHits);
    req.setNear(10);
    // How many match comes first, from a count-only search: the context
    // lines are cut from the hits of the server's last search, which must
    // be the listing itself.
    YmCliAnswer ans;
    // counted stays 0 when the count answer is not a result or carries an error; total is then
    // just the number of hits listed.
    unsigned long counted = 0;
    req.setCount(1);
    req.prepareForSend();
    if (!request(YmMsgType::SrchReq, 0, payloadOf(req._buf), &ans, why)) return false;
    if (ans.type == YmMsgType::SrchResult) {
        YmSrchResultMsg count;
        count.readIn(ans.payload.data(), unsigned(ans.payload.size()), 1);
        if (count._errCode == 0) counted = count._hits;
    }
    req.setCount(0);
    req.prepareForSend();
    // The same request is sent again with counting off. Because it comes second, it is the
    // server's last search, which context() draws on.
    if (!request(YmMsgType::SrchReq, 0, payloadOf(req._buf), &ans, why)) return false;
    if (ans.type != YmMsgType::SrchResult) {
        *why = "the server answered the search with message type " + std::to_string(ans.type);
        return false;
    }
    YmSrchResultMsg res;
    res.readIn(ans.payload.data(), unsigned(ans.payload.size()), 0);
    // The cancel flag is checked after readIn and before the error code.
    if (ans.flag == 1) {
        *why = "the search was cancelled";
        return false;
    }
    if (res._errCode != 0) {
        // The server does not say what was wrong with a query: the same
        // parser tells it here.
        YmParser p;
        p.init();
        if (!p.parse(("0\n" + query + "\n").c_str()))
            *why = std::string("the query is not understood: ") + p.getErrMsg();
        else
            *why = "the search failed" + ymStd(res._srBkTag);
        return false;
    }
    for (unsigned i = 0; i < res._hits; i++) {
        YmWebHit h;
        h.record = res.get(int(i));
        h.title = res.getField(int(i), 110);
        std::string code = res.getField(int(i), 111);
        // The database is the text before the first space of that field, or the whole field if
        // there is no space.
        h.db = code.substr(0, code.find(' '));
        h.date = dateText(res.getField(int(i), 31));
        if (h.date.empty()) h.date = dateText(res.getField(int(i), 27));
        h.file = res.getField(int(i), 100);
        h.type = atoi(res.getField(int(i), 99));
        h.score = res.getField(int(i), 255);
        h.record_no = unsigned(atoi(res.getField(int(i), 299)));
        // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so the whole file name
        // is used.
        if (h.title.empty()) h.title = h.file.substr(h.file.rfind('/') + 1);
        out->hits.push_back(h);
    }
    out->total = out->hits.size();
    // The listing holds at most maxHits entries, so the count-only search can report more matches
    // than are listed.
    if (counted > out->total) out->total = counted;
    return true;
}

bool YmWebConn::context(YmWebSearch* out, unsigned from, unsigned to, std::string* why) {
    // Only to is clamped. When from is not below to, the loop asks for nothing.
    if (to > out->hits.size()) to = unsigned(out->hits.size());
    YmCtxReqMsg req;
    req.setWidth(100);
    bool any = false;
    for (unsigned i = from; i < to; i++) {
        // The flag is set whether or not a line comes back, so each hit is asked for at most once.
        if (out->hits[i].contextAsked) continue;
        req.addRecord(out->hits[i].record_no);
        out->hits[i].contextAsked = true;
        any = true;
    }
    // With nothing new to ask for, no round trip is made.
    if (!any) return true;
    req.prepareForSend();
    YmCliAnswer ans;
    if (!request(YmMsgType::CtxReq, 0, payloadOf(req._buf), &ans, why)) return false;
    if (ans.type != YmMsgType::CtxResult) return true;  // an older server: none
    YmCtxResultMsg res;
    res.readIn(ans.payload.data(), unsigned(ans.payload.size()));
    // Lines are matched by record number, and the first line for a hit wins. Hits sharing a record
    // number each get the line.
    for (const YmCtxLine& line : res._lines)
        for (unsigned i = from; i < to; i++)
            if (out->hits[i].record_no == line.record && out->hits[i].context.empty())
                out->hits[i].context = line.text;
    return true;
}

YmWebDoc YmWebConn::act(const YmWebHit& hit, int action, const std::string& arg) {
    YmWebDoc doc;
    YmDocActionMsg msg;
    msg.setHdr(hit.record.c_str());
    msg.setAction(action);
    msg.setActionStr(arg.c_str());
    char host[256] = "";
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even if it
    // is truncated.
    gethostname(host, sizeof host - 1);
    msg.setClient(host);
    msg.prepareForSend();
    if (!sendOnly(YmMsgType::DocAction, action, payloadOf(msg._buf), &doc.why)) return doc;
    // Print, copy and mail are not answered when they succeed: a help
    // request behind them is answered first then.
    bool answered = action == YM_DOC_VIEW || action == YM_DOC_FAX;
    if (!answered && !sendOnly(YmMsgType::HelpReq, 0, "", &doc.why)) return doc;
    YmCliAnswer ans;
    if (!receive(&ans, &doc.why)) return doc;
    // HelpText arriving first means the action sent no answer of its own, which counts as success.
    if (ans.type == YmMsgType::HelpText) {
        doc.ok = true;
        return doc;
    }
    // After an unexpected message the stream's position is unknown, so the connection is marked
    // broken.
    if (ans.type != YmMsgType::DocResult && ans.type != YmMsgType::DocError) {
        _broken = true;
        doc.why = "the server answered with message type " + std::to_string(ans.type);
        return doc;
    }
    YmDocResultMsg res;
    bool whole = res.readIn(ans.payload.data(), unsigned(ans.payload.size()));
    // The trailing help answer is read even when the document answer was cut short, so the next
    // request lines up with its own answer.
    if (!answered) {
        // The help answer still on its way is read and dropped.
        YmCliAnswer rest;
        if (!receive(&rest, &doc.why)) return doc;
    }
    if (!whole) {
        doc.why = "the server's answer was cut short";
        return doc;
    }
    // The answer's flag carries the document's type.
    doc.type = ans.flag;
    doc.attrib = ymStd(res._attrib);
    if (ans.type == YmMsgType::DocError) {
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
    if (ans.flag != 11 && ans.flag != 17 && !doc.data.empty() && doc.data.back() == '\0')
        doc.data.pop_back();
    // The mark line is read only when the answer carried a header.
    if (res._bHdr) doc.markLine = ymStd(res._hdr->_markLine);
    return doc;
}

void YmWebConn::close() {
    // A socket of 0 or above means a connection is attached; without one, close does nothing to
    // the socket.
    if (_msg.GetSock() >= 0) {
        if (!_broken) _msg.Send(YmMsgType::Quit, 0, nullptr, 0, nullptr);
        ::close(_msg.GetSock());
        // Resetting these fields makes a second close do nothing to the socket.
        _msg._socket = -1;
        _msg._connected = 0;
    }
    _broken = false;
}
