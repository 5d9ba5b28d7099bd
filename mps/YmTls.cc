// Encryption of a connection; see YmTls.h.
//
// The socket stays blocking for the frames (its send timeout then bounds a
// write as on a plain socket); only the handshake runs it non-blocking, so
// that one deadline bounds the whole handshake however the peer trickles its
// bytes. OpenSSL writes with write(), which raises SIGPIPE on a closed
// socket: every call that may write holds SIGPIPE and swallows one it caused.
#include "YmTls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstring>

#include "YmSignals.h"

namespace {

// The handshake's limit in milliseconds when the caller passes 0 or less: 30 s in all, not per
// step.
constexpr int YM_TLS_DEFAULT_HANDSHAKE_MS = 30000;

// Drains OpenSSL's whole error queue after the prefix, the first reason after ": " and the rest
// after "; ", as in "TLS handshake: A; B". The queue is left empty, so an older error cannot show
// up in a later message.
std::string sslReason(const char* what) {
    std::string s = what;
    unsigned long e;
    bool first = true;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        s += first ? ": " : "; ";
        s += buf;
        first = false;
    }
    return s;
}

// err may be null when the caller does not want the text.
void setErr(std::string* err, const std::string& text) {
    if (err) *err = text;
}

// Holds SIGPIPE for its life; a SIGPIPE raised meanwhile (and not pending
// before) is taken off the queue, so a peer that went away shows as EPIPE.
class SigpipeHeld {
  public:
    // Notes whether SIGPIPE was already pending before blocking it. The destructor then takes off
    // the queue only a SIGPIPE raised while this object lived.
    SigpipeHeld() {
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &_pipe, &_old);
    }
    // errno is saved first because sigpending and sigtimedwait may change it, and callers read
    // errno right after the OpenSSL call. A zero timeout makes sigtimedwait take the pending
    // SIGPIPE without waiting. The old mask is restored only after that, so the signal is never
    // delivered.
    ~SigpipeHeld() {
        int err = errno;
        sigset_t pending;
        if (!_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            struct timespec zero = {0, 0};
            while (sigtimedwait(&_pipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &_old, nullptr);
        errno = err;
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t _pipe, _old;
    bool _wasPending;
};

// Monotonic, so a change of the wall clock cannot stretch or cut a deadline.
long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The common name of a verified certificate, or empty: a certificate with no
// name, several names, or a name holding a control character gives no user.
std::string commonName(X509* cert) {
    // The first search starts at -1 and finds the first common name. The second starts after it,
    // so any second common name rejects the certificate.
    X509_NAME* subject = X509_get_subject_name(cert);
    if (!subject) return "";
    int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, at) >= 0) return "";
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the copy. It is freed once it sits in the string. The check
    // below also rejects NUL, since 0 < 0x20.
    int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len <= 0 || !utf8) return "";
    std::string name(reinterpret_cast<char*>(utf8), size_t(len));
    OPENSSL_free(utf8);
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "";
    return name;
}

}  // namespace

// Also runs on every early return of server() and client(), which hold the context in a
// unique_ptr.
YmTlsContext::~YmTlsContext() { SSL_CTX_free(_ctx); }

std::unique_ptr<YmTlsContext> YmTlsContext::server(const char* certFile, const char* keyFile, const char* clientCa,
                                                   bool requireClientCert, std::string* err) {
    // Clears stale errors so that sslReason reports only this call's failures.
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        setErr(err, sslReason("TLS: cannot make a context"));
        return nullptr;
    }
    // Wrapped at once, so each failed step below frees the SSL_CTX when c goes out of scope.
    std::unique_ptr<YmTlsContext> c(new YmTlsContext(ctx, true));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (!certFile || !keyFile) {
        setErr(err, "TLS: a certificate needs its key, and a key its certificate");
        return nullptr;
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1) {
        setErr(err, sslReason((std::string("TLS: cannot use certificate ") + certFile).c_str()));
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        setErr(err, sslReason((std::string("TLS: cannot use key ") + keyFile).c_str()));
        return nullptr;
    }
    // Without a client authority the server sets no verification and asks for no certificate. On
    // failure the loaded name list is freed here. On success it is handed to the context.
    if (clientCa && *clientCa) {
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(clientCa);
        if (!names || SSL_CTX_load_verify_locations(ctx, clientCa, nullptr) != 1) {
            if (names) sk_X509_NAME_pop_free(names, X509_NAME_free);
            setErr(err, sslReason((std::string("TLS: cannot read client authority ") + clientCa).c_str()));
            return nullptr;
        }
        SSL_CTX_set_client_CA_list(ctx, names);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (requireClientCert ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                           nullptr);
    }
    return c;
}

std::unique_ptr<YmTlsContext> YmTlsContext::client(const char* caFile, const char* certFile, const char* keyFile,
                                                   std::string* err) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        setErr(err, sslReason("TLS: cannot make a context"));
        return nullptr;
    }
    std::unique_ptr<YmTlsContext> c(new YmTlsContext(ctx, false));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A null or empty caFile falls back to the system's default authorities.
    int ok = caFile && *caFile ? SSL_CTX_load_verify_locations(ctx, caFile, nullptr)
                               : SSL_CTX_set_default_verify_paths(ctx);
    if (ok != 1) {
        setErr(err, sslReason((std::string("TLS: cannot read authority ") + (caFile ? caFile : "(system)")).c_str()));
        return nullptr;
    }
    // True only when exactly one is given. For example, a certificate with a null key gives true
    // != false and fails.
    if ((certFile && *certFile) != (keyFile && *keyFile)) {
        setErr(err, "TLS: a client certificate needs its key, and a key its certificate");
        return nullptr;
    }
    if (certFile && *certFile) {
        if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            setErr(err, sslReason((std::string("TLS: cannot use client certificate ") + certFile).c_str()));
            return nullptr;
        }
        c->_ownCert = true;
    }
    return c;
}

YmTls::~YmTls() { SSL_free(_ssl); }

std::unique_ptr<YmTls> YmTls::accept(const YmTlsContext& ctx, int fd, int timeoutMs, std::string* err) {
    // The role must match, or accept would run the wrong handshake.
    if (!ctx.isServer()) {
        setErr(err, "TLS: accept needs a server context");
        return nullptr;
    }
    return handshake(ctx, fd, nullptr, timeoutMs, err);
}

std::unique_ptr<YmTls> YmTls::connect(const YmTlsContext& ctx, int fd, const char* serverName, int timeoutMs,
                                      std::string* err) {
    if (ctx.isServer()) {
        setErr(err, "TLS: connect needs a client context");
        return nullptr;
    }
    if (!serverName || !*serverName) {
        setErr(err, "TLS: no server name to check the certificate against");
        return nullptr;
    }
    return handshake(ctx, fd, serverName, timeoutMs, err);
}

// serverName doubles as the role flag: null runs SSL_accept, any other value runs SSL_connect and
// checks the certificate against that name.
std::unique_ptr<YmTls> YmTls::handshake(const YmTlsContext& ctx, int fd, const char* serverName, int timeoutMs,
                                        std::string* err) {
    ERR_clear_error();
    SSL* ssl = SSL_new(ctx.raw());
    if (!ssl) {
        setErr(err, sslReason("TLS: cannot make a session"));
        return nullptr;
    }
    // Owning the SSL from here frees it on each early return. The socket is never closed here.
    std::unique_ptr<YmTls> t(new YmTls(ssl, fd));
    if (SSL_set_fd(ssl, fd) != 1) {
        setErr(err, sslReason("TLS: cannot attach the socket"));
        return nullptr;
    }
    if (serverName) {
        unsigned char addr[16];
        // The 16-byte buffer fits an IPv6 address. A literal is checked against the certificate's
        // addresses and sends no server name indication. A host name gets both the name check and
        // the indication.
        bool literal = inet_pton(AF_INET, serverName, addr) == 1 || inet_pton(AF_INET6, serverName, addr) == 1;
        int ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName)
                         : SSL_set1_host(ssl, serverName);
        if (!literal) SSL_set_tlsext_host_name(ssl, serverName);
        if (ok != 1) {
            setErr(err, sslReason("TLS: cannot set the name to check"));
            return nullptr;
        }
    }

    // The old flags are kept because every path past this point goes through the restore after the
    // loop. Returns before this point have not changed the mode.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        setErr(err, std::string("TLS: fcntl: ") + strerror(errno));
        return nullptr;
    }
    // For example, timeoutMs 5000 at now 1000 gives deadline 6000. A value of 0 gives 31000.
    long long deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : YM_TLS_DEFAULT_HANDSHAKE_MS);
    std::string failure;
    for (;;) {
        int r;
        {
            SigpipeHeld held;
            // SIGPIPE is held only around the OpenSSL call, not during poll, so signals reach the
            // wait as usual.
            r = serverName ? SSL_connect(ssl) : SSL_accept(ssl);
        }
        if (r == 1) break;
        int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            // A syscall error with an empty queue means errno names the failure, or, with errno 0,
            // the peer closed the socket.
            if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                failure = std::string("TLS handshake: ") + (errno ? strerror(errno) : "the peer closed the connection");
            else
                failure = sslReason("TLS handshake");
            // Adds the reason verification failed, such as an unknown authority, to whatever
            // failure stopped the handshake.
            if (SSL_get_verify_result(ssl) != X509_V_OK)
                failure += std::string(" (certificate: ") +
                           X509_verify_cert_error_string(SSL_get_verify_result(ssl)) + ")";
            break;
        }
        long long left = deadline - nowMs();
        if (left <= 0) {
            failure = "TLS handshake: not finished in time";
            break;
        }
        // Waits in the direction OpenSSL asked for.
        struct pollfd p = {fd, short(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // A server's connection process acts on kill signals while it
        // waits; a client (maybe one thread of many) marks no quiet point.
        if (ctx.isServer()) ymPeerWaitBegin();
        // left is at most the int timeout or 30000, so the cast cannot overflow. Both a timeout
        // (0) and EINTR go round the loop, and the deadline check ends it.
        int pr = poll(&p, 1, int(left));
        // Saved before ymPeerWaitEnd can change errno.
        int perr = errno;
        if (ctx.isServer()) ymPeerWaitEnd();
        if (pr < 0 && perr != EINTR) {
            failure = std::string("TLS handshake: poll: ") + strerror(perr);
            break;
        }
    }
    // Restores the blocking mode on success and failure alike.
    fcntl(fd, F_SETFL, flags);
    if (!failure.empty()) {
        setErr(err, failure);
        return nullptr;
    }
    // The get1 call returns a counted reference that must be freed. A name is stored only when
    // verification passed, in either role.
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (peer) {
        if (SSL_get_verify_result(ssl) == X509_V_OK) t->_peerName = commonName(peer);
        X509_free(peer);
    }
    return t;
}

bool YmTls::pending() const { return SSL_pending(_ssl) > 0; }

// Polls only when the session holds no decrypted bytes. Bytes already decrypted would never wake a
// poll on the socket.
long YmTls::read(void* buf, size_t n, int idleMs, bool quietPoint,
                 const std::function<void()>* onInterrupt) {
    size_t got = 0;
    while (got < n) {
        if (SSL_pending(_ssl) <= 0) {
            // The wait for the peer: the quiet point of the kill signals.
            struct pollfd p = {_fd, POLLIN, 0};
            if (quietPoint) ymPeerWaitBegin();
            // idleMs 0 or less becomes -1, which poll treats as no limit. A result of 0 means the
            // idle time ran out and is reported as EAGAIN.
            int pr = poll(&p, 1, idleMs > 0 ? idleMs : -1);
            int perr = errno;
            if (quietPoint) ymPeerWaitEnd();
            if (pr < 0) {
                if (perr == EINTR) {
                    // Between records: the hook may write one of its own.
                    if (onInterrupt && *onInterrupt) (*onInterrupt)();
                    continue;
                }
                errno = perr;
                return -1;
            }
            if (pr == 0) {
                errno = EAGAIN;
                return -1;
            }
        }
        // Capped at 2^30 so that int(want) cannot overflow. For example, 3 GiB is read in three
        // calls of 1 GiB each.
        size_t want = n - got > 0x40000000 ? 0x40000000 : n - got;
        ERR_clear_error();
        // Reset so that, after a failure, a nonzero errno can only come from this call.
        errno = 0;
        int r;
        {
            SigpipeHeld held;
            r = SSL_read(_ssl, static_cast<char*>(buf) + got, int(want));
        }
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        int e = SSL_get_error(_ssl, r);
        // The peer's closing alert ends the read with the bytes got so far, which may be fewer
        // than n.
        if (e == SSL_ERROR_ZERO_RETURN) break;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // The socket's receive timeout passed inside a record.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
            continue;
        }
        // A syscall failure keeps its errno. Every other failure, including an end without a
        // closing alert, reads as ECONNRESET.
        if (e == SSL_ERROR_SYSCALL && errno != 0) return -1;
        errno = ECONNRESET;
        return -1;
    }
    return long(got);
}

// Writes in the same 2^30-byte pieces as read and returns 0 only once all n bytes are written. Any
// failure the socket did not name becomes EPIPE.
int YmTls::write(const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t want = n - done > 0x40000000 ? 0x40000000 : n - done;
        ERR_clear_error();
        errno = 0;
        int r;
        {
            SigpipeHeld held;
            r = SSL_write(_ssl, static_cast<const char*>(buf) + done, int(want));
        }
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        int e = SSL_get_error(_ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
            continue;
        }
        if (e == SSL_ERROR_SYSCALL && errno != 0) return -1;
        errno = EPIPE;
        return -1;
    }
    return 0;
}

// Called once, so it sends the alert without waiting for the peer's. SIGPIPE is held because the
// peer may already be gone.
void YmTls::shutdown() {
    SigpipeHeld held;
    ERR_clear_error();
    SSL_shutdown(_ssl);
}
