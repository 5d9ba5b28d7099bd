// The server's log lines: the message's own text, after the context of the
// connection (client address, logged-in user) that ymLog puts in front. A
// server started outside the journal also writes them to standard error,
// which the fixture keeps.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "YmMsgTypes.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"

namespace {

std::string searchPayload(const char* db) {
    YmSrchReqMsg req;
    req.setSrchDBs(db);
    req.setQuery("0\nword\n");
    req.prepareForSend();
    return std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength);
}

TEST(YmLog, LinesCarryClientAndUserBeforeTheMessageText) {
    YmTempDir data, root;
    root.mkdir("usr/tmp");
    ASSERT_TRUE(ymAddTinyDatabase(data));
    // A database whose index is gone: opening it is logged.
    data.write("gone/a.txt", "a word\n");
    ASSERT_TRUE(ymIndexDatabase(data.path(), "gone", data.file("gone")));
    ASSERT_EQ(unlink(data.file("gone.ftdb").c_str()), 0);

    YmServer srv;
    ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path(), "JOURNAL_STREAM"}))
        << srv.log();
    // The server listens before it logs that it serves: wait for the line.
    std::string serving = "ymsvr: serving port " + std::to_string(srv.port()) + ", databases from " + data.path();
    for (int i = 0; i < 100 && srv.log().find(serving) == std::string::npos; i++) usleep(50 * 1000);
    EXPECT_NE(srv.log().find(serving), std::string::npos) << srv.log();

    // The user name comes from the client: its blank and line break are
    // escaped, so it cannot make a line or a field of its own.
    YmClient c;
    ASSERT_TRUE(c.connect(srv));
    ASSERT_TRUE(ymLogin(c, "jo b\nx"));
    ASSERT_TRUE(c.send(YmMsgType::SrchReq, 0, searchPayload("gone")));
    YmFrame f;
    ASSERT_TRUE(c.recv(&f, 30000));
    EXPECT_EQ(f.type, YmMsgType::SrchResult);

    std::string log = srv.log();
    size_t at = log.find("ymsvr: cannot open database-gone ");
    ASSERT_NE(at, std::string::npos) << log;
    size_t bol = log.rfind('\n', at) + 1;
    std::string line = log.substr(bol, log.find('\n', at) - bol);
    std::string pid = std::to_string(c.pid());
    EXPECT_EQ(line.rfind("ymsvr[" + pid + "]: client=127.0.0.1:", 0), 0u) << line;
    EXPECT_NE(line.find(" user=jo\\x20b\\x0ax ymsvr: cannot open database-gone "), std::string::npos) << line;
}

// Started by a service manager that waits for it, the server says it is
// ready once its port takes connections, once, from the listener itself.
TEST(YmLog, TheServiceManagerHearsReadyOnceThePortListens) {
    YmTempDir data, root, run;
    root.mkdir("usr/tmp");
    ASSERT_TRUE(ymAddTinyDatabase(data));
    std::string path = run.file("notify");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    YmServer srv;
    ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path(), "NOTIFY_SOCKET=" + path}))
        << srv.log();
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1) << srv.log();
    char buf[256] = {};
    ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "READY=1\nMAINPID=" + std::to_string(srv.pid()) + "\n");
    YmClient c;
    ASSERT_TRUE(c.connect(srv));
    ASSERT_TRUE(ymLogin(c, "jo"));
    // Connection processes say nothing.
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 300), 0);
    close(fd);
}

}  // namespace
