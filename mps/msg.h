// One TCP endpoint of the message passing service, with framed send and
// receive.
//
// A frame is a 12-byte header (Type, Flag, Length: signed 32-bit, big-endian
// on the wire whatever the host) followed by Length payload bytes, back to
// back on the stream. In the server role the endpoint listens, and each
// receive while unconnected accepts a connection and forks: the child becomes
// the connection process of that client, the parent keeps listening. In the
// client role the first send connects.
#ifndef YM_MSG_H
#define YM_MSG_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "YmLimits.h"

class YmTls;
class YmTlsContext;

struct MSGHDR {
    int Type;
    int Flag;
    int Length;
};

struct MSG {
    MSGHDR Hdr;           // the last frame sent or received, host order
    unsigned char* Data;  // unused: payloads are handed to the caller
};

// Error codes of the library's own, kept beside errno values in _errno.
enum {
    MPS_NEWCONN = 1,  // listener handed a connection to a child: not a failure
    MPS_EINTR = 4,    // accept interrupted by a signal: receive again
    MPS_NOINIT = 16,  // service used before Init
};

// True for a loopback address: 127/8, ::1, or 127/8 mapped into IPv6.
bool ymIsLoopbackAddress(const struct sockaddr* sa, socklen_t len);

class Msg {
  public:
    Msg();
    ~Msg();  // frees the server name and the TLS session; does not close the socket
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;

    // A fresh socket with keep-alive, no-delay and no linger. A null server
    // selects the server role: bind on the listen address (every IPv4
    // address unless SetListenAddress chose one) and listen. A failing
    // socket option or bind ends the process with status -1 (perror names
    // the call).
    void Init(int port, char* server);

    // The server role's address to listen on, set before Init: an IPv4 or
    // IPv6 literal or a host name (its first address). Null or empty: every
    // IPv4 address. False, with the reason in *err, when the name does not
    // resolve; the previous choice then stays.
    bool SetListenAddress(const char* address, std::string* err);

    // Server role: every accepted connection speaks TLS with ctx (which must
    // outlive the endpoint). The handshake runs in the connection process
    // after the fork, bounded by handshakeTimeoutSec (<= 0: 30 s); a client
    // that fails it or does not finish in time ends its connection process
    // (Recv returns -1 with ECONNABORTED). Null turns TLS off.
    void SetServerTls(const YmTlsContext* ctx, int handshakeTimeoutSec);

    // Client role: connects to the server named at Init (as the first Send
    // would). 0, or -1 with the code in Errno(). Connected already: 0.
    int Connect();

    // Client role: connects if not yet connected, then runs the TLS
    // handshake, checking the server's certificate against ctx's authorities
    // and against serverName (null: the name given at Init). From then on
    // every frame goes through TLS. 0, or -1 with the reason in *err (the
    // connection is then closed, and the next Send starts a plain one).
    // timeoutSec <= 0 means 30 s.
    int StartTls(const YmTlsContext& ctx, const char* serverName, int timeoutSec, std::string* err);

    // The encryption of this connection, null on a plain one.
    YmTls* Tls() { return _tls.get(); }

    // The user named by the verified client certificate of this connection
    // (TLS with client authorities only), else empty.
    std::string PeerCertUser() const;

    // True when the connection's peer address is a loopback address (127/8,
    // ::1, or 127/8 mapped into IPv6).
    bool PeerIsLoopback();

    // Limits of the server role, applied to each connection as it is
    // accepted (0 leaves one off):
    //   sendTimeoutSec  a send that cannot move a byte for this long ends
    //                   the connection (the client stopped reading); once
    //                   a kill signal waits for its action (YmSignals.h),
    //                   one second without a byte moved does;
    //   idleTimeoutSec  a connection whose client sends nothing for this
    //                   long ends;
    //   maxConnections  with this many connection processes alive, a new
    //                   client is sent message 102 and closed at once.
    void SetLimits(int sendTimeoutSec, int idleTimeoutSec, int maxConnections);

    // Sends one frame; len <= 0 sends the header only. In the client role the
    // first send connects ("localhost" when no server name is known). With
    // results given, waits for one frame back and returns its length, the
    // payload in *results (the caller's, free()); otherwise returns the
    // payload bytes written. -1 on failure with the code in Errno(). Never
    // raises SIGPIPE.
    int Send(int type, int flag, char* data, int len, char** results);

    // Receives one frame and returns its Length, the payload in *dataPtr: a
    // malloc'd block of Length bytes plus one NUL byte behind them (so a
    // decoder that takes the payload as a C string cannot run off it), which
    // the caller frees. On -1, *dataPtr is null and Errno() tells why:
    // MPS_NEWCONN in the listener after a fork, MPS_EINTR for an interrupted
    // accept, EPROTO for a header with Type and Flag both 0, EMSGSIZE for a
    // Length below 0 or above YM_MAX_FRAME_LENGTH (nothing is allocated),
    // ECONNRESET for end of file before the frame was complete (a half
    // payload is dropped), else the errno of the failing call. Reads cut
    // short by a signal are resumed, so a signal never splits a frame. The
    // waits for the peer (accept, and the reads of a frame) are the quiet
    // points at which kill signals act (YmSignals.h). A failed accept or
    // fork that can pass (descriptors or memory short, a connection that
    // went wrong while pending) is reported and retried after a pause
    // instead of being returned.
    int Recv(char** dataPtr);

    // Sends a frame without payload, from a signal handler too: nothing is
    // allocated and only poll and send are called. Refused (-1) when not
    // connected or when a frame could not be written whole; when the peer
    // has read nothing for a couple of seconds and there is no room, the
    // notice is given up (-1) rather than waited for.
    int SendNotice(int type, int flag);

    // Waits one second, then shuts the connection down (TLS: after its
    // closing alert) and closes it.
    void Close();

    // The peer's host name (or numeric address, IPv4 or IPv6), cut to 63
    // characters; null when the socket has no peer.
    char* RHost();

    // Takes an already connected stream socket as this endpoint's connection
    // (test harnesses and programs that set up their own socket).
    void Attach(int fd);

    // A client's endpoint that reports failures only through Errno(): no
    // message on stderr, no signal, no quiet point of the kill signals (a
    // program with many connections on many threads, or one that says in
    // its own words what went wrong).
    // Its reads wait at most answerMs (<= 0: without limit) for a byte.
    void Quiet(int answerMs) {
        _quiet = true;
        _answerMs = answerMs;
    }
    // A quiet endpoint over TLS: a read cut short by a signal calls hook
    // (empty: none) before it reads on. The session is then between records,
    // so the hook may send a notice (SendNotice); a signal handler may not
    // write to an encrypted session itself.
    void OnInterrupt(std::function<void()> hook) { _onInterrupt = std::move(hook); }

    int GetType() { return _msg.Hdr.Type; }
    int GetFlag() { return _msg.Hdr.Flag; }
    int GetLength() { return _msg.Hdr.Length; }
    int GetSock() { return _socket; }
    unsigned char* Server() { return _server; }
    int Errno() { return _errno; }
    int Connected() { return _connected; }

    MSG _msg;
    int _port;
    unsigned char* _server;  // client role: host name (own copy); server role: null
    int _socket;             // -1: none yet
    struct sockaddr_in _sockAddr;
    int _connected;
    int _errno;
    char _rhost[YM_RHOST_SIZE];

  private:
    int acceptAndFork();
    int readFrame(char** dataPtr);
    void connectionLost(int err);
    int _listening;  // 1 while this endpoint holds a listening socket
    int _sendTimeout = 0;
    int _idleTimeout = 0;
    int _maxConnections = 0;
    // True (after turning the client away) when the connection limit is
    // reached.
    bool refuseOverLimit(int fd);
    volatile int _frameOpen;  // 1 while (or after failing) writing a frame
    bool _quiet = false;
    int _answerMs = 0;
    std::function<void()> _onInterrupt;
    int writeOut(const void* buf, size_t n);
    long readIn(void* buf, size_t n, size_t chunk);
    int startServerTls();
    struct sockaddr_storage _listenAddr;
    socklen_t _listenLen = 0;  // 0: every IPv4 address
    const YmTlsContext* _serverTls = nullptr;
    int _handshakeTimeout = 0;
    std::unique_ptr<YmTls> _tls;
};

#endif
