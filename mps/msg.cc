// One endpoint of the message passing service; see msg.h.
//
// What crosses the wire is untrusted: the header is read whole (resuming
// after signals), checked, and only then is a block of the announced size
// allocated and filled. A frame that cannot be read whole is dropped and the
// connection is given up.
#include "msg.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YmIo.h"
#include "YmSignals.h"
#include "YmTls.h"

namespace {

// The pause after a failed accept or fork: long enough not to spin while
// descriptors or memory are short, short enough that clients barely notice.
constexpr long YM_ACCEPT_RETRY_MS = 100;

// How long a server-down notice waits for room in a connection whose client
// has stopped reading.
constexpr int YM_NOTICE_WAIT_MS = 2000;

// How long a frame still waits for room once a kill signal waits for its
// action: a client that reads gets its answer whole, then the notice; one
// that stopped reading must not keep a process that was told to end until
// the send timeout.
constexpr long long YM_KILL_SEND_GRACE_MS = 1000;

long long monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Writes n bytes to the peer without ever blocking in the kernel, so that a
// kill signal is seen while the peer is not reading. Fails with EAGAIN when
// no byte has moved for timeoutSec seconds (0: no limit), or for
// YM_KILL_SEND_GRACE_MS once a kill signal is pending.
int sendAll(int fd, const char* p, size_t n, int timeoutSec) {
    long long last = monotonicMs();
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            last = monotonicMs();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // Not a socket (a test's pipe): plain blocking writes.
        if (w < 0 && errno == ENOTSOCK) return ymWriteAll(fd, p, n);
        if (w == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (w == 0) errno = EPIPE;
            return -1;
        }
        long long limit = ymKillPending() ? YM_KILL_SEND_GRACE_MS : timeoutSec > 0 ? timeoutSec * 1000LL : -1;
        long long waited = monotonicMs() - last;
        if (limit >= 0 && waited >= limit) {
            errno = EAGAIN;
            return -1;
        }
        // Short waits: a signal that lands just before poll is seen at the
        // next one.
        long long slice = 100;
        if (limit >= 0 && limit - waited < slice) slice = limit - waited;
        struct pollfd pf = {fd, POLLOUT, 0};
        poll(&pf, 1, int(slice));
    }
    return 0;
}

// Keep-alive finds dead peers, no-delay sends small requests at once, and no
// linger makes close return at once.
int setSockOptions(int fd) {
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) < 0) {
        perror("setsockopt(SO_KEEPALIVE)");
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0) {
        perror("setsockopt(TCP_NODELAY)");
        return -1;
    }
    struct linger lg;
    lg.l_onoff = 0;
    lg.l_linger = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) < 0) {
        perror("setsockopt(SO_LINGER)");
        return -1;
    }
    return 0;
}

// Reads exactly n bytes in pieces of at most `chunk`. Returns n, the bytes
// read before end of file, or -1 (errno kept). Signals caught meanwhile are
// resumed after.
long readFull(int fd, void* buf, size_t n, size_t chunk) {
    size_t got = 0;
    while (got < n) {
        size_t want = n - got < chunk ? n - got : chunk;
        long r = ymReadAll(fd, static_cast<char*>(buf) + got, want);
        if (r < 0) return -1;
        got += size_t(r);
        if (size_t(r) < want) break;
    }
    return long(got);
}

// The same, as a wait for the peer: the server's kill signals act here (see
// YmSignals.h), never while a frame is half written.
long readFromPeer(int fd, void* buf, size_t n, size_t chunk) {
    ymPeerWaitBegin();
    long r = readFull(fd, buf, n, chunk);
    int err = errno;
    ymPeerWaitEnd();
    errno = err;
    return r;
}

void putBE32(unsigned char* p, int v) {
    uint32_t n = htonl(uint32_t(v));
    memcpy(p, &n, 4);
}

int getBE32(const unsigned char* p) {
    uint32_t n;
    memcpy(&n, p, 4);
    return int(ntohl(n));
}

// Descriptors above the connection socket were opened by the listener and
// are not this connection's.
void closeFrom(int first) {
#ifdef __GLIBC__
#if __GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)
    if (close_range(unsigned(first), ~0U, 0) == 0) return;
#endif
#endif
    long maxFd = sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
    for (int fd = first; fd < maxFd; fd++) close(fd);
}

}  // namespace

bool ymIsLoopbackAddress(const struct sockaddr* sa, socklen_t len) {
    if (!sa) return false;
    if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(struct sockaddr_in))) {
        auto* in = reinterpret_cast<const struct sockaddr_in*>(sa);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(struct sockaddr_in6))) {
        auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

Msg::Msg()
    : _port(0), _server(nullptr), _socket(-1), _connected(0), _errno(0), _listening(0), _frameOpen(0) {
    memset(&_msg, 0, sizeof _msg);
    memset(&_sockAddr, 0, sizeof _sockAddr);
    memset(_rhost, 0, sizeof _rhost);
}

Msg::~Msg() { free(_server); }

bool Msg::SetListenAddress(const char* address, std::string* err) {
    if (!address || !*address) {
        _listenLen = 0;
        return true;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    struct addrinfo* res = nullptr;
    int rc = getaddrinfo(address, nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (err) *err = std::string("cannot resolve listen address ") + address + ": " + gai_strerror(rc);
        if (res) freeaddrinfo(res);
        return false;
    }
    memset(&_listenAddr, 0, sizeof _listenAddr);
    memcpy(&_listenAddr, res->ai_addr, res->ai_addrlen);
    _listenLen = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

void Msg::SetServerTls(const YmTlsContext* ctx, int handshakeTimeoutSec) {
    _serverTls = ctx;
    _handshakeTimeout = handshakeTimeoutSec > 0 ? handshakeTimeoutSec : 0;
}

void Msg::Init(int port, char* server) {
    _port = port;
    // Copy before freeing: a retry passes our own _server back in.
    unsigned char* copy = server ? reinterpret_cast<unsigned char*>(strdup(server)) : nullptr;
    free(_server);
    _server = copy;

    memset(&_sockAddr, 0, sizeof _sockAddr);
    _sockAddr.sin_family = AF_INET;
    _sockAddr.sin_port = htons(uint16_t(port & 0xffff));
    _sockAddr.sin_addr.s_addr = htonl(INADDR_ANY);

    if (_socket >= 0) close(_socket);
    _tls.reset();
    bool chosen = !server && _listenLen > 0;
    _socket = socket(chosen ? _listenAddr.ss_family : AF_INET, SOCK_STREAM, 0);
    if (setSockOptions(_socket) < 0) exit(-1);
    _connected = 0;
    _listening = 0;
    if (server) return;

    struct sockaddr_storage bindAddr;
    socklen_t bindLen = sizeof _sockAddr;
    memcpy(&bindAddr, &_sockAddr, sizeof _sockAddr);
    if (chosen) {
        memcpy(&bindAddr, &_listenAddr, _listenLen);
        bindLen = _listenLen;
        if (bindAddr.ss_family == AF_INET6) {
            // An IPv6 address means only that address, not IPv4 as well.
            int one = 1;
            setsockopt(_socket, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            reinterpret_cast<struct sockaddr_in6*>(&bindAddr)->sin6_port = htons(uint16_t(port & 0xffff));
        } else {
            reinterpret_cast<struct sockaddr_in*>(&bindAddr)->sin_port = htons(uint16_t(port & 0xffff));
        }
    }
    if (bind(_socket, reinterpret_cast<struct sockaddr*>(&bindAddr), bindLen) < 0) {
        perror("bind");
        exit(-1);
    }
    // The system's longest queue: a queue that drops completed connections
    // leaves clients connected to nobody.
    listen(_socket, SOMAXCONN);
    _listening = 1;
}

namespace {

// Failures of accept and fork that pass: descriptors or memory run short for
// a moment, or one pending connection went wrong before it was taken (Linux
// passes the network errors of a pending connection on to accept). The
// listener reports them, pauses and accepts again instead of ending.
bool transientAcceptError(int err) {
    switch (err) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EPROTO:
    case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
    case EOPNOTSUPP: case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

bool transientForkError(int err) { return err == EAGAIN || err == ENOMEM; }

// The listener's live children, from the kernel's list of each of its
// threads' children; -1 when the kernel does not say.
int countChildren() {
    char name[64];
    snprintf(name, sizeof name, "/proc/self/task/%d/children", int(getpid()));
    FILE* f = fopen(name, "re");
    if (!f) return -1;
    int n = 0, pid;
    while (fscanf(f, "%d", &pid) == 1) n++;
    fclose(f);
    return n;
}

void setTimeout(int fd, int opt, int seconds) {
    if (seconds <= 0) return;
    struct timeval tv = {seconds, 0};
    if (setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv) < 0) perror("setsockopt(timeout)");
}

void pauseAfterFailure() {
    struct timespec left = {0, YM_ACCEPT_RETRY_MS * 1000000L};
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

}  // namespace

void Msg::SetLimits(int sendTimeoutSec, int idleTimeoutSec, int maxConnections) {
    _sendTimeout = sendTimeoutSec > 0 ? sendTimeoutSec : 0;
    _idleTimeout = idleTimeoutSec > 0 ? idleTimeoutSec : 0;
    _maxConnections = maxConnections > 0 ? maxConnections : 0;
}

bool Msg::refuseOverLimit(int fd) {
    if (_maxConnections <= 0) return false;
    int n = countChildren();
    if (n < 0 || n < _maxConnections) return false;
    // A clear answer without waiting: the server-down notice, if the 12
    // bytes fit at once, and the connection closed. A client that expects
    // TLS would take plain bytes for a broken handshake: it only sees the
    // close.
    unsigned char hdr[YM_FRAME_HEADER_SIZE];
    putBE32(hdr, 102);
    putBE32(hdr + 4, 0);
    putBE32(hdr + 8, 0);
    if (!_serverTls) {
        ssize_t w = send(fd, hdr, sizeof hdr, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)w;
    }
    fprintf(stderr, "ymsvr: %d connections, the most allowed: a client was turned away\n", n);
    close(fd);
    return true;
}

int Msg::acceptAndFork() {
    int fd;
    pid_t pid;
    for (;;) {
        // Waiting for a client is the listener's quiet point: a kill signal
        // ends it here.
        ymPeerWaitBegin();
        fd = accept(_socket, nullptr, nullptr);
        int err = errno;
        ymPeerWaitEnd();
        if (fd < 0) {
            if (err == EINTR) {
                _errno = MPS_EINTR;
                return -1;
            }
            errno = err;
            perror("accept");
            if (transientAcceptError(err)) {
                pauseAfterFailure();
                continue;
            }
            _errno = err;
            return -1;
        }
        if (refuseOverLimit(fd)) continue;
        // Ignored before the fork, so that a child that ends at once cannot
        // become a zombie before the listener says it does not want its
        // status.
        signal(SIGCHLD, SIG_IGN);
        pid = fork();
        if (pid >= 0) break;
        int ferr = errno;
        perror("fork");
        // The client is turned away; the next ones may find room again.
        close(fd);
        if (!transientForkError(ferr)) {
            _errno = ferr;
            return -1;
        }
        pauseAfterFailure();
    }
    if (pid > 0) {
        close(fd);
        _errno = MPS_NEWCONN;
        return -1;
    }

    // The connection process. A process that ignores SIGCHLD cannot collect
    // its children's exit statuses, and every system() and popen() of the
    // models needs them.
    signal(SIGCHLD, SIG_DFL);
    close(_socket);
    _listening = 0;
    _socket = fd;
    closeFrom(fd + 1);
    // Programs the models start must not keep the client's connection open.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Ignored first: from F_SETOWN on, client data raises SIGIO, whose
    // default action would end the process.
    signal(SIGIO, SIG_IGN);
    if (fcntl(fd, F_SETOWN, getpid()) < 0) perror("fcntl(F_SETOWN)");
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_ASYNC) < 0) perror("fcntl(FASYNC)");
    if (setSockOptions(fd) < 0) {
        _errno = errno;
        return -1;
    }
    setTimeout(fd, SO_SNDTIMEO, _sendTimeout);
    setTimeout(fd, SO_RCVTIMEO, _idleTimeout);
    _connected = 1;
    if (_serverTls) return startServerTls();
    return 0;
}

int Msg::startServerTls() {
    // The handshake's deadline: its own, else the idle timeout, else 30 s,
    // so that a client that never finishes it cannot keep the process.
    int seconds = _handshakeTimeout > 0 ? _handshakeTimeout : _idleTimeout > 0 ? _idleTimeout : 30;
    std::string err;
    _tls = YmTls::accept(*_serverTls, _socket, seconds * 1000, &err);
    if (!_tls) {
        fprintf(stderr, "ymsvr: %s\n", err.c_str());
        _connected = 0;
        _errno = ECONNABORTED;
        return -1;
    }
    return 0;
}

std::string Msg::PeerCertUser() const { return _tls ? _tls->peerName() : std::string(); }

bool Msg::PeerIsLoopback() {
    struct sockaddr_storage peer;
    socklen_t plen = sizeof peer;
    if (_socket < 0 || getpeername(_socket, reinterpret_cast<struct sockaddr*>(&peer), &plen) < 0) return false;
    return ymIsLoopbackAddress(reinterpret_cast<struct sockaddr*>(&peer), plen);
}

long Msg::readIn(void* buf, size_t n, size_t chunk) {
    // A client's quiet endpoint waits as long as its answer timeout and
    // marks no quiet point: the kill signals' quiet points are the server's,
    // and a client may read on many threads.
    if (_quiet)
        return _tls ? _tls->read(buf, n, _answerMs, false, &_onInterrupt)
                    : readFull(_socket, buf, n, chunk);
    if (!_tls) return readFromPeer(_socket, buf, n, chunk);
    return _tls->read(buf, n, _idleTimeout * 1000);
}

int Msg::writeOut(const void* buf, size_t n) {
    if (_tls) return _tls->write(buf, n);
    // A client's quiet endpoint writes within its socket's send timeout and
    // knows nothing of the server's kill signals.
    if (_quiet) return ymWriteAll(_socket, buf, n);
    return sendAll(_socket, static_cast<const char*>(buf), n, _sendTimeout);
}

void Msg::connectionLost(int err) {
    int waiting;
    _errno = err;
    if (_quiet) return;
    // A socket that cannot even say how much it holds is gone; SIGUSR1's
    // default action ends the process.
    if (ioctl(_socket, FIONREAD, &waiting) < 0) raise(SIGUSR1);
    errno = err;
    perror("read");
}

int Msg::readFrame(char** dataPtr) {
    unsigned char hdr[YM_FRAME_HEADER_SIZE];
    long got = readIn(hdr, sizeof hdr, sizeof hdr);
    if (got != long(sizeof hdr)) {
        connectionLost(got < 0 ? errno : ECONNRESET);
        return -1;
    }
    _msg.Hdr.Type = getBE32(hdr);
    _msg.Hdr.Flag = getBE32(hdr + 4);
    _msg.Hdr.Length = getBE32(hdr + 8);

    if (_msg.Hdr.Type == 0 && _msg.Hdr.Flag == 0) {
        _errno = EPROTO;
        return -1;
    }
    int len = _msg.Hdr.Length;
    if (len < 0 || len > YM_MAX_FRAME_LENGTH) {
        if (!_quiet)
            fprintf(stderr, "Msg::Recv: frame length %d refused (limit %d)\n", len,
                    YM_MAX_FRAME_LENGTH);
        _errno = EMSGSIZE;
        return -1;
    }
    char* block = static_cast<char*>(malloc(size_t(len) + 1));
    if (!block) {
        _errno = ENOMEM;
        return -1;
    }
    got = readIn(block, size_t(len), YM_READ_CHUNK);
    if (got != len) {
        // A half message is not a message: drop it rather than hand garbage
        // to a decoder.
        int err = got < 0 ? errno : ECONNRESET;
        free(block);
        connectionLost(err);
        return -1;
    }
    block[len] = '\0';
    *dataPtr = block;
    return len;
}

int Msg::Recv(char** dataPtr) {
    char* discard = nullptr;
    if (!dataPtr) dataPtr = &discard;
    *dataPtr = nullptr;
    if (!_connected) {
        if (!_listening) {
            _errno = ENOTCONN;
            return -1;
        }
        if (acceptAndFork() < 0) return -1;
    }
    int n = readFrame(dataPtr);
    free(discard);
    return n;
}

int Msg::Send(int type, int flag, char* data, int len, char** results) {
    if (results) *results = nullptr;
    if (len < 0) len = 0;
    if (len > 0 && !data) {
        _errno = EINVAL;
        return -1;
    }
    if (!_connected && Connect() < 0) return -1;

    _msg.Hdr.Type = type;
    _msg.Hdr.Flag = flag;
    _msg.Hdr.Length = len;
    unsigned char hdr[YM_FRAME_HEADER_SIZE];
    putBE32(hdr, type);
    putBE32(hdr + 4, flag);
    putBE32(hdr + 8, len);
    // Left set when the frame cannot be written whole: the stream is then
    // broken and SendNotice must not add to it.
    _frameOpen = 1;
    if (writeOut(hdr, sizeof hdr) < 0 || (len > 0 && writeOut(data, size_t(len)) < 0)) {
        _errno = errno;
        // The send timed out: the client stopped reading. The connection is
        // given up, so that no later send waits again and the next receive
        // ends the process.
        if (_errno == EAGAIN || _errno == EWOULDBLOCK) shutdown(_socket, SHUT_RDWR);
        return -1;
    }
    _frameOpen = 0;
    if (results) return Recv(results);
    return len;
}

int Msg::Connect() {
    if (_connected) return 0;
    // A listener has no peer to talk to (a signal handler in the listening
    // process may try).
    if (_listening) {
        _errno = ENOTCONN;
        return -1;
    }
    if (!_server) _server = reinterpret_cast<unsigned char*>(strdup("localhost"));
    if (_socket < 0) Init(_port, reinterpret_cast<char*>(_server));
    errno = 0;
    struct hostent* h = gethostbyname(reinterpret_cast<char*>(_server));
    if (!h || h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list[0]) {
        _errno = errno ? errno : EHOSTUNREACH;
        return -1;
    }
    memcpy(&_sockAddr.sin_addr, h->h_addr_list[0], 4);
    if (connect(_socket, reinterpret_cast<struct sockaddr*>(&_sockAddr), sizeof _sockAddr) < 0) {
        _errno = errno;
        // The next attempt starts from a fresh socket.
        Init(_port, reinterpret_cast<char*>(_server));
        return -1;
    }
    _connected = 1;
    return 0;
}

int Msg::StartTls(const YmTlsContext& ctx, const char* serverName, int timeoutSec, std::string* err) {
    if (Connect() < 0) {
        if (err) *err = std::string("cannot connect: ") + strerror(_errno);
        return -1;
    }
    if (!serverName) serverName = reinterpret_cast<char*>(_server);
    _tls = YmTls::connect(ctx, _socket, serverName, timeoutSec > 0 ? timeoutSec * 1000 : 0, err);
    if (!_tls) {
        _errno = ECONNABORTED;
        // The next attempt starts from a fresh socket.
        if (_server) Init(_port, reinterpret_cast<char*>(_server));
        return -1;
    }
    return 0;
}

int Msg::SendNotice(int type, int flag) {
    if (!_connected || _socket < 0 || _frameOpen) return -1;
    unsigned char hdr[YM_FRAME_HEADER_SIZE];
    putBE32(hdr, type);
    putBE32(hdr + 4, flag);
    putBE32(hdr + 8, 0);
    // A client that reads nothing must not keep a process that is going
    // down: wait a while for room, then give up. With room, the 12 bytes go
    // in one piece.
    struct pollfd p = {_socket, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, YM_NOTICE_WAIT_MS)) < 0 && errno == EINTR) {
    }
    if (r != 1 || !(p.revents & POLLOUT)) return -1;
    // At a quiet point the session is between records, so the notice can
    // go through it as a record of its own.
    return writeOut(hdr, sizeof hdr);
}

void Msg::Close() {
    sleep(1);
    if (_tls) _tls->shutdown();
    _tls.reset();
    if (_socket >= 0) {
        shutdown(_socket, SHUT_RDWR);
        close(_socket);
    }
    _socket = -1;
    _connected = 0;
}

char* Msg::RHost() {
    memset(_rhost, 0, sizeof _rhost);
    struct sockaddr_storage peer;
    socklen_t plen = sizeof peer;
    if (getpeername(_socket, reinterpret_cast<struct sockaddr*>(&peer), &plen) < 0) {
        _errno = errno;
        return nullptr;
    }
    char name[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), plen, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0 &&
        getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), plen, name, sizeof name, nullptr, 0, NI_NUMERICHOST) !=
            0)
        name[0] = '\0';
    size_t n = strnlen(name, sizeof _rhost - 1);
    memcpy(_rhost, name, n);
    _rhost[n] = '\0';
    return _rhost;
}

void Msg::Attach(int fd) {
    if (_socket >= 0 && _socket != fd) close(_socket);
    _tls.reset();
    _socket = fd;
    _listening = 0;
    _connected = 1;
}
