// The authentication messages (206, 207) and the client's exchange; see
// YmAuthMsg.h.
#include "YmAuthMsg.h"

#include <string.h>

#include <cstdio>
#include <cstdlib>

#include "YmMsgTypes.h"
#include "YmTls.h"
#include "mps.h"

namespace {

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string blanked(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

// Overwrites a string's bytes before it is cleared, so that a password does
// not stay in freed memory.
void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(&s[0], s.size());
    s.clear();
}

}  // namespace

// ---- request ----

YmAuthReqMsg::~YmAuthReqMsg() { init(); }

// Wipes rather than merely clears, so both the destructor and a failing readIn leave no password
// bytes behind in the old buffers.
void YmAuthReqMsg::init() {
    wipe(_user);
    wipe(_password);
    wipe(_buf);
}

void YmAuthReqMsg::prepareForSend() {
    wipe(_buf);
    // The 3 extra bytes are the two form feeds and the closing NUL, so the appends below never
    // reallocate and leave a copy of the password in freed memory.
    _buf.reserve(_user.size() + _password.size() + 3);
    _buf.append(_user).append(1, '\f').append(_password).append(1, '\f').append(1, '\0');
}

// Starts with init(), so every false return leaves user and password empty, even when they held
// values before.
bool YmAuthReqMsg::readIn(const char* s, unsigned int len) {
    init();
    if (!s) return false;
    // The NUL that ends the payload is not part of any field.
    if (len > 0 && s[len - 1] == '\0') len--;
    const char* first = static_cast<const char*>(memchr(s, '\f', len));
    if (!first) return false;
    const char* last = s + len;
    while (last > first && last[-1] != '\f') last--;
    last--;  // the last form feed itself; first when there is only one
    size_t userLen = size_t(first - s);
    // With a single form feed, last has come back to first, and the password is empty; bytes after
    // the last form feed are never read.
    size_t passLen = last > first ? size_t(last - first - 1) : 0;
    // The same bounds that ymAuthenticate checks before sending, so a well-behaved client is never
    // refused here for length.
    if (userLen > YM_MAX_AUTH_USER || passLen > YM_MAX_AUTH_PASSWORD) return false;
    std::string user(s, userLen);
    if (hasControl(user)) return false;
    // Form feeds may appear inside the password, but a NUL may not.
    if (passLen > 0 && memchr(first + 1, '\0', passLen)) return false;
    _user = user;
    if (passLen > 0) _password.assign(first + 1, passLen);
    // user is a local copy of peer bytes; it is wiped like the fields.
    wipe(user);
    return true;
}

// ---- result ----

void YmAuthResultMsg::init() {
    _code = YM_AUTH_BAD_REQUEST;
    _user.clear();
    _text.clear();
    _buf.clear();
}

void YmAuthResultMsg::set(int code, const std::string& user, const std::string& text) {
    _code = code;
    _user = blanked(user);
    _text = blanked(text);
}

void YmAuthResultMsg::prepareForSend() {
    // An empty user or text is sent as an empty field, which readIn below reads back as empty.
    _buf = std::to_string(_code) + "\f" + _user + "\f" + _text + "\f";
    _buf.append(1, '\0');
}

int YmAuthResultMsg::send() {
    prepareForSend();
    int ret = -1;
    // Without theMPS, ret stays -1, and the failure is reported below just like a failed send.
    if (theMPS) ret = theMPS->Send(YmMsgType::AuthResult, 0, &_buf[0], int(_buf.size()), nullptr, nullptr);
    if (ret < 0) fprintf(stderr, "AUTHRESULTMSG: Send Communication Error\n");
    // The payload and fields are cleared after each send, so a message must be set() again before
    // it is sent again.
    init();
    return ret;
}

bool YmAuthResultMsg::readIn(const char* s, unsigned int len) {
    init();
    if (!s) return false;
    std::string fields[3];
    const char* p = s;
    const char* end = s + len;
    for (std::string& f : fields) {
        // Each search starts just past the previous form feed and stops at len. The NUL after the
        // third field is neither needed nor read.
        const char* ff = static_cast<const char*>(memchr(p, '\f', size_t(end - p)));
        if (!ff) {
            init();
            return false;
        }
        f.assign(p, size_t(ff - p));
        p = ff + 1;
    }
    const std::string& c = fields[0];
    // At most 9 digits, so atoi's result fits in an int (999999999 is below 2^31). On failure
    // _code keeps the YM_AUTH_BAD_REQUEST that init() set.
    if (c.empty() || c.size() > 9 || c.find_first_not_of("0123456789") != std::string::npos) return false;
    _code = atoi(c.c_str());
    // A lone blank, which is how the other messages send an empty field, is also read as empty.
    _user = fields[1] == " " ? std::string() : blanked(fields[1]);
    _text = fields[2] == " " ? std::string() : blanked(fields[2]);
    return true;
}

// ---- the client's exchange ----

namespace {

// Leaves out->user empty, so a failure never names a user; every caller returns the -1 directly.
int fail(YmAuthOutcome* out, int code, const std::string& text) {
    out->code = code;
    out->user.clear();
    out->text = text;
    return -1;
}

}  // namespace

int ymAuthenticate(MPS& mps, const std::string& user, const std::string& password, bool allowPlain,
                   YmAuthOutcome* out) {
    YmAuthOutcome ignored;
    if (!out) out = &ignored;
    *out = YmAuthOutcome();
    // A zero _port is taken as no server connection, and nothing is tried.
    if (mps._port == 0) return fail(out, YM_AUTH_BAD_REQUEST, "not connected to a server");
    // This overload calls the Msg one, which resets *out again; out is never null by then.
    return ymAuthenticate(mps._msg, user, password, allowPlain, out);
}

int ymAuthenticate(Msg& msg, const std::string& user, const std::string& password, bool allowPlain,
                   YmAuthOutcome* out) {
    YmAuthOutcome ignored;
    if (!out) out = &ignored;
    *out = YmAuthOutcome();
    // Checked before connecting, so a request the server's readIn would refuse is never sent.
    if (user.size() > YM_MAX_AUTH_USER || password.size() > YM_MAX_AUTH_PASSWORD || hasControl(user) ||
        password.find('\0') != std::string::npos)
        return fail(out, YM_AUTH_BAD_REQUEST, "the user name or password is too long or holds control characters");
    if (msg.Connect() < 0)
        return fail(out, YM_AUTH_UNAVAILABLE,
                    std::string("cannot connect to the server: ") + strerror(msg.Errno()));
    // Checked after Connect because Tls and PeerIsLoopback describe the live connection. An empty
    // password, the "who am I" question, may go over a plain connection.
    if (!password.empty() && !msg.Tls() && !allowPlain && !msg.PeerIsLoopback())
        return fail(out, YM_AUTH_NEED_TLS,
                    "not sending a password over an unencrypted connection to another machine (use TLS)");

    YmAuthReqMsg req;
    req.setUser(user);
    req.setPassword(password);
    req.prepareForSend();
    char* answer = nullptr;
    // answer is a buffer of n bytes that this function frees on every path below; GetType then
    // gives the answer's message type.
    int n = msg.Send(YmMsgType::AuthReq, 0, &req._buf[0], int(req._buf.size()), &answer);
    int type = msg.GetType();
    if (n < 0) {
        free(answer);
        return fail(out, YM_AUTH_UNAVAILABLE,
                    std::string("the connection to the server failed: ") + strerror(msg.Errno()));
    }
    // The echo holds our own password, so it is wiped before it is freed.
    if (type == YmMsgType::AuthReq) {
        // Our own request came back: this server knows no authentication.
        if (answer) explicit_bzero(answer, size_t(n));
        free(answer);
        out->code = YM_AUTH_NOT_REQUIRED;
        out->text = "the server does not authenticate its users";
        return 0;
    }
    if (type == YmMsgType::ServerDown) {
        free(answer);
        return fail(out, YM_AUTH_UNAVAILABLE, "the server is going down");
    }
    YmAuthResultMsg res;
    // readIn runs only for a 207; any other type counts as unreadable.
    bool ok = type == YmMsgType::AuthResult && res.readIn(answer, unsigned(n));
    free(answer);
    if (!ok) return fail(out, YM_AUTH_BAD_REQUEST, "the server's answer to the authentication could not be read");

    out->code = res._code;
    // The server's own sentence is appended in parentheses, e.g. text "2 tries left" gives " (2
    // tries left)".
    std::string said = res._text.empty() ? std::string() : " (" + res._text + ")";
    switch (res._code) {
    case YM_AUTH_OK:
        // An OK without a user gives the login nothing to name, so it is turned into a failure
        // with code YM_AUTH_BAD_REQUEST.
        if (res._user.empty()) return fail(out, YM_AUTH_BAD_REQUEST, "the server authenticated nobody");
        out->user = res._user;
        out->text = "authenticated as " + res._user;
        return 1;
    case YM_AUTH_NOT_REQUIRED:
        out->text = "the server does not authenticate its users";
        return 0;
    case YM_AUTH_FAILED:
        out->text = "wrong user name or password" + said;
        return -1;
    case YM_AUTH_NEED_TLS:
        out->text = "the server takes passwords only over TLS" + said;
        return -1;
    case YM_AUTH_TOO_MANY:
        out->text = "too many failed attempts: the server closed the connection" + said;
        return -1;
    case YM_AUTH_OTHER_USER:
        out->text = "the connection is authenticated as another user" + said;
        return -1;
    case YM_AUTH_CERT_ONLY:
        out->text = "the server takes client certificates only" + said;
        return -1;
    case YM_AUTH_UNAVAILABLE:
        out->text = "the server cannot check passwords now" + said;
        return -1;
    default:
        out->text = "the server refused the authentication (code " + std::to_string(res._code) + ")" + said;
        return -1;
    }
}
