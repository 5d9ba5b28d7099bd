// The authentication service; see YmAuthModel.h.
#include "YmAuthModel.h"

#include <errno.h>
#include <netdb.h>
#include <security/pam_appl.h>
#include <string.h>
#include <time.h>

#include <cstdlib>

#include "YmLog.h"
#include "YmMsgTypes.h"
#include "mps.h"

// Set by main; stays null where main creates no model.
YmAuthModel* theAuthModel = nullptr;

namespace {

// What the conversation hands to PAM; lives on the checker's stack.
struct ConvData {
    // Points at the caller's strings. converse copies them with strdup, because PAM frees the
    // responses.
    const std::string* user;
    const std::string* password;
};

// Answers PAM's prompts from what the client sent; nothing ever waits for a
// person. The responses are PAM's to free.
int converse(int n, const struct pam_message** msgs, struct pam_response** out, void* appdata) {
    // Refuses counts outside 1..PAM_MAX_NUM_MSG and a null out pointer before it allocates
    // anything.
    if (n <= 0 || n > PAM_MAX_NUM_MSG || !out) return PAM_CONV_ERR;
    auto* data = static_cast<ConvData*>(appdata);
    // calloc zeroes every entry, so error and info messages, which get no answer, keep a null
    // resp.
    auto* resp = static_cast<struct pam_response*>(calloc(size_t(n), sizeof(struct pam_response)));
    if (!resp) return PAM_BUF_ERR;
    for (int i = 0; i < n; i++) {
        const char* answer = nullptr;
        switch (msgs[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = data->password->c_str();
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = data->user->c_str();
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            // A prompt style this function does not know fails the whole conversation. Answers
            // already given are wiped and freed first, so no password copy is left in freed
            // memory.
            for (int j = 0; j < i; j++)
                if (resp[j].resp) {
                    explicit_bzero(resp[j].resp, strlen(resp[j].resp));
                    free(resp[j].resp);
                }
            free(resp);
            return PAM_CONV_ERR;
        }
        if (answer) {
            resp[i].resp = strdup(answer);
            // If strdup fails, the answers made so far are freed and PAM is told the buffer
            // failed.
            if (!resp[i].resp) {
                for (int j = 0; j < i; j++) free(resp[j].resp);
                free(resp);
                return PAM_BUF_ERR;
            }
        }
    }
    *out = resp;
    return PAM_SUCCESS;
}

// PAM modules may ask for a pause after a failure; the server makes its own,
// the same for every kind of failure, so theirs is skipped.
void noPamDelay(int, unsigned, void*) {}

// Sleeps for ms milliseconds; 1500, for instance, becomes {1, 500000000}. After a signal,
// nanosleep leaves the remaining time in left, so the loop sleeps only what is left and the total
// pause is not cut short.
void pauseMs(int ms) {
    if (ms <= 0) return;
    struct timespec left = {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// Unset, empty or "0" is false, and "1" is true. Anything else fails with the reason in *err and
// leaves *value untouched.
bool envFlag(const char* name, bool* value, std::string* err) {
    const char* v = getenv(name);
    if (!v || !*v || strcmp(v, "0") == 0) {
        *value = false;
        return true;
    }
    if (strcmp(v, "1") == 0) {
        *value = true;
        return true;
    }
    *err = std::string(name) + "=" + v + " is neither 0 nor 1";
    return false;
}

// A user name from the wire, fit for a log line.
std::string logName(const std::string& s) {
    std::string out;
    // Control characters, DEL and spaces become '?', so a name from the wire stays one word on one
    // log line.
    for (unsigned char c : s) out += c < 0x20 || c == 0x7f || c == ' ' ? '?' : char(c);
    return out.empty() ? "(none)" : out;
}

}  // namespace

// Stops at the first bad variable, keeping the fields already set. The service keeps its default
// unless YM_PAM_SERVICE is non-empty. A name with '/' or longer than 64 characters is refused. Any
// non-empty YM_TLS_CLIENT_CA turns on certificate users.
bool YmAuthSettings::fromEnv(std::string* err) {
    const char* mode = getenv("YM_AUTH");
    if (!mode || !*mode || strcmp(mode, "none") == 0) {
        pam = false;
    } else if (strcmp(mode, "pam") == 0) {
        pam = true;
    } else {
        *err = std::string("YM_AUTH=") + mode + " is not known (none or pam)";
        return false;
    }
    const char* svc = getenv("YM_PAM_SERVICE");
    if (svc && *svc) {
        if (strchr(svc, '/') || strlen(svc) > 64) {
            *err = std::string("YM_PAM_SERVICE=") + svc + " is not a service name";
            return false;
        }
        service = svc;
    }
    if (!envFlag("YM_AUTH_PLAIN_OK", &plainOk, err)) return false;
    const char* ca = getenv("YM_TLS_CLIENT_CA");
    certUsers = ca && *ca;
    return true;
}

bool ymAuthPasswordAllowed(const struct sockaddr* peer, socklen_t len, bool tls, bool plainOk) {
    return tls || plainOk || ymIsLoopbackAddress(peer, len);
}

int ymPamCheck(const std::string& service, const std::string& user, const std::string& password,
               const char* rhost, std::string* authUser, std::string* why) {
    // Both outputs are cleared first, so a failed check never leaves an earlier user in *authUser.
    authUser->clear();
    why->clear();
    // conv points at this stack frame. That holds because pam_end runs before the function
    // returns.
    ConvData data = {&user, &password};
    struct pam_conv conv = {converse, &data};
    pam_handle_t* h = nullptr;
    int rc = pam_start(service.c_str(), user.c_str(), &conv, &h);
    if (rc != PAM_SUCCESS) {
        *why = std::string("pam_start: ") + pam_strerror(h, rc);
        // pam_start may leave a handle even when it fails; that handle is ended too.
        if (h) pam_end(h, rc);
        return rc;
    }
    // Installs the do-nothing delay callback, so only the server's own pause in requestAuth
    // applies.
    pam_set_item(h, PAM_FAIL_DELAY, reinterpret_cast<const void*>(noPamDelay));
    if (rhost && *rhost) pam_set_item(h, PAM_RHOST, rhost);
    // Empty passwords are refused. The account check runs only after authentication has succeeded,
    // and its failure code is the one returned.
    rc = pam_authenticate(h, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(h, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) {
        const void* item = nullptr;
        // A module may have settled on another spelling of the name.
        if (pam_get_item(h, PAM_USER, &item) == PAM_SUCCESS && item && *static_cast<const char*>(item))
            *authUser = static_cast<const char*>(item);
        else
            *authUser = user;
    } else {
        *why = pam_strerror(h, rc);
    }
    // pam_end gets the last status, so modules see whether the check passed.
    pam_end(h, rc);
    return rc;
}

// Routes AuthReq frames to requestAuth, with this model as its t argument.
void YmAuthModel::init() { theMPS->Register(YmMsgType::AuthReq, requestAuth, this); }

void YmAuthModel::adoptCertificate() {
    // Acts only while no user is set. Once _user is filled, by certificate or password, later
    // calls change nothing and log nothing.
    if (!_user.empty() || !_settings.certUsers || !theMPS) return;
    std::string cn = theMPS->_msg.PeerCertUser();
    // A certificate with an empty name or one longer than YM_MAX_AUTH_USER gives no user, and the
    // connection must use a password.
    if (cn.empty() || cn.size() > YM_MAX_AUTH_USER) return;
    _user = cn;
    ymLog(LOG_AUTH | LOG_NOTICE, "ymsvr: authenticated %s by client certificate", logName(_user).c_str());
}

const std::string& YmAuthModel::user() {
    // Adopting here first means a verified certificate counts even if the client never sent a 206.
    adoptCertificate();
    return _user;
}

bool YmAuthModel::loginAllowed(const char* user) {
    if (!_settings.required()) return true;
    adoptCertificate();
    // When authentication is required, a login must name exactly the authenticated user. A null
    // name, or no authenticated user, refuses it.
    return !_user.empty() && user && _user == user;
}

void YmAuthModel::answer(int code, const std::string& text) {
    // The user name goes back only with YM_AUTH_OK and YM_AUTH_OTHER_USER; every other answer
    // carries an empty user.
    _result.set(code, code == YM_AUTH_OK || code == YM_AUTH_OTHER_USER ? _user : std::string(), text);
    _result.send();
}

// Every path answers once and returns 1. The order matters: the certificate is adopted before the
// request is judged, so a certificate user gets YM_AUTH_OK or YM_AUTH_OTHER_USER rather than
// having a password checked.
int YmAuthModel::requestAuth(void* t, int, char* dataPtr, int len, char**, int*) {
    YmAuthModel* m = static_cast<YmAuthModel*>(t);
    if (!m->_settings.required()) {
        m->answer(YM_AUTH_NOT_REQUIRED, "this server takes logins without authentication");
        return 1;
    }
    m->adoptCertificate();
    // A negative length is read as 0.
    bool readable = m->_req.readIn(dataPtr, len < 0 ? 0u : unsigned(len));
    std::string user = m->_req._user;
    std::string password = m->_req._password;
    // _req is reset right after its fields are copied, so the member keeps nothing of this request
    // whatever path follows.
    m->_req.init();
    if (!readable) {
        m->answer(YM_AUTH_BAD_REQUEST, "the authentication request could not be read");
        return 1;
    }
    if (!m->_user.empty()) {
        // Authenticated already (by certificate or an earlier exchange): the
        // same user, or the question "who am I", needs no second check.
        if (user.empty() || user == m->_user)
            m->answer(YM_AUTH_OK, "authenticated as " + m->_user);
        else
            m->answer(YM_AUTH_OTHER_USER, "this connection is authenticated as " + m->_user);
        // Every return after the copy wipes the local password first.
        explicit_bzero(&password[0], password.size());
        return 1;
    }
    // Authentication is required but PAM is off, so certUsers is what turned it on; only a
    // certificate can authenticate here.
    if (!m->_settings.pam) {
        m->answer(YM_AUTH_CERT_ONLY, "this server authenticates by client certificate only");
        explicit_bzero(&password[0], password.size());
        return 1;
    }
    if (user.empty()) {
        m->answer(YM_AUTH_FAILED, "give a user name and password");
        explicit_bzero(&password[0], password.size());
        return 1;
    }
    struct sockaddr_storage peer;
    socklen_t plen = sizeof peer;
    // If getpeername fails, the peer is passed as null, which ymAuthPasswordAllowed treats as not
    // loopback.
    bool known = getpeername(theMPS->GetSock(), reinterpret_cast<struct sockaddr*>(&peer), &plen) == 0;
    bool tls = theMPS->_msg.Tls() != nullptr;
    if (!ymAuthPasswordAllowed(known ? reinterpret_cast<struct sockaddr*>(&peer) : nullptr, known ? plen : 0, tls,
                               m->_settings.plainOk)) {
        ymLog(LOG_AUTH | LOG_WARNING, "ymsvr: password of %s refused: unencrypted connection from another machine",
              logName(user).c_str());
        m->answer(YM_AUTH_NEED_TLS,
                  "passwords are taken over TLS or from this machine only (the server sets YM_AUTH_PLAIN_OK=1 to "
                  "allow them)");
        explicit_bzero(&password[0], password.size());
        return 1;
    }

    // The numeric address: a name lookup could stall the answer.
    char rhost[NI_MAXHOST] = "";
    if (known && getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), plen, rhost, sizeof rhost, nullptr, 0,
                             NI_NUMERICHOST) != 0)
        rhost[0] = '\0';
    std::string authUser, why;
    int rc = ymPamCheck(m->_settings.service, user, password, rhost, &authUser, &why);
    explicit_bzero(&password[0], password.size());
    // Success also needs a non-empty name within YM_MAX_AUTH_USER. Otherwise the attempt counts as
    // a failure even though PAM accepted it.
    if (rc == PAM_SUCCESS && !authUser.empty() && authUser.size() <= YM_MAX_AUTH_USER) {
        m->_user = authUser;
        ymLog(LOG_AUTH | LOG_NOTICE, "ymsvr: authenticated %s by password", logName(authUser).c_str());
        m->answer(YM_AUTH_OK, "authenticated as " + authUser);
        return 1;
    }

    // Failures add up over this model's life; nothing in this file resets the count.
    m->_failures++;
    ymLog(LOG_AUTH | LOG_WARNING, "ymsvr: authentication of %s failed (%d of %d): %s", logName(user).c_str(),
          m->_failures, m->_settings.maxFailures, why.c_str());
    // The same pause for every failure, so that trying is slow and the time
    // tells nothing.
    pauseMs(m->_settings.failDelayMs);
    // These codes mean the password could not be checked at all. They still cost the pause and a
    // try, but the answer says the check was unavailable rather than that the password was wrong.
    bool broken = rc == PAM_ABORT || rc == PAM_BUF_ERR || rc == PAM_SYSTEM_ERR || rc == PAM_CONV_ERR ||
                  rc == PAM_AUTHINFO_UNAVAIL;
    // With maxFailures 3, the third failure closes the connection. After the first, left is 3 - 1
    // = 2, and the answer ends with "2 tries left".
    if (m->_failures >= m->_settings.maxFailures) {
        m->answer(YM_AUTH_TOO_MANY, "too many failed attempts; closing the connection");
        ymLog(LOG_AUTH | LOG_WARNING, "ymsvr: closing the connection after %d failed authentications",
              m->_failures);
        // The loop's next receive finds the connection closed and ends the
        // process.
        theMPS->Close();
        return 1;
    }
    int left = m->_settings.maxFailures - m->_failures;
    std::string tries = std::to_string(left) + (left == 1 ? " try" : " tries") + " left";
    if (broken)
        m->answer(YM_AUTH_UNAVAILABLE, "the password could not be checked; " + tries);
    else
        m->answer(YM_AUTH_FAILED, "wrong user name or password; " + tries);
    return 1;
}
