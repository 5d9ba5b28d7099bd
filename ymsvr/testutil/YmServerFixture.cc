// The end-to-end test fixture; see YmServerFixture.h.
#include "YmServerFixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// Poll interval for every wait loop here; each loop sleeps this long between checks, so a 10000 ms
// limit means about 1000 checks.
const int kStepMs = 10;
// Upper bound for a started server to reach LISTEN and for a new connection process to appear.
const int kStartMs = 10000;

void napMs(int ms) { usleep(useconds_t(ms) * 1000); }

// Four bytes in network order, e.g. 1 gives 00 00 00 01.
std::string be32(uint32_t v) {
    uint32_t n = htonl(v);
    return std::string(reinterpret_cast<const char*>(&n), 4);
}

// True when any local address, not only loopback, has the port in TCP state 0x0A (LISTEN); ports
// in the tables are hex, so 8080 appears as 1F90.
bool listening(int port) {
    bool found = false;
    // IPv4 listeners, then IPv6 ones (a server told to listen on ::1).
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = fopen(table, "re");
        if (!f) continue;
        char line[512];
        while (!found && fgets(line, sizeof line, f)) {
            unsigned int localPort = 0, state = 0;
            // "sl: local_ip:port remote_ip:port state ...", in hex; the
            // title line does not parse.
            if (sscanf(line, " %*d: %*x:%x %*x:%*x %x", &localPort, &state) == 2)
                found = int(localPort) == port && state == 0x0A;
        }
        fclose(f);
    }
    return found;
}

// nftw callback that ignores removal errors and returns 0 so the walk goes on.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// Creates each prefix ending before a '/' and then the whole path, ignoring errors such as
// existing folders; "/tmp/a/b" makes "/tmp", "/tmp/a", "/tmp/a/b". Starting at 1 skips the empty
// prefix of an absolute path.
void mkdirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
}

}  // namespace

// A 12-byte header of type, flag and length, then the payload; length is taken as given, so it may
// disagree with the payload size.
std::string ymFrameBytes(int type, int flag, int length, const std::string& payload) {
    return be32(uint32_t(type)) + be32(uint32_t(flag)) + be32(uint32_t(length)) + payload;
}

// The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads back;
// *port is set only on success, else -1 is returned.
int ymListenLoopback(int* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 5) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
        ::close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// The port is free only when the socket closes, so another process may take it before the server
// binds; start retries for that case. Returns -1 on failure.
int ymFreeLoopbackPort() {
    int port = -1;
    int s = ymListenLoopback(&port);
    if (s >= 0) ::close(s);
    return port;
}

namespace {

// The state letter and parent of a process from /proc/PID/stat; false when
// the process is gone (it may vanish while we read).
bool procStat(pid_t pid, char* state, int* ppid) {
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "re");
    if (!f) return false;
    // At most 511 bytes are read, room kept for the terminator.
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char* close = strrchr(buf, ')');  // the name may hold spaces and ')'
    return close && sscanf(close + 1, " %c %d", state, ppid) == 2;
}

}  // namespace

// Direct children only, found by scanning the numeric entries of /proc; names that are not all
// digits are skipped.
std::vector<pid_t> ymChildrenOf(pid_t parent) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        char* end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        char state;
        int ppid;
        if (procStat(pid_t(pid), &state, &ppid) && ppid == parent) out.push_back(pid_t(pid));
    }
    closedir(d);
    return out;
}

char ymProcState(pid_t pid) {
    char state;
    int ppid;
    // 0 stands for a process that no longer exists.
    return procStat(pid, &state, &ppid) ? state : 0;
}

// A zombie counts as gone; the state is checked once even with a zero timeout.
bool ymProcGone(pid_t pid, int timeoutMs) {
    for (int waited = 0;; waited += kStepMs) {
        char st = ymProcState(pid);
        if (st == 0 || st == 'Z') return true;
        if (waited >= timeoutMs) return false;
        napMs(kStepMs);
    }
}

// ---- YmTempDir ----

YmTempDir::YmTempDir() {
    char tmpl[] = "/tmp/ymtest.XXXXXX";
    // On failure _path stays empty, which the destructor treats as nothing to remove.
    if (mkdtemp(tmpl)) _path = tmpl;
}

YmTempDir::~YmTempDir() {
    // FTW_DEPTH empties each folder before removing it; FTW_PHYS removes symlinks themselves
    // without following them.
    if (!_path.empty()) nftw(_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void YmTempDir::mkdir(const std::string& rel) const { mkdirs(file(rel)); }

void YmTempDir::write(const std::string& rel, const std::string& content) const {
    std::string full = file(rel);
    // The file's parent folders are made first, so deep relative paths can be written at once.
    mkdirs(full.substr(0, full.rfind('/')));
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
}

bool YmTempDir::exists(const std::string& rel) const { return access(file(rel).c_str(), F_OK) == 0; }

std::string YmTempDir::read(const std::string& rel) const {
    std::ifstream in(file(rel), std::ios::binary);
    // An unreadable or missing file gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- YmServer ----

YmServer::YmServer() {
    // Orphaned connection processes come to us, not to init, so their exit
    // statuses can be read and nothing is left unreaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char tmpl[] = "/tmp/ymsvr-log.XXXXXX";
    // The file is only reserved here; each spawn reopens it truncated.
    int fd = mkstemp(tmpl);
    if (fd >= 0) {
        ::close(fd);
        _logPath = tmpl;
    }
}

YmServer::~YmServer() {
    stop();
    if (!_logPath.empty()) unlink(_logPath.c_str());
}

std::string YmServer::log() const {
    std::ifstream in(_logPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The binary comes from YM_BIN_DIR, or the current folder when it is unset.
pid_t YmServer::spawn(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    const char* binDir = getenv("YM_BIN_DIR");
    std::string bin = std::string(binDir ? binDir : ".") + "/ymsvr";

    std::vector<std::string> envs;
    for (char** e = environ; *e; e++) envs.push_back(*e);
    // Each change removes every inherited entry of its name; "HOME=/x" then sets it, while a bare
    // "HOME" only unsets it.
    for (const std::string& change : env) {
        std::string name = change.substr(0, change.find('='));
        for (size_t i = 0; i < envs.size();) {
            if (envs[i].compare(0, name.size() + 1, name + "=") == 0)
                envs.erase(envs.begin() + long(i));
            else
                i++;
        }
        if (change.find('=') != std::string::npos) envs.push_back(change);
    }
    std::vector<char*> envp, argv;
    // envp and argv point into envs and argStore, which live until execve in the child.
    for (std::string& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args;
    // Started by root, the server wants to be told that it may stay root.
    bool named = false;
    for (const std::string& a : args) named = named || a == "-u";
    // "-u root" goes right after the binary, before the caller's arguments.
    if (geteuid() == 0 && !named) argStore.insert(argStore.begin(), {"-u", "root"});
    argStore.insert(argStore.begin(), bin);
    for (std::string& a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Opened before fork so the child's stdout and stderr both land in the log; O_TRUNC means the
    // log holds only the latest spawn.
    int logFd = open(_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(logFd, 1);
        dup2(logFd, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        execve(bin.c_str(), argv.data(), envp.data());
        // Exit status 127 reports a failed exec.
        _exit(127);
    }
    ::close(logFd);
    return pid;
}

bool YmServer::start(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    // Up to five ports are tried; each try prepends "-p port" to the caller's arguments.
    for (int attempt = 0; attempt < 5; attempt++) {
        _port = ymFreeLoopbackPort();
        std::vector<std::string> full = {"-p", std::to_string(_port)};
        full.insert(full.end(), args.begin(), args.end());
        _pid = spawn(env, full);
        if (_pid < 0) return false;
        for (int waited = 0; waited < kStartMs; waited += kStepMs) {
            int st;
            if (waitpid(_pid, &st, WNOHANG) == _pid) {
                _pid = -1;
                // Somebody took the port between our probe and the bind.
                if (WIFEXITED(st) && WEXITSTATUS(st) == 255 && log().find("bind") != std::string::npos) break;
                return false;
            }
            if (listening(_port)) return true;
            napMs(kStepMs);
        }
        // _pid is still set only when the wait ran out without a listener, so the server is
        // killed.
        if (_pid > 0) {  // never listened
            stop();
            return false;
        }
    }
    return false;
}

// No port is added; the result is the exit code, or -1 on a signal or timeout.
int YmServer::runToExit(const std::vector<std::string>& env, const std::vector<std::string>& args, int timeoutMs) {
    pid_t pid = spawn(env, args);
    for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        napMs(kStepMs);
    }
    // Children are killed first: once their parent dies they are reparented and ymChildrenOf(pid)
    // would no longer find them.
    for (pid_t c : ymChildrenOf(pid)) kill(c, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::vector<pid_t> YmServer::connectionPids() const {
    // Empty when no server is running.
    if (_pid <= 0) return {};
    return ymChildrenOf(_pid);
}

bool YmServer::waitNoConnections(int timeoutMs) const {
    for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
        if (connectionPids().empty()) return true;
        napMs(kStepMs);
    }
    return false;
}

bool YmServer::waitExit(int* status, int timeoutMs) {
    if (_pid <= 0) return false;
    for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
        // Reaps the server and fills *status; _pid is cleared so stop leaves it alone.
        if (waitpid(_pid, status, WNOHANG) == _pid) {
            _pid = -1;
            return true;
        }
        napMs(kStepMs);
    }
    return false;
}

void YmServer::adopt() {
    if (_pid <= 0) return;
    // Connection processes are recorded before the listener dies, because afterwards they are no
    // longer its children; they become ours as subreaper, so stop can end them.
    for (pid_t c : connectionPids()) _adopted.push_back(c);
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
    _pid = -1;
}

bool YmServer::waitConnection(pid_t pid, int* status, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
        // waitpid works only on our own children, so this succeeds for connections after their
        // listener is gone.
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        napMs(kStepMs);
    }
    return false;
}

void YmServer::stop() {
    // Collected before the listener is killed, since its children list empties then.
    std::vector<pid_t> conns = connectionPids();
    conns.insert(conns.end(), _conns.begin(), _conns.end());
    conns.insert(conns.end(), _adopted.begin(), _adopted.end());
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
    // With the listener gone its connection processes are ours; end only
    // those (a pid reaped earlier may belong to somebody else by now).
    std::vector<pid_t> mine = ymChildrenOf(getpid());
    for (pid_t c : conns) {
        bool ours = false;
        for (pid_t m : mine) ours = ours || m == c;
        if (!ours) continue;
        kill(c, SIGKILL);
        waitpid(c, nullptr, 0);
    }
    _conns.clear();
    _adopted.clear();
}

// ---- YmClient ----

YmClient::~YmClient() { close(); }

bool YmClient::connect(YmServer& srv) {
    // The connection's process is found as a server child missing from this snapshot.
    std::vector<pid_t> before = srv.connectionPids();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(srv.port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return false;
    }
    // A frame that never completes must not hang the test.
    struct timeval tv = {10, 0};
    // SO_RCVTIMEO of 10 s.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    _mps.Init(srv.port(), const_cast<char*>("127.0.0.1"));
    _mps._msg.Attach(fd);

    // Returns false if no new child appears, though the socket stays attached.
    for (int waited = 0; waited < kStartMs; waited += kStepMs) {
        for (pid_t p : srv.connectionPids()) {
            bool old = false;
            for (pid_t b : before) old = old || b == p;
            if (!old) {
                _pid = p;
                // Tracked so stop ends it even if it is no longer a child of the server.
                srv.track(p);
                return true;
            }
        }
        napMs(kStepMs);
    }
    return false;
}

bool YmClient::send(int type, int flag, const std::string& payload) {
    // True when Send returns zero or more.
    return _mps.Send(type, flag, const_cast<char*>(payload.data()), int(payload.size()), nullptr, nullptr) >= 0;
}

bool YmClient::sendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE ending the
        // test; partial writes are continued.
        ssize_t w = ::send(fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

bool YmClient::recv(YmFrame* f, int timeoutMs) {
    struct pollfd p = {fd(), POLLIN, 0};
    // Polling first bounds the wait by timeoutMs before Recv blocks on the socket.
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char* data = nullptr;
    int n = _mps.Recv(&data);
    if (n < 0) return false;
    f->type = _mps.GetType();
    f->flag = _mps.GetFlag();
    f->payload.assign(data, size_t(n));
    // Recv's buffer is released with free once copied.
    free(data);
    return true;
}

bool YmClient::waitClosed(int timeoutMs) {
    struct pollfd p = {fd(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    // A peer that closes with our bytes still unread in its buffer resets
    // the connection instead of ending it.
    ssize_t r = ::recv(fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    // r == 0 is an orderly close; pending data (r > 0) means still open, so false.
    return r == 0 || (r < 0 && errno == ECONNRESET);
}

void YmClient::reset() {
    if (_mps._msg._socket >= 0) {
        // Linger on with zero time makes close send a reset instead of an orderly FIN.
        struct linger lg = {1, 0};
        setsockopt(_mps._msg._socket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    close();
}

void YmClient::close() {
    if (_mps._msg._socket >= 0) ::close(_mps._msg._socket);
    // Marking the socket -1 keeps the destructor's close from closing the descriptor again.
    _mps._msg._socket = -1;
    _mps._msg._connected = 0;
}
