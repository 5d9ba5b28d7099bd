// The authentication exchange that comes before the login on a server that
// checks who logs in.
//
// YmAuthReqMsg (206, client to server, flag 0) carries a user name and a
// password; YmAuthResultMsg (207, server to client, flag 0) answers with a
// code, the authenticated user and a sentence for people. A connection whose
// TLS client certificate the server accepted is authenticated already; a 206
// with an empty user and an empty password asks which user that is.
//
// A server that does not know 206 sends it back unchanged, as it does with
// every unknown type; a client takes that echo as "no authentication here"
// and logs in as before. The login (201) that follows must name the
// authenticated user.
//
// Payloads are fields each followed by a form feed, then a NUL that the
// frame's Length counts. Unlike the other messages an empty field is sent
// empty (not as a blank), and the password is the last field and may itself
// hold form feeds: everything between the first form feed and the last one
// is the password.
#ifndef YM_AUTH_MSG_H
#define YM_AUTH_MSG_H

#include <string>

class MPS;
class Msg;

// Longest user name and password a request may carry (bytes). A user name
// is a login name or a certificate's common name; a password of a kilobyte
// is far beyond any typed one, and the bound keeps what a peer makes the
// server copy into the password checker small.
constexpr unsigned int YM_MAX_AUTH_USER = 256;
constexpr unsigned int YM_MAX_AUTH_PASSWORD = 1024;

// The answer's codes.
enum YmAuthCode {
    YM_AUTH_OK = 0,             // authenticated as the answer's user
    YM_AUTH_NOT_REQUIRED = 1,   // this server takes logins without authentication
    YM_AUTH_FAILED = 2,         // wrong user or password (the text says how many tries remain)
    YM_AUTH_NEED_TLS = 3,       // passwords are taken over TLS or from this machine only
    YM_AUTH_TOO_MANY = 4,       // too many failures: the server closes the connection
    YM_AUTH_BAD_REQUEST = 5,    // the request could not be read
    YM_AUTH_OTHER_USER = 6,     // the connection is authenticated as another user already
    YM_AUTH_UNAVAILABLE = 7,    // the server could not check the password (its own fault)
    YM_AUTH_CERT_ONLY = 8,      // this server authenticates by client certificate only
};

class YmAuthReqMsg {
  public:
    YmAuthReqMsg() { init(); }
    virtual ~YmAuthReqMsg();  // wipes the password
    virtual const char* className() const { return "YmAuthReqMsg"; }
    // Empty user and password, empty payload (the old password is wiped).
    virtual void init();

    void setUser(const std::string& u) { _user = u; }
    void setPassword(const std::string& p) { _password = p; }
    void prepareForSend();

    // Grammar: user FF password FF NUL. user is the bytes before the first
    // form feed: at most YM_MAX_AUTH_USER, no control characters. password
    // is the bytes between the first and the last form feed (it may hold
    // form feeds, no NUL), at most YM_MAX_AUTH_PASSWORD. The NUL at the end
    // may be missing; nothing after the last form feed is read. Reads at
    // most len bytes. False, with both fields empty, for anything else.
    bool readIn(const char* s, unsigned int len);

    std::string _user;
    std::string _password;
    std::string _buf;  // the encoded payload with its NUL
};

class YmAuthResultMsg {
  public:
    YmAuthResultMsg() { init(); }
    virtual ~YmAuthResultMsg() = default;
    virtual const char* className() const { return "YmAuthResultMsg"; }
    // Code YM_AUTH_BAD_REQUEST, empty user and text, empty payload.
    virtual void init();

    // Control characters of user and text become blanks.
    void set(int code, const std::string& user, const std::string& text);
    void prepareForSend();
    // Sends 207 with flag 0 through theMPS without waiting, then init().
    // Returns the send's result.
    int send();

    // Grammar: code FF user FF text FF NUL; code is decimal, user and text
    // may be empty (a single blank also reads as empty). False, with the
    // message as init() made it, when the code is not a number or a field
    // is missing. Reads at most len bytes and needs no NUL.
    bool readIn(const char* s, unsigned int len);

    int _code;
    std::string _user;
    std::string _text;
    std::string _buf;  // the encoded payload with its NUL
};

// What ymAuthenticate found out.
struct YmAuthOutcome {
    int code = YM_AUTH_BAD_REQUEST;  // the server's code; YM_AUTH_NOT_REQUIRED for an older server
    std::string user;                // the authenticated user (when the result is 1)
    std::string text;                // why, in words, for people (always set)
};

// The client's side of the exchange over mps, which is in the client role
// (connected or not; it connects first; with TLS already started by
// Msg::StartTls). Sends 206 for user and password and waits for the answer.
//
// Returns 1 when the connection is authenticated (out->user is the user the
// login must name; with a client certificate that is the certificate's
// user, whatever user was given), 0 when the server needs no authentication
// (an older server's echo of 206, or code YM_AUTH_NOT_REQUIRED: log in as
// before), -1 on failure, with out->code and a sentence in out->text
// (wrong password, too many tries, the server wants TLS, the connection
// failed, ...). After YM_AUTH_TOO_MANY or a connection failure the
// connection is gone.
//
// A password is never sent over a plain connection to a server that is not
// on this machine unless allowPlain is set: the function then fails with
// YM_AUTH_NEED_TLS without sending anything. An empty user and password
// sends the question "who am I" that a certificate answers.
int ymAuthenticate(MPS& mps, const std::string& user, const std::string& password, bool allowPlain,
                   YmAuthOutcome* out);
// The same over one endpoint of the client role (a program's own
// connection, as the client library's).
int ymAuthenticate(Msg& msg, const std::string& user, const std::string& password, bool allowPlain,
                   YmAuthOutcome* out);

#endif
