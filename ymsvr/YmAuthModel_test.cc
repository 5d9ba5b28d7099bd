// Who logs in, end to end through the real server on loopback: the listen
// address, passwords through PAM (pam_wrapper with pam_matrix stands in for
// the system's PAM, without root), TLS on the port seen through a recording
// relay, and client certificates made at test time with openssl.
#include "YmAuthModel.h"

#include <arpa/inet.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "YmCtxMsg.h"
#include "YmInitMsg.h"
#include "YmMsgTypes.h"
#include "YmSrchMsg.h"
#include "YmTestAuth.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"
#include "YmTls.h"
#include "mps.h"

namespace {

// ---- helpers ----

long long nowMs() {
    // A monotonic clock, so changes to the wall clock cannot distort the measured pauses.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Tries an IPv4 literal, then an IPv6 one. The port stays 0 for the caller to set, and *len is the
// size of the matching family's struct.
bool makeAddr(const char* literal, struct sockaddr_storage* sa, socklen_t* len) {
    memset(sa, 0, sizeof *sa);
    auto* in = reinterpret_cast<struct sockaddr_in*>(sa);
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(sa);
    if (inet_pton(AF_INET, literal, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        *len = sizeof *in;
        return true;
    }
    if (inet_pton(AF_INET6, literal, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        *len = sizeof *in6;
        return true;
    }
    return false;
}

// An IPv4 address of this machine that is not loopback, or "".
std::string otherAddress() {
    // Takes the first IPv4 interface address that is not loopback. Reaching the server through it
    // makes a connection look as if it came from another machine.
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (struct ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (ymIsLoopbackAddress(i->ifa_addr, sizeof(struct sockaddr_in))) continue;
        char buf[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf))
            found = buf;
    }
    freeifaddrs(list);
    return found;
}

// A plain TCP connection to address:port, or -1.
int dial(const std::string& address, int port) {
    struct sockaddr_storage sa;
    socklen_t len;
    if (!makeAddr(address.c_str(), &sa, &len)) return -1;
    // The port goes into the family's own field, in network byte order.
    if (sa.ss_family == AF_INET)
        reinterpret_cast<struct sockaddr_in*>(&sa)->sin_port = htons(uint16_t(port));
    else
        reinterpret_cast<struct sockaddr_in6*>(&sa)->sin6_port = htons(uint16_t(port));
    int fd = socket(sa.ss_family, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), len) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client endpoint on an already connected socket; frames are read with a
// 10 s bound, through TLS once it is started.
struct Endpoint {
    MPS mps;
    // The client MPS runs on a socket that is already connected, so tests can choose the address
    // and the relay in between.
    explicit Endpoint(int fd, int port) {
        mps.Init(port, const_cast<char*>("localhost"));
        mps._msg.Attach(fd);
        mps._msg.SetLimits(0, 10, 0);
        struct timeval tv = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // Sends a frame and reads the next one; false when none came.
    bool ask(int type, const std::string& payload, YmFrame* f) {
        // Send takes a mutable buffer, so the payload is copied; an empty one is sent as null. The
        // reply Send allocates is freed here after it is copied into f.
        char* res = nullptr;
        std::string copy = payload;
        int n = mps._msg.Send(type, 0, copy.empty() ? nullptr : &copy[0], int(copy.size()), &res);
        if (n < 0) return false;
        f->type = mps._msg.GetType();
        f->flag = mps._msg.GetFlag();
        f->payload.assign(res ? res : "", size_t(n));
        free(res);
        return true;
    }
    // The login's error code, or -1 when no 205 came.
    int login(const char* user) {
        YmFrame f;
        // -1 when no frame came back or the frame was not an InitResult; otherwise the login's
        // error code.
        if (!ask(YmMsgType::InitReq, ymLoginRequest(user), &f) || f.type != YmMsgType::InitResult) return -1;
        YmInitResultMsg r;
        r.readIn(f.payload.data(), int(f.payload.size()));
        return r._errCode;
    }
};

// A search of database kb for word in field 0, at most 10 hits. The payload is all slength bytes
// of the prepared buffer.
std::string srchPayload(const char* word) {
    YmSrchReqMsg req;
    req.setSrchDBs("kb\n");
    req.setQuery((std::string("0\n") + word + "\n").c_str());
    req.setMaxHits(10);
    req.prepareForSend();
    return std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength);
}

// The hits of a search answer (0 when none or not an answer).
int hits(const YmFrame& f) {
    // Anything but a search answer gives -1.
    if (f.type != YmMsgType::SrchResult) return -1;
    YmSrchResultMsg r;
    r.readIn(f.payload.data(), int(f.payload.size()));
    return r._hits;
}

// A context request for record 0 at width 60, used to see whether document text comes back.
std::string ctxPayload() {
    YmCtxReqMsg req;
    req.setWidth(60);
    req.addRecord(0);
    req.prepareForSend();
    return std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength);
}

// Relays one connection from a loopback port to the server and keeps every
// byte it passed, both ways.
class RecordingRelay {
  public:
    // The relay thread starts in the constructor. The destructor sets _stop and joins before the
    // members go, so the thread never outlives _bytes.
    explicit RecordingRelay(int target) : _target(target) {
        _listen = ymListenLoopback(&_port);
        _thread = std::thread([this] { run(); });
    }
    ~RecordingRelay() {
        _stop = true;
        _thread.join();
        if (_listen >= 0) close(_listen);
    }
    int port() const { return _port; }
    std::string bytes() {
        std::lock_guard<std::mutex> g(_m);
        return _bytes;
    }

  private:
    void run() {
        struct pollfd p = {_listen, POLLIN, 0};
        // Serves exactly one client, and gives up if none connects within 10 s.
        if (poll(&p, 1, 10000) != 1) return;
        int a = accept(_listen, nullptr, nullptr);
        int b = dial("127.0.0.1", _target);
        if (a < 0 || b < 0) {
            if (a >= 0) close(a);
            if (b >= 0) close(b);
            return;
        }
        // idle counts 100 ms polls with no traffic. After 300 of them, about 30 s, the relay ends
        // on its own.
        for (int idle = 0; !_stop && idle < 300;) {
            struct pollfd q[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            int r = poll(q, 2, 100);
            if (r == 0) {
                idle++;
                continue;
            }
            idle = 0;
            bool done = false;
            for (int i = 0; i < 2 && !done; i++) {
                // Hang-up and error also lead to a read, so a closed side shows up as a read of 0
                // and ends the relay.
                if (!(q[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = read(q[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                    break;
                }
                {
                    std::lock_guard<std::mutex> g(_m);
                    _bytes.append(buf, size_t(n));
                }
                // Each chunk goes whole to the other side. A short write ends the relay.
                if (write(i == 0 ? b : a, buf, size_t(n)) != n) done = true;
            }
            if (done) break;
        }
        close(a);
        close(b);
    }
    int _target, _listen = -1, _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _m;
    std::string _bytes;
};

// ---- the decision and the listen address ----

TEST(YmAuthDecision, PasswordsOverPlainConnectionsOnlyFromThisMachine) {
    struct Case {
        const char* peer;
        bool tls, plainOk, allowed;
    } cases[] = {
        {"127.0.0.1", false, false, true},    {"127.3.2.1", false, false, true},
        {"::1", false, false, true},          {"::ffff:127.0.0.1", false, false, true},
        {"192.0.2.7", false, false, false},   {"::ffff:192.0.2.7", false, false, false},
        {"2001:db8::7", false, false, false}, {"0.0.0.0", false, false, false},
        {"192.0.2.7", true, false, true},     {"192.0.2.7", false, true, true},
        {"2001:db8::7", true, false, true},
    };
    for (const Case& c : cases) {
        struct sockaddr_storage sa;
        socklen_t len;
        ASSERT_TRUE(makeAddr(c.peer, &sa, &len)) << c.peer;
        EXPECT_EQ(ymAuthPasswordAllowed(reinterpret_cast<struct sockaddr*>(&sa), len, c.tls, c.plainOk), c.allowed)
            << c.peer << " tls=" << c.tls << " plainOk=" << c.plainOk;
    }
    // An unknown peer counts as another machine.
    EXPECT_FALSE(ymAuthPasswordAllowed(nullptr, 0, false, false));
}

class AuthServer : public ::testing::Test {
  protected:
    // A one-database tree, kb, with a single document holding "otter" and "kelpforest", indexed
    // before each test. Searches then show whether a connection was let in.
    void SetUp() override {
        root.mkdir("usr/tmp");
        data.write("drusktree", "0|Library|x|y|kb\n");
        data.write("kb/a.txt", "Otters\n\nThe sea otter floats near the kelpforest.\n");
        ASSERT_TRUE(ymIndexDatabase(data.path(), "kb", data.file("kb")));
    }
    std::vector<std::string> baseEnv() { return {"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path()}; }
    static std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    YmTempDir root, data, pam, certs;
    YmServer srv;
};

TEST_F(AuthServer, ListensOnTheGivenAddressOnly) {
    ASSERT_TRUE(srv.start(baseEnv(), {"-l", "127.0.0.1"})) << srv.log();
    int fd = dial("127.0.0.1", srv.port());
    ASSERT_GE(fd, 0);
    // The bound address, as the system reports it.
    struct sockaddr_in local;
    socklen_t len = sizeof local;
    ASSERT_EQ(getpeername(fd, reinterpret_cast<struct sockaddr*>(&local), &len), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    close(fd);
    std::string other = otherAddress();
    if (!other.empty()) {
        EXPECT_LT(dial(other, srv.port()), 0) << "listening on " << other;
    }
    EXPECT_LT(dial("::1", srv.port()), 0);
    srv.stop();

    // An IPv6 literal: that address, and no IPv4 one.
    ASSERT_TRUE(srv.start(baseEnv(), {"-l", "::1"})) << srv.log();
    fd = dial("::1", srv.port());
    ASSERT_GE(fd, 0);
    Endpoint e(fd, srv.port());
    EXPECT_EQ(e.login("jo"), 0);
    EXPECT_LT(dial("127.0.0.1", srv.port()), 0);
    srv.stop();

    // A listen address that does not resolve makes the server exit with status 1.
    EXPECT_EQ(srv.runToExit(baseEnv(), {"-l", "no-such-host.invalid"}), 1);
}

// ---- passwords ----

TEST_F(AuthServer, PasswordBeforeLoginThroughPam) {
    std::vector<std::string> env = pamEnv(pam);
    if (env.empty()) GTEST_SKIP() << "pam_wrapper (libpam-wrapper) is not installed";
    ASSERT_TRUE(srv.start(plus(baseEnv(), env))) << srv.log();

    // Nothing before the authentication: no hits, and a login is refused.
    Endpoint e(dial("127.0.0.1", srv.port()), srv.port());
    YmFrame f;
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("otter"), &f));
    // Before authentication a search is answered, but with no hits.
    EXPECT_EQ(hits(f), 0);
    EXPECT_EQ(e.login("anna"), int(YM_LOGIN_NOT_AUTHENTICATED));
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("otter"), &f));
    EXPECT_EQ(hits(f), 0);

    // A wrong password: refused after a pause, and logged without it.
    YmAuthOutcome out;
    long long t0 = nowMs();
    EXPECT_EQ(ymAuthenticate(e.mps, "anna", "wrong horse", false, &out), -1);
    // The bound is 900 ms, below the default 1000 ms delay, to leave room for timer slack.
    EXPECT_GE(nowMs() - t0, 900);
    EXPECT_EQ(out.code, YM_AUTH_FAILED);
    // With the default maxFailures of 3, one failure leaves two tries.
    EXPECT_NE(out.text.find("2 tries left"), std::string::npos) << out.text;
    EXPECT_EQ(e.login("anna"), int(YM_LOGIN_NOT_AUTHENTICATED));

    // The right one; then only that user may log in.
    EXPECT_EQ(ymAuthenticate(e.mps, "anna", "s3cret pass", false, &out), 1) << out.text;
    EXPECT_EQ(out.user, "anna");
    EXPECT_EQ(e.login("someuser"), int(YM_LOGIN_NOT_AUTHENTICATED));
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("otter"), &f));
    EXPECT_EQ(hits(f), 0);
    EXPECT_EQ(e.login("anna"), 0);
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("otter"), &f));
    EXPECT_EQ(hits(f), 1);
    // An authenticated connection asked for another user answers YM_AUTH_OTHER_USER.
    EXPECT_EQ(ymAuthenticate(e.mps, "someuser", "other", false, &out), -1);
    EXPECT_EQ(out.code, YM_AUTH_OTHER_USER);

    std::string log = srv.log();
    EXPECT_NE(log.find("authentication of anna failed"), std::string::npos) << log;
    // The log names the user but holds neither password.
    EXPECT_EQ(log.find("wrong horse"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;

    // Three failures close the connection; a missing password is one.
    Endpoint bad(dial("127.0.0.1", srv.port()), srv.port());
    // An empty password counts as a failure, so three attempts reach the limit.
    EXPECT_EQ(ymAuthenticate(bad.mps, "anna", "", false, &out), -1);
    EXPECT_EQ(out.code, YM_AUTH_FAILED);
    EXPECT_EQ(ymAuthenticate(bad.mps, "nobody", "x", false, &out), -1);
    EXPECT_EQ(ymAuthenticate(bad.mps, "anna", "guess", false, &out), -1);
    EXPECT_EQ(out.code, YM_AUTH_TOO_MANY) << out.text;
    char byte;
    // A recv of 0 bytes means the server closed the connection after YM_AUTH_TOO_MANY.
    EXPECT_EQ(recv(bad.mps.GetSock(), &byte, 1, 0), 0);

    // A connection that never authenticates still gets nothing.
    Endpoint none(dial("127.0.0.1", srv.port()), srv.port());
    // A context request before authentication still gets a CtxResult, but with no lines.
    ASSERT_TRUE(none.ask(YmMsgType::CtxReq, ctxPayload(), &f));
    EXPECT_EQ(f.type, YmMsgType::CtxResult);
    YmCtxResultMsg ctx;
    ctx.readIn(f.payload.data(), unsigned(f.payload.size()));
    EXPECT_TRUE(ctx._lines.empty());
}

TEST_F(AuthServer, TrustedNetworkNeedsNoAuthentication) {
    ASSERT_TRUE(srv.start(baseEnv())) << srv.log();
    Endpoint e(dial("127.0.0.1", srv.port()), srv.port());
    YmAuthOutcome out;
    // Without settings ymAuthenticate returns 0 and the code is YM_AUTH_NOT_REQUIRED; any login is
    // then taken.
    EXPECT_EQ(ymAuthenticate(e.mps, "anna", "whatever", false, &out), 0);
    EXPECT_EQ(out.code, YM_AUTH_NOT_REQUIRED);
    EXPECT_EQ(e.login("anyone"), 0);
}

TEST_F(AuthServer, PlainPasswordsFromAnotherMachineAreRefused) {
    std::string other = otherAddress();
    if (other.empty()) GTEST_SKIP() << "no address but loopback here; the decision table covers it";
    std::vector<std::string> env = pamEnv(pam);
    if (env.empty()) GTEST_SKIP() << "pam_wrapper (libpam-wrapper) is not installed";
    ASSERT_TRUE(srv.start(plus(baseEnv(), env))) << srv.log();
    // Connecting to the server's port on a non-loopback address of this machine makes the server
    // see a peer that is not loopback.
    Endpoint e(dial(other, srv.port()), srv.port());
    YmAuthOutcome out;
    // The client keeps the password to itself...
    EXPECT_EQ(ymAuthenticate(e.mps, "anna", "s3cret pass", false, &out), -1);
    EXPECT_EQ(out.code, YM_AUTH_NEED_TLS);
    // ...and the server refuses it when it comes anyway.
    EXPECT_EQ(ymAuthenticate(e.mps, "anna", "s3cret pass", true, &out), -1);
    EXPECT_EQ(out.code, YM_AUTH_NEED_TLS);
    EXPECT_NE(out.text.find("YM_AUTH_PLAIN_OK"), std::string::npos) << out.text;
    srv.stop();

    // The same plain password is taken once YM_AUTH_PLAIN_OK=1 is set.
    ASSERT_TRUE(srv.start(plus(plus(baseEnv(), env), {"YM_AUTH_PLAIN_OK=1"}))) << srv.log();
    Endpoint ok(dial(other, srv.port()), srv.port());
    EXPECT_EQ(ymAuthenticate(ok.mps, "anna", "s3cret pass", true, &out), 1) << out.text;
}

// ---- TLS ----

TEST_F(AuthServer, TlsHidesQueryDocumentAndPassword) {
    std::vector<std::string> env = pamEnv(pam);
    if (env.empty()) GTEST_SKIP() << "pam_wrapper (libpam-wrapper) is not installed";
    ASSERT_TRUE(makeCertificates(certs));
    ASSERT_TRUE(srv.start(plus(plus(baseEnv(), env),
                               {"YM_TLS_CERT=" + certs.file("srv.pem"), "YM_TLS_KEY=" + certs.file("srv.key")})))
        << srv.log();
    std::string err;
    auto ctx = YmTlsContext::client(certs.file("ca.pem").c_str(), nullptr, nullptr, &err);
    ASSERT_TRUE(ctx) << err;

    // The client talks to the server through the relay, so every byte both ways is recorded.
    RecordingRelay relay(srv.port());
    Endpoint e(dial("127.0.0.1", relay.port()), relay.port());
    // The handshake must succeed and check the server certificate for the name "localhost".
    ASSERT_EQ(e.mps._msg.StartTls(*ctx, "localhost", 10, &err), 0) << err;
    YmAuthOutcome out;
    ASSERT_EQ(ymAuthenticate(e.mps, "anna", "s3cret pass", false, &out), 1) << out.text;
    ASSERT_EQ(e.login("anna"), 0);
    YmFrame f;
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("kelpforest"), &f));
    ASSERT_EQ(hits(f), 1);
    ASSERT_TRUE(e.ask(YmMsgType::CtxReq, ctxPayload(), &f));
    ASSERT_NE(f.payload.find("kelpforest"), std::string::npos);
    e.mps._msg.Close();

    std::string wire = relay.bytes();
    // More than 500 bytes shows the exchange really went through the relay before the search for
    // words in clear.
    EXPECT_GT(wire.size(), 500u);
    for (const char* secret : {"kelpforest", "s3cret", "otter", "anna"})
        EXPECT_EQ(wire.find(secret), std::string::npos) << secret << " crossed the wire in clear";

    // A plain client gets no answer, and a name the certificate does not
    // hold fails the check.
    Endpoint plain(dial("127.0.0.1", srv.port()), srv.port());
    // A plain client on a TLS port gets no InitResult, so login returns -1.
    EXPECT_EQ(plain.login("anna"), -1);
    Endpoint wrongName(dial("127.0.0.1", srv.port()), srv.port());
    // A name the server certificate does not hold fails verification, and err mentions the
    // certificate.
    EXPECT_EQ(wrongName.mps._msg.StartTls(*ctx, "elsewhere.example", 10, &err), -1);
    EXPECT_NE(err.find("certificate"), std::string::npos) << err;
}

TEST_F(AuthServer, ClientCertificateNamesTheUser) {
    ASSERT_TRUE(makeCertificates(certs));
    ASSERT_TRUE(srv.start(plus(baseEnv(), {"YM_TLS_CERT=" + certs.file("srv.pem"),
                                           "YM_TLS_KEY=" + certs.file("srv.key"),
                                           "YM_TLS_CLIENT_CA=" + certs.file("ca.pem"), "JOURNAL_STREAM"})))
        << srv.log();
    std::string err;
    auto mine = YmTlsContext::client(certs.file("ca.pem").c_str(), certs.file("cli.pem").c_str(),
                                     certs.file("cli.key").c_str(), &err);
    ASSERT_TRUE(mine) << err;
    Endpoint e(dial("127.0.0.1", srv.port()), srv.port());
    ASSERT_EQ(e.mps._msg.StartTls(*mine, "127.0.0.1", 10, &err), 0) << err;
    // The certificate's user is someuser, so a login naming anna is refused.
    EXPECT_EQ(e.login("anna"), int(YM_LOGIN_NOT_AUTHENTICATED));
    YmAuthOutcome out;
    // An empty user name asks who the connection is authenticated as; the certificate has already
    // settled that.
    EXPECT_EQ(ymAuthenticate(e.mps, "", "", false, &out), 1) << out.text;
    EXPECT_EQ(out.user, "someuser");
    EXPECT_EQ(e.login("someuser"), 0);
    YmFrame f;
    ASSERT_TRUE(e.ask(YmMsgType::SrchReq, srchPayload("otter"), &f));
    EXPECT_EQ(hits(f), 1);

    // Without a certificate, or with one of an unknown authority, there is
    // no session; the server takes certificates only.
    for (const char* which : {"none", "rogue"}) {
        bool rogue = strcmp(which, "rogue") == 0;
        auto ctx = YmTlsContext::client(certs.file("ca.pem").c_str(),
                                        rogue ? certs.file("rogue.pem").c_str() : nullptr,
                                        rogue ? certs.file("rogue.key").c_str() : nullptr, &err);
        ASSERT_TRUE(ctx) << err;
        Endpoint other(dial("127.0.0.1", srv.port()), srv.port());
        // TLS 1.3 finishes the client's side before the server checks:
        // the refusal shows at the first exchange at the latest.
        bool in = other.mps._msg.StartTls(*ctx, "localhost", 10, &err) == 0 && other.login("anna") >= 0;
        EXPECT_FALSE(in) << which;
    }
    EXPECT_NE(srv.log().find("authenticated someuser by client certificate"), std::string::npos) << srv.log();
}

// YM_TLS_HANDSHAKE_TIMEOUT=1 bounds the handshake, so a client that stops partway must be dropped.
TEST_F(AuthServer, StalledHandshakeIsDropped) {
    ASSERT_TRUE(makeCertificates(certs));
    ASSERT_TRUE(srv.start(plus(baseEnv(), {"YM_TLS_CERT=" + certs.file("srv.pem"),
                                           "YM_TLS_KEY=" + certs.file("srv.key"), "YM_TLS_HANDSHAKE_TIMEOUT=1"})))
        << srv.log();
    YmClient c;
    ASSERT_TRUE(c.connect(srv));
    // A client hello cut short: the handshake never finishes.
    ASSERT_TRUE(c.sendRaw(std::string("\x16\x03\x01\x02\x00\x01", 6)));
    long long t0 = nowMs();
    EXPECT_TRUE(c.waitClosed(5000));
    // Closed well under 4 s, which fits the 1 s timeout rather than some longer limit.
    EXPECT_LT(nowMs() - t0, 4000);
    // The process that served the stalled connection must end within 2 s.
    EXPECT_TRUE(ymProcGone(c.pid(), 2000));
    // The listener serves on.
    YmClient next;
    // The listener still accepts new connections after dropping one.
    EXPECT_TRUE(next.connect(srv));
}

}  // namespace
