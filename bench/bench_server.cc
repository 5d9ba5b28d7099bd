// The server as the benchmarks drive it; see bench_server.h.
#include "bench_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YmInitMsg.h"
#include "YmMsgTypes.h"
#include "YmSrchMsg.h"

namespace bench {

namespace {

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool readAll(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

int be32(const unsigned char* p) {
    return int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// A frame written in one piece, so that the client's own writing does not
// weigh on what is measured.
std::string frame(int type, const YmStr& payload) {
    unsigned char h[12] = {0};
    uint32_t t = htonl(uint32_t(type)), l = htonl(payload.slength);
    memcpy(h, &t, 4);
    memcpy(h + 8, &l, 4);
    return std::string(reinterpret_cast<char*>(h), 12) +
           std::string(reinterpret_cast<const char*>(payload.data), payload.slength);
}

// Sends a frame and reads the answer of type want into *body.
bool exchange(int fd, const std::string& out, int want, std::vector<char>* body) {
    unsigned char h[12];
    if (!writeAll(fd, out.data(), out.size()) || !readAll(fd, reinterpret_cast<char*>(h), 12) || be32(h) != want ||
        be32(h + 8) < 0)
        return false;
    size_t n = size_t(be32(h + 8));
    body->resize(n + 1);
    if (!readAll(fd, body->data(), n)) return false;
    (*body)[n] = '\0';
    body->resize(n + 1);
    return true;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

bool Server::start(const std::string& ymsvr, const std::string& settings) {
    for (int attempt = 0; attempt < 20; attempt++) {
        port_ = 20000 + int((getpid() * 7919 + attempt * 104729) % 30000);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("FULSEARCH", settings.c_str(), 1);
            std::string p = std::to_string(port_);
            // Run as root, the server must be told that it may stay root.
            if (geteuid() == 0)
                execl(ymsvr.c_str(), "ymsvr", "-p", p.c_str(), "-u", "root", static_cast<char*>(nullptr));
            else
                execl(ymsvr.c_str(), "ymsvr", "-p", p.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; i++) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // the port was taken
            int fd = connectTo(port_);
            if (fd >= 0) {
                // A probe: its connection process ends at the quit.
                quit(fd);
                return true;
            }
            usleep(20000);
        }
        stop();
    }
    return false;
}

int Server::connect() const { return connectTo(port_); }

pid_t Server::connectionPid() const {
    pid_t best = -1;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    while (struct dirent* e = readdir(d)) {
        pid_t p = pid_t(atoi(e->d_name));
        if (p <= 0) continue;
        std::string path = "/proc/" + std::string(e->d_name) + "/stat";
        FILE* f = fopen(path.c_str(), "r");
        if (!f) continue;
        char line[1024];
        size_t n = fread(line, 1, sizeof line - 1, f);
        fclose(f);
        line[n] = '\0';
        // The parent follows the command name in brackets and the state.
        const char* rp = strrchr(line, ')');
        int ppid = 0;
        char state = 0;
        if (rp && sscanf(rp + 1, " %c %d", &state, &ppid) == 2 && ppid == pid_ && state != 'Z' && p > best)
            best = p;
    }
    closedir(d);
    return best;
}

void Server::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool login(int fd) {
    YmInitReqMsg req;
    req.setUsr("bench");
    req.setGroup("bench");
    req.prepareForSend();
    std::vector<char> body;
    return exchange(fd, frame(YmMsgType::InitReq, req._buf), YmMsgType::InitResult, &body);
}

long search(int fd, const std::string& db, const std::string& text, unsigned maxHits, bool count, long* bytes,
            std::vector<char>* answer) {
    YmSrchReqMsg req;
    req.setSrchDBs(db.c_str());
    std::string q = "0\n" + text + "\n";
    req.setQuery(q.c_str());
    req.setMaxHits(maxHits);
    req.setNear(10);
    req.setCount(count);
    req.prepareForSend();
    std::vector<char> own;
    std::vector<char>* body = answer ? answer : &own;
    if (!exchange(fd, frame(YmMsgType::SrchReq, req._buf), YmMsgType::SrchResult, body)) {
        fprintf(stderr, "bench: no answer from the server for %s\n", text.c_str());
        exit(1);
    }
    YmSrchResultMsg res;
    res.readIn(body->data(), unsigned(body->size() - 1), 1);
    if (res._errCode != 0) {
        fprintf(stderr, "bench: the server failed %s\n", text.c_str());
        exit(1);
    }
    *bytes = long(body->size() - 1);
    return long(res._hits);
}

void quit(int fd) {
    std::string q = frame(YmMsgType::Quit, YmStr());
    writeAll(fd, q.data(), q.size());
    close(fd);
}

double pssMB(pid_t pid) {
    if (pid <= 0) return 0;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Pss: %lf kB", &kb) == 1) break;
    fclose(f);
    return kb / 1024;
}

}  // namespace bench
