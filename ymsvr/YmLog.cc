// The server's log; see YmLog.h.
#include "YmLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "YmInitModel.h"
#include "YmServer.h"
#include "YmText.h"

namespace {

// A user name comes from the client: control characters, blanks and
// backslashes are written as \xNN, so that a name cannot forge a log line
// or a field of the context.
std::string logSafe(const char* s) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
        if (*p <= ' ' || *p == 0x7f || *p == '\\') {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", *p);
            out += buf;
        } else {
            out.push_back(char(*p));
        }
    }
    return out;
}

}  // namespace

bool ymLogToJournal() {
    // "DEV:INODE" of the stream systemd connected; a child that inherited the
    // variable but writes elsewhere must not count.
    const char* v = getenv("JOURNAL_STREAM");
    unsigned long long dev = 0, ino = 0;
    struct stat st;
    if (!v || sscanf(v, "%llu:%llu", &dev, &ino) != 2 || fstat(2, &st) != 0) return false;
    return st.st_dev == dev && st.st_ino == ino;
}

void ymLogOpen(bool echo) {
    openlog("ymsvr", LOG_PID | (echo && !ymLogToJournal() ? LOG_PERROR : 0), LOG_USER);
}

std::string ymLogContext() {
    std::string out;
    struct sockaddr_storage sa;
    socklen_t len = sizeof sa;
    int fd = theMPS ? theMPS->GetSock() : -1;
    if (fd >= 0 && getpeername(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) == 0) {
        char host[INET6_ADDRSTRLEN] = "";
        unsigned port = 0;
        if (sa.ss_family == AF_INET) {
            auto* in = reinterpret_cast<struct sockaddr_in*>(&sa);
            inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
            port = ntohs(in->sin_port);
        } else if (sa.ss_family == AF_INET6) {
            auto* in = reinterpret_cast<struct sockaddr_in6*>(&sa);
            inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
            port = ntohs(in->sin6_port);
        }
        if (*host) out += "client=" + std::string(host) + ":" + std::to_string(port) + " ";
    }
    if (theInitModel && theInitModel->_localUsr.slength > 1)
        out += "user=" + logSafe(ymText(theInitModel->_localUsr)) + " ";
    return out;
}

void ymLog(int priority, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    syslog(priority, "%s%s", ymLogContext().c_str(), text);
}

void ymNotifyReady() {
    const char* env = getenv("NOTIFY_SOCKET");
    if (!env || !*env) return;
    std::string path = env;
    // The connection processes have nothing to tell the service manager.
    unsetenv("NOTIFY_SOCKET");
    sockaddr_un addr{};
    if ((path[0] != '/' && path[0] != '@') || path.size() >= sizeof addr.sun_path) return;
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    if (path[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket's name
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    std::string msg = "READY=1\nMAINPID=" + std::to_string(getpid()) + "\n";
    sendto(fd, msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
           socklen_t(offsetof(sockaddr_un, sun_path) + path.size()));
    close(fd);
}
