// Running the client program from a test: drusk against a server on a
// loopback port, logged in as jo of group staff (id 50), its output and
// errors captured through files in a folder of the test.
//
//   class MyTest : public DruskServerTest {
//     protected:
//       void SetUp() override {
//           useOwnRoot();                        // optional: ROOT of this test
//           data.write("drusktree", "0|Library|x|y|kb\n");
//           ...                                  // databases in data
//           startServer();
//       }
//   };
//   Outcome r = drusk({"search", "fox"});
#ifndef DRUSK_TESTRUN_H
#define DRUSK_TESTRUN_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmTestRoot.h"

struct Outcome {
    int status = -1;  // exit status, -1 when killed
    std::string out, err;
};

// stdinFile, when given, is drusk's standard input (else /dev/null).
inline Outcome ymRunDrusk(int port, const std::vector<std::string>& args, const YmTempDir& dir,
                          const std::string& stdinFile = "") {
    const char* bin = getenv("YM_BIN_DIR");
    std::string cmd = ymShellQuote(std::string(bin ? bin : ".") + "/drusk") + " -p " +
                      std::to_string(port) + " -u jo -g staff -G 50";
    for (const std::string& a : args) cmd += " " + ymShellQuote(a);
    cmd += " >" + ymShellQuote(dir.file("out")) + " 2>" + ymShellQuote(dir.file("err")) + " <" +
           ymShellQuote(stdinFile.empty() ? "/dev/null" : stdinFile);
    Outcome r;
    int st = system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = dir.read("out");
    r.err = dir.read("err");
    return r;
}

// A stand-in server of one connection, in a child process (the caller ends
// it by its pid): each frame the client sends is answered with the frame
// answer returns (type, flag, payload), or with nothing when its type is 0.
struct YmFakeAnswer {
    int type = 0, flag = 0;
    std::string payload;
};
inline pid_t ymFakeServer(
    int* port,
    const std::function<YmFakeAnswer(int type, int flag, const std::string& payload)>& answer) {
    int s = ymListenLoopback(port);
    if (s < 0) return -1;
    pid_t pid = fork();
    if (pid != 0) {
        close(s);
        return pid;
    }
    alarm(30);  // never outlives a test that went wrong
    int c = accept(s, nullptr, nullptr);
    unsigned char hdr[12];
    auto be = [&](int at) {
        return int(uint32_t(hdr[at]) << 24 | uint32_t(hdr[at + 1]) << 16 |
                   uint32_t(hdr[at + 2]) << 8 | hdr[at + 3]);
    };
    while (c >= 0 && recv(c, hdr, sizeof hdr, MSG_WAITALL) == ssize_t(sizeof hdr)) {
        std::string payload(size_t(be(8)), '\0');
        if (!payload.empty() &&
            recv(c, &payload[0], payload.size(), MSG_WAITALL) != ssize_t(payload.size()))
            break;
        YmFakeAnswer a = answer(be(0), be(4), payload);
        if (a.type == 0) continue;
        std::string reply = ymFrameBytes(a.type, a.flag, int(a.payload.size()), a.payload);
        if (send(c, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) break;
    }
    _exit(0);
}

// A server on the settings folder data with the platform root root; drusk
// writes its output into out.
class DruskServerTest : public ::testing::Test {
  protected:
    // The root mirrors the build's tree (stand-ins for spooler, mail and
    // fax), and this process uses it too.
    void useOwnRoot() {
        ymMirrorRoot(root.path());
        setenv("YM_ROOT", root.path().c_str(), 1);
    }
    void startServer() {
        ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path()}))
            << srv.log();
    }
    Outcome drusk(const std::vector<std::string>& args, int port = 0) {
        return ymRunDrusk(port ? port : srv.port(), args, out);
    }

    YmTempDir root, data, out;
    YmServer srv;
};

#endif
