// The server's authentication service: who may log in on this connection.
//
// Without settings the server trusts its network: every login (201) is taken
// as it names its user, and an authentication request (206) is answered
// "not required". With YM_AUTH=pam, or with client certificates
// (YM_TLS_CLIENT_CA), a connection must authenticate before its login: by
// the 206 exchange, whose user name and password are checked through PAM,
// or by a client certificate the TLS handshake verified, whose common name
// is the user. The login must then name that user; any other login, and any
// login before the authentication, is answered with error code
// YM_LOGIN_NOT_AUTHENTICATED and leaves the connection logged out, so its
// requests get what requests before a login get.
//
// A failed password is answered after a pause (YmAuthSettings::failDelayMs)
// and logged with the user and the client, never the password; after
// maxFailures failures the connection is answered YM_AUTH_TOO_MANY and
// closed. Passwords are refused over a plain connection from another machine
// unless YM_AUTH_PLAIN_OK=1.
#ifndef YM_AUTH_MODEL_H
#define YM_AUTH_MODEL_H

#include <sys/socket.h>

#include <string>

#include "YmAuthMsg.h"

struct YmAuthSettings {
    bool pam = false;                 // YM_AUTH=pam
    std::string service = "ymsvr";    // YM_PAM_SERVICE
    bool plainOk = false;             // YM_AUTH_PLAIN_OK=1
    bool certUsers = false;           // YM_TLS_CLIENT_CA is set
    int failDelayMs = 1000;
    int maxFailures = 3;

    // Whether a connection must authenticate before its login.
    bool required() const { return pam || certUsers; }

    // Reads YM_AUTH ("", "none" or "pam"), YM_PAM_SERVICE, YM_AUTH_PLAIN_OK
    // ("", "0" or "1") and YM_TLS_CLIENT_CA. False, with the reason in *err,
    // for any other value.
    bool fromEnv(std::string* err);
};

// Whether a password may be checked on a connection from peer: over TLS,
// from a loopback address (127/8, ::1, 127/8 mapped into IPv6), or anywhere
// when plainOk. A null peer counts as not loopback.
bool ymAuthPasswordAllowed(const struct sockaddr* peer, socklen_t len, bool tls, bool plainOk);

// Checks user and password with the PAM service: authentication, then the
// account (expired, locked). The conversation answers prompts without echo
// with the password and prompts with echo with the user name, and never
// waits for anybody. Returns PAM_SUCCESS with the user PAM settled on in
// *authUser, else the PAM code with its text in *why.
int ymPamCheck(const std::string& service, const std::string& user, const std::string& password,
               const char* rhost, std::string* authUser, std::string* why);

class YmAuthModel {
  public:
    explicit YmAuthModel(const YmAuthSettings& s) : _settings(s) {}
    virtual ~YmAuthModel() = default;
    virtual const char* className() const { return "YmAuthModel"; }

    // Registers 206.
    void init();

    static int requestAuth(void* t, int flag, char* dataPtr, int len, char** res, int* rlen);

    // Whether a login naming user may go ahead on this connection.
    bool loginAllowed(const char* user);
    // The authenticated user of this connection, empty when none.
    const std::string& user();

    const YmAuthSettings& settings() const { return _settings; }

  private:
    // Takes the verified client certificate's user, if any, as this
    // connection's user.
    void adoptCertificate();
    void answer(int code, const std::string& text);
    YmAuthSettings _settings;
    std::string _user;
    int _failures = 0;
    YmAuthReqMsg _req;
    YmAuthResultMsg _result;
};

// Null when main created none (never in the server itself).
extern YmAuthModel* theAuthModel;

#endif
