// Encryption of one connection of the message passing service, in either
// role.
//
// A YmTlsContext holds the certificates and settings shared by every
// connection of a process: the server's (certificate, key, and optionally the
// authority whose client certificates it accepts) or a client's (the
// authority it trusts, optionally its own certificate and key). A YmTls is one
// encrypted connection over a connected stream socket; Msg moves its frames
// through it once the endpoint has one (Msg::StartTls, Msg::SetServerTls).
//
// TLS 1.2 is the oldest version either side speaks. A client always checks
// the server's certificate against its authority and the name it connected
// to; a server that was given a client authority asks for a certificate and
// checks it.
//
// Errors come back as text in *err (never null-terminated junk: the text
// names what failed and OpenSSL's reason) and a null or false result.
#ifndef YM_TLS_H
#define YM_TLS_H

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class YmTlsContext {
  public:
    ~YmTlsContext();
    YmTlsContext(const YmTlsContext&) = delete;
    YmTlsContext& operator=(const YmTlsContext&) = delete;

    // The server side: certificate chain file and key file (PEM). With
    // clientCa (a PEM file of authorities, may be null), clients are asked
    // for a certificate signed by one of them; requireClientCert makes a
    // handshake without one fail. Null and *err set on failure (a missing
    // file, a key that does not match the certificate).
    static std::unique_ptr<YmTlsContext> server(const char* certFile, const char* keyFile, const char* clientCa,
                                                bool requireClientCert, std::string* err);

    // The client side: caFile (PEM) holds the authorities that may sign the
    // server's certificate; null uses the system's default authorities.
    // certFile and keyFile (both or neither) are this client's own
    // certificate for servers that ask for one.
    static std::unique_ptr<YmTlsContext> client(const char* caFile, const char* certFile, const char* keyFile,
                                                std::string* err);

    bool isServer() const { return _server; }
    // A client context with a certificate of its own.
    bool hasOwnCertificate() const { return _ownCert; }
    SSL_CTX* raw() const { return _ctx; }

  private:
    YmTlsContext(SSL_CTX* ctx, bool server) : _ctx(ctx), _server(server) {}
    SSL_CTX* _ctx;
    bool _server;
    bool _ownCert = false;
};

class YmTls {
  public:
    ~YmTls();  // frees the session; does not close the socket
    YmTls(const YmTls&) = delete;
    YmTls& operator=(const YmTls&) = delete;

    // Runs the server's handshake on the connected socket fd, at most
    // timeoutMs milliseconds in all (<= 0: 30 s), however slowly the peer
    // sends. The socket's blocking mode is restored afterwards. Null and
    // *err set when the handshake fails or takes too long.
    static std::unique_ptr<YmTls> accept(const YmTlsContext& ctx, int fd, int timeoutMs, std::string* err);

    // Runs the client's handshake on the connected socket fd and checks that
    // the server's certificate names serverName (a host name, or an IP
    // address literal checked against the certificate's addresses). Bounded
    // as accept.
    static std::unique_ptr<YmTls> connect(const YmTlsContext& ctx, int fd, const char* serverName, int timeoutMs,
                                          std::string* err);

    // Reads until n bytes are in buf or the peer closes: the bytes read
    // (fewer than n only at the end), or -1 with errno set (EAGAIN when no
    // byte came for idleMs milliseconds, ECONNRESET for a broken session).
    // idleMs <= 0 waits without limit. With quietPoint each wait for the
    // peer is a quiet point for the kill signals (YmSignals.h), as on a
    // plain socket: a server's connection process; a client marks none.
    // A wait cut short by a signal calls *onInterrupt (when given) before it
    // goes on: the session is between records then, so the hook may write
    // (a client's cancel on the user's interrupt).
    long read(void* buf, size_t n, int idleMs, bool quietPoint = true,
              const std::function<void()>* onInterrupt = nullptr);

    // Writes the n bytes at buf: 0, or -1 with errno set (EAGAIN when the
    // socket's send timeout passed, EPIPE when the peer went away).
    int write(const void* buf, size_t n);

    // Whether decrypted bytes wait inside the session (a poll on the socket
    // does not see them).
    bool pending() const;

    // The common name of the peer's certificate when it was verified, else
    // empty. A name with a control character or NUL reads as empty.
    const std::string& peerName() const { return _peerName; }

    // Sends the closing alert (best effort, without waiting for the peer's).
    void shutdown();

  private:
    YmTls(SSL* ssl, int fd) : _ssl(ssl), _fd(fd) {}
    static std::unique_ptr<YmTls> handshake(const YmTlsContext& ctx, int fd, const char* serverName, int timeoutMs,
                                            std::string* err);
    SSL* _ssl;
    int _fd;
    std::string _peerName;
};

#endif
