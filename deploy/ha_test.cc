// Two servers behind HAProxy, as README.md ("Several hosts") sets them up: each server
// reads its own publishing folder (its "host"), one build folder is
// published to both with ftpublish while 50 clients search through the
// proxy. Every answer must be whole and come from one published build (the
// one before or a later one, never an error, never an older build after a
// newer one on the same connection), every search after the last
// publication must see it, and both servers must carry clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"

namespace {

const char* kHaproxy = "/usr/sbin/haproxy";
constexpr int kClients = 50;

std::string tool(const char* name) {
    const char* bin = getenv("YM_BIN_DIR");
    return std::string(bin ? bin : ".") + "/" + name;
}

bool run(const std::string& cmd) {
    int st = system(cmd.c_str());
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool publish(const YmTempDir& dir, const char* host) {
    return run(ymShellQuote(tool("ftpublish")) + " -q -s " + ymShellQuote(dir.file("build")) + " -n kb -o " +
               ymShellQuote(dir.file(host)));
}

// A blocking connection speaking frames, for one client thread (the
// fixture's client keeps process-wide state and is not for threads).
class Conn {
  public:
    ~Conn() {
        if (_fd >= 0) close(_fd);
    }
    bool connect(int port) {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return _fd >= 0 && ::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool send(int type, const std::string& payload) {
        std::string b = ymFrameBytes(type, 0, int(payload.size()), payload);
        for (size_t done = 0; done < b.size();) {
            ssize_t n = ::send(_fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // One frame within 30 s; false on a timeout, a closed connection or a
    // frame of more than 1 MB.
    bool recv(YmFrame* f) {
        std::string hdr;
        if (!readN(12, &hdr)) return false;
        auto be = [&](int i) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(hdr.data()) + 4 * i;
            return int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        };
        f->type = be(0);
        f->flag = be(1);
        int len = be(2);
        return len >= 0 && len <= (1 << 20) && readN(size_t(len), &f->payload);
    }

  private:
    bool readN(size_t n, std::string* out) {
        out->assign(n, '\0');
        for (size_t done = 0; done < n;) {
            struct pollfd p = {_fd, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            ssize_t r = ::recv(_fd, &(*out)[done], n - done, 0);
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    }
    int _fd = -1;
};

std::string searchPayload() {
    YmSrchReqMsg req;
    req.setSrchDBs("kb");
    req.setQuery("0\nalpha\n");
    req.prepareForSend();
    return std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength);
}

// What one client saw.
struct Seen {
    std::string host;           // from the login answer's data version
    std::vector<int> hits;      // per answer: its build (hit count), -1 broken
    std::vector<bool> afterAll; // per answer: asked after the last publication
    std::string error;
};

class Proxy {
  public:
    ~Proxy() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    bool start(const std::string& cfgPath) {
        _pid = fork();
        if (_pid == 0) {
            execl(kHaproxy, "haproxy", "-db", "-f", cfgPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return _pid > 0;
    }

  private:
    pid_t _pid = -1;
};

bool accepting(int port) {
    Conn c;
    return c.connect(port);
}

TEST(Deploy, TwoServersBehindHaproxyServeEveryBuildWhole) {
    if (access(kHaproxy, X_OK) != 0)
        GTEST_SKIP() << kHaproxy << " is not installed (scripts/setup.sh installs it): two-server test skipped";

    YmTempDir dir, root;
    root.mkdir("usr/tmp");
    dir.write("docs/a.txt", "First\n\nalpha beta\n");
    dir.mkdir("build");
    ASSERT_TRUE(ymIndexDatabase(dir.file("build"), "kb", dir.file("docs")));
    for (const char* host : {"hostA", "hostB"}) {
        dir.mkdir(host);
        dir.write(std::string(host) + "/druskvers", std::string(host) + "\n");
        ASSERT_TRUE(publish(dir, host));
    }

    YmServer a, b;
    ASSERT_TRUE(a.start({"FULSEARCH=" + dir.file("hostA"), "FULPATH", "YM_ROOT=" + root.path()})) << a.log();
    ASSERT_TRUE(b.start({"FULSEARCH=" + dir.file("hostB"), "FULPATH", "YM_ROOT=" + root.path()})) << b.log();

    // Round robin over the two; the whole connection stays on one server.
    int port = ymFreeLoopbackPort();
    dir.write("haproxy.cfg", "global\n  maxconn 500\ndefaults\n  mode tcp\n  timeout connect 5s\n"
                             "  timeout client 120s\n  timeout server 120s\n"
                             "frontend kb\n  bind 127.0.0.1:" + std::to_string(port) +
                             "\n  default_backend servers\nbackend servers\n  balance roundrobin\n"
                             "  server a 127.0.0.1:" + std::to_string(a.port()) +
                             "\n  server b 127.0.0.1:" + std::to_string(b.port()) + "\n");
    ASSERT_TRUE(run(std::string(kHaproxy) + " -q -c -f " + ymShellQuote(dir.file("haproxy.cfg"))));
    Proxy proxy;
    ASSERT_TRUE(proxy.start(dir.file("haproxy.cfg")));
    bool up = false;
    for (int i = 0; i < 100 && !(up = accepting(port)); i++) usleep(100 * 1000);
    ASSERT_TRUE(up) << "haproxy does not accept on port " << port;

    const std::string request = searchPayload();
    std::atomic<bool> published{false};
    std::atomic<int> ready{0};
    std::vector<Seen> seen(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; i++) {
        clients.emplace_back([&, i] {
            Seen& s = seen[i];
            Conn c;
            YmFrame f;
            if (!c.connect(port) || !c.send(YmMsgType::InitReq, ymLoginRequest("jo")) || !c.recv(&f) ||
                f.type != YmMsgType::InitResult) {
                s.error = "no login answer";
                ready++;
                return;
            }
            for (const char* h : {"hostA", "hostB"})
                if (f.payload.find(h) != std::string::npos) s.host = h;
            ready++;
            // Searches, a few each second, until three after the last
            // publication; bounded.
            int after = 0;
            for (int n = 0; n < 3000 && after < 3; n++) {
                usleep(20 * 1000);
                bool late = published.load();
                if (!c.send(YmMsgType::SrchReq, request) || !c.recv(&f)) {
                    s.error = "no search answer";
                    return;
                }
                int build = -1;
                if (f.type == YmMsgType::SrchResult && f.flag == 0) {
                    YmSrchResultMsg counted, whole;
                    counted.readIn(f.payload.data(), unsigned(f.payload.size()), 1);
                    whole.readIn(f.payload.data(), unsigned(f.payload.size()), 0);
                    if (counted._errCode == 0 && counted._hits == whole._hits) build = int(whole._hits);
                }
                s.hits.push_back(build);
                s.afterAll.push_back(late);
                if (late) after++;
            }
            c.send(YmMsgType::Quit, "");
        });
    }
    for (int i = 0; i < 600 && ready.load() < kClients; i++) usleep(50 * 1000);

    // Two new builds, each published to both hosts while the clients search:
    // the second one also removes the first published version.
    // The clients are joined before any check may end the test.
    bool builtAll = true;
    for (int build = 2; build <= 3 && builtAll; build++) {
        usleep(200 * 1000);
        dir.write("docs/" + std::to_string(build) + ".txt", "More\n\nalpha gamma\n");
        builtAll = ymIndexDatabase(dir.file("build"), "kb", dir.file("docs")) && publish(dir, "hostA") &&
                   publish(dir, "hostB");
    }
    published = true;
    for (std::thread& t : clients) t.join();
    ASSERT_TRUE(builtAll);

    int onA = 0, onB = 0;
    for (int i = 0; i < kClients; i++) {
        const Seen& s = seen[i];
        ASSERT_EQ(s.error, "") << "client " << i;
        onA += s.host == "hostA";
        onB += s.host == "hostB";
        int last = 1;
        for (size_t k = 0; k < s.hits.size(); k++) {
            EXPECT_GE(s.hits[k], last) << "client " << i << " answer " << k << " (-1: broken answer)";
            EXPECT_LE(s.hits[k], 3) << "client " << i << " answer " << k;
            if (s.afterAll[k]) {
                EXPECT_EQ(s.hits[k], 3) << "client " << i << " answer " << k;
            }
            last = std::max(last, s.hits[k]);
        }
    }
    int during = 0, byBuild[4] = {0, 0, 0, 0};
    for (const Seen& s : seen)
        for (size_t k = 0; k < s.hits.size(); k++) {
            during += !s.afterAll[k];
            if (s.hits[k] >= 0 && s.hits[k] <= 3) byBuild[s.hits[k]]++;
        }
    printf("clients on A %d, on B %d; answers while publishing %d; of builds 1, 2, 3: %d, %d, %d\n", onA, onB,
           during, byBuild[1], byBuild[2], byBuild[3]);
    EXPECT_GT(during, kClients) << "the searches did not overlap the publications";
    EXPECT_EQ(onA + onB, kClients);
    EXPECT_GT(onA, 0);
    EXPECT_GT(onB, 0);
    // Two versions stay in each folder: the current and the one before.
    for (const char* host : {"hostA", "hostB"}) {
        std::string cfg = dir.read(std::string(host) + "/kb.cfg");
        EXPECT_NE(cfg.find("IDX=" + dir.file(host) + "/kb.ftdb."), std::string::npos) << cfg;
        EXPECT_EQ(run("test $(ls " + ymShellQuote(dir.file(host)) + " | grep -c '^kb\\.ftdb\\.') = 2"), true);
    }
}

}  // namespace
