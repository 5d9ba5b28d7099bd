// The client's session; see YmCliSession.h.
#include "YmCliSession.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YmMsgTypes.h"

namespace {

// The socket and frame type of the cancel an interrupt sends: a signal
// handler's only way to them. drusk is one thread.
volatile sig_atomic_t gCancelSock = -1;
volatile sig_atomic_t gCancelType = 0;
volatile sig_atomic_t gCancelAsked = 0;  // an interrupt came; the cancel is the reader's to send

void sendCancel(int) {
    // One header-only frame, written in one piece.
    unsigned char frame[12] = {0};
    uint32_t type = htonl(uint32_t(gCancelType));
    memcpy(frame, &type, 4);
    if (gCancelSock >= 0) (void)send(gCancelSock, frame, sizeof frame, MSG_NOSIGNAL);
    gCancelAsked = 1;
    signal(SIGINT, SIG_DFL);
}

}  // namespace

YmCliSession::YmCliSession() {
    const char* u = getenv("USER");
    if (struct passwd* pw = getpwuid(getuid())) _user = pw->pw_name;
    if (_user.empty() && u) _user = u;
    gid_t gid = getgid();
    if (struct group* gr = getgrgid(gid)) _group = gr->gr_name;
    _groupId = std::to_string(long(gid));
}

bool YmCliSession::open(std::string* why, bool* unresolved) {
    YmClientLogin who{_user, _group, _groupId, _password};
    return YmClientConn::open(_host, _port, who, why, unresolved);
}

bool YmCliSession::receiveCancellable(int cancelType, YmCliAnswer* out, std::string* why) {
    gCancelType = cancelType;
    gCancelAsked = 0;
    // A plain socket takes the cancel frame from the handler itself; an
    // encrypted one only between its records, from the interrupted read.
    bool tls = encrypted();
    gCancelSock = tls ? -1 : socket();
    if (tls)
        onInterrupt([this, cancelType] {
            if (gCancelAsked == 1) {
                gCancelAsked = 2;
                sendNotice(cancelType);
            }
        });
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = sendCancel;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old);
    bool got = receive(out, why);
    sigaction(SIGINT, &old, nullptr);
    gCancelSock = -1;
    if (tls) onInterrupt(nullptr);
    return got;
}

bool ymCliNumberOption(char opt, const char* arg, const char* what, unsigned long max,
                       unsigned long* v) {
    if (ymCliNumber(arg, max, v)) return true;
    fprintf(stderr, "drusk: -%c wants %s, not %s\n", opt, what, arg);
    return false;
}

void ymCliSplitList(const char* list, std::vector<std::string>* out) {
    std::string l = list;
    size_t at = 0;
    while (at <= l.size()) {
        size_t comma = l.find(',', at);
        if (comma == std::string::npos) comma = l.size();
        if (comma > at) out->push_back(l.substr(at, comma - at));
        at = comma + 1;
    }
}
