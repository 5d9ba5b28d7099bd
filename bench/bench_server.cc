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

// A bare TCP connect, to see whether the server listens yet.
bool listening(int port) {
    // SOCK_CLOEXEC keeps the probe socket from leaking into a server child that start() forks
    // while the socket is open.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect succeeds only once the server has bound the port and listens on loopback; a
    // failed socket() counts as not listening.
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The probe is closed whatever the outcome, so every call opens and closes exactly one
    // connection.
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace

bool Server::start(const std::string& ymsvr, const std::string& settings) {
    for (int attempt = 0; attempt < 20; attempt++) {
        // The port always lies in 20000..49999 and changes with each attempt; for pid 1000,
        // attempt 0 gives 7919000 % 30000 = 29000, so port 49000, and attempt 1 adds 104729 to
        // give 13729, so port 33729.
        port_ = 20000 + int((getpid() * 7919 + attempt * 104729) % 30000);
        pid_ = fork();
        if (pid_ == 0) {
            // Set in the child only, so the benchmark's own environment keeps its value of
            // FULSEARCH.
            setenv("FULSEARCH", settings.c_str(), 1);
            std::string p = std::to_string(port_);
            // Run as root, the server must be told that it may stay root.
            if (geteuid() == 0)
                execl(ymsvr.c_str(), "ymsvr", "-p", p.c_str(), "-u", "root", static_cast<char*>(nullptr));
            else
                execl(ymsvr.c_str(), "ymsvr", "-p", p.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the parent's atexit handlers and stdio
            // buffers, and the parent's waitpid then sees the exit and moves on to the next port.
            _exit(127);
        }
        // At most 500 polls of 20 ms each, about ten seconds, before this port is given up.
        for (int i = 0; i < 500; i++) {
            int status;
            // Any exit of the child ends the wait, a failed exec included, not only a port already
            // in use.
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // the port was taken
            // A probe: its connection process ends when it closes.
            if (listening(port_)) return true;
            usleep(20000);
        }
        // Kills and reaps the child before the next attempt; after 20 failed attempts pid_ is -1
        // and the caller gets false.
        stop();
    }
    return false;
}

bool Server::open(YmClientConn* c) const {
    std::string why;
    // Success needs both the connection and a login error of 0; the failure text in why is
    // dropped.
    return c->open("127.0.0.1", port_, {"bench", "bench", "", ""}, &why) && c->loginError() == 0;
}

pid_t Server::connectionPid() const {
    pid_t best = -1;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    while (struct dirent* e = readdir(d)) {
        // Names under /proc that are not numbers give atoi 0 and are skipped.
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
        // Only live (non-zombie) children of the started server count, and the highest pid among
        // them wins.
        if (rp && sscanf(rp + 1, " %c %d", &state, &ppid) == 2 && ppid == pid_ && state != 'Z' && p > best)
            best = p;
    }
    closedir(d);
    return best;
}

void Server::stop() {
    // A no-op when nothing runs, so the destructor may call it after an explicit stop.
    if (pid_ <= 0) return;
    // SIGINT, then a blocking wait: the call returns only when the server has exited and been
    // reaped.
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

long search(YmClientConn& c, const std::string& db, const std::string& text, unsigned maxHits,
            bool count, long* bytes) {
    YmSrchReqMsg req;
    req.setSrchDBs(db.c_str());
    // The query is the field number 0 on its own line, then the text and a newline.
    std::string q = "0\n" + text + "\n";
    req.setQuery(q.c_str());
    req.setMaxHits(maxHits);
    req.setNear(10);
    req.setCount(count);
    req.prepareForSend();
    YmClientAnswer ans;
    std::string why;
    // Any failure ends the whole benchmark with status 1 rather than returning an error to the
    // caller.
    if (!c.request(YmMsgType::SrchReq, 0, ymClientPayload(req._buf), &ans, &why) ||
        ans.type != YmMsgType::SrchResult) {
        fprintf(stderr, "bench: no answer from the server for %s: %s\n", text.c_str(), why.c_str());
        exit(1);
    }
    // Only the count is read: what is timed is the server's work.
    YmSrchResultMsg res;
    res.readIn(ans.payload.data(), unsigned(ans.payload.size()), 1);
    if (res._errCode != 0) {
        fprintf(stderr, "bench: the server failed %s\n", text.c_str());
        exit(1);
    }
    *bytes = long(ans.payload.size());
    return long(res._hits);
}

double pssMB(pid_t pid) {
    // Pids 0 and below, an unreadable file or a missing Pss line all give 0.
    if (pid <= 0) return 0;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Pss: %lf kB", &kb) == 1) break;
    fclose(f);
    // kB to MB: 51200 kB gives 50.
    return kb / 1024;
}

}  // namespace bench
