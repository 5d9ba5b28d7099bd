// drusk against a server that encrypts (TLS, with and without client
// certificates) and one that checks passwords (PAM through pam_wrapper):
// the right credentials log in and search, the wrong ones say why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "YmTestAuth.h"
#include "YmTestDatabase.h"
#include "YmTestRoot.h"
#include "drusk_testrun.h"

namespace {

// No useOwnRoot here; each test starts its own server with start() and the environment it needs.
class DruskSecure : public DruskServerTest {
  protected:
    void SetUp() override {
        root.mkdir("usr/tmp");
        data.write("drusktree", "0|Library|x|y|manuals\n");
        data.write("manuals/fox.txt", "The Fox Story\n\nThe quick brown fox.\n");
        ASSERT_TRUE(ymIndexDatabase(data.path(), "manuals", data.file("manuals")));
        // Clears any DRUSK_PASSWORD from the outer environment so it cannot log drusk in. TearDown
        // clears whatever a test set.
        unsetenv("DRUSK_PASSWORD");
    }
    void TearDown() override { unsetenv("DRUSK_PASSWORD"); }
    void start(std::vector<std::string> env) {
        env.insert(env.end(), {"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path()});
        ASSERT_TRUE(srv.start(env)) << srv.log();
    }
    // A search counts as found only if drusk exits 0 and lists the fox document's title.
    bool finds(const Outcome& r) { return r.status == 0 && r.out.find("The Fox Story") != std::string::npos; }
    YmTempDir certs;
};

TEST_F(DruskSecure, TlsWithTheServersAuthority) {
    ASSERT_TRUE(makeCertificates(certs));
    start({"YM_TLS_CERT=" + certs.file("srv.pem"), "YM_TLS_KEY=" + certs.file("srv.key")});
    Outcome r = drusk({"--tls", "--ca", certs.file("ca.pem"), "search", "fox"});
    EXPECT_TRUE(finds(r)) << r.err;
    // A plain client, and one that does not trust the server's authority.
    r = drusk({"search", "fox"});
    // Status 3 means drusk could not connect or log in. Here it is a plain client facing a TLS
    // server, and on the next line a TLS client whose --ca does not vouch for the server.
    EXPECT_EQ(r.status, 3) << r.out;
    r = drusk({"--tls", "--ca", certs.file("rogue.pem"), "search", "fox"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.err.find("drusk: no TLS with localhost:"), std::string::npos) << r.err;
}

TEST_F(DruskSecure, ClientCertificateLogsInAsItsSubject) {
    ASSERT_TRUE(makeCertificates(certs));
    start({"YM_TLS_CERT=" + certs.file("srv.pem"), "YM_TLS_KEY=" + certs.file("srv.key"),
           "YM_TLS_CLIENT_CA=" + certs.file("ca.pem")});
    Outcome r = drusk({"--tls", "--ca", certs.file("ca.pem"), "--cert", certs.file("cli.pem"),
                       "--key", certs.file("cli.key"), "search", "fox"});
    EXPECT_TRUE(finds(r)) << r.err;
    // The server asks for a client certificate through YM_TLS_CLIENT_CA, so a client with none
    // must fail, whatever the status.
    r = drusk({"--tls", "--ca", certs.file("ca.pem"), "search", "fox"});
    EXPECT_NE(r.status, 0);
}

TEST_F(DruskSecure, PasswordsFromTheEnvironmentOrAFile) {
    YmTempDir pam;
    std::vector<std::string> env = pamEnv(pam);
    // pamEnv gives an empty environment when pam_wrapper cannot be used, and the test is skipped.
    if (env.empty()) GTEST_SKIP() << "pam_wrapper is not installed";
    start(env);
    setenv("DRUSK_PASSWORD", "s3cret pass", 1);
    Outcome r = drusk({"-u", "anna", "search", "fox"});
    EXPECT_TRUE(finds(r)) << r.err;

    setenv("DRUSK_PASSWORD", "wrong", 1);
    r = drusk({"-u", "anna", "search", "fox"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("wrong user name or password"), std::string::npos) << r.err;

    unsetenv("DRUSK_PASSWORD");
    out.write("pw", "s3cret pass\n");
    // The file holds the password with a trailing newline, and the login still succeeds, so that
    // newline is not taken as part of the password.
    r = drusk({"-u", "anna", "--password-file", out.file("pw"), "search", "fox"});
    EXPECT_TRUE(finds(r)) << r.err;

    // No password and no terminal: the login says what the server wants,
    // and nothing is found.
    r = drusk({"-u", "anna", "search", "fox"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("wants a password"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("The Fox Story"), std::string::npos);
}

// Ctrl-C while the server formats documents for their context lines (300
// troff documents indexed without stored texts, 0.2 s a document): drusk
// stops within a second or two, plain and over TLS, with the lines it got.
TEST_F(DruskSecure, InterruptCancelsContextWorkPlainAndOverTls) {
    ASSERT_TRUE(makeCertificates(certs));
    // Both roots mirror the platform. Indexing uses fastRoot; the server uses slowRoot, whose
    // formatters take 0.2 s a document.
    YmTempDir fastRoot, slowRoot;
    ymMirrorRoot(fastRoot.path());
    ymMirrorRoot(slowRoot.path());
    // Indexed with quick formatters, served with slow ones.
    ymPutPassThroughFormatters(fastRoot.path());
    ymPutPassThroughFormatters(slowRoot.path(), "0.2");
    data.write("drusktree", "0|Library|x|y|kb\n");
    // 300 documents at 0.2 s each come to about 60 s of formatting, far past the 2.5 s limit,
    // unless the interrupt stops the work.
    for (int i = 0; i < 300; i++)
        data.write("docs/d" + std::to_string(i) + ".ms", "The sea otter number " + std::to_string(i) + ".\n");
    const char* bin = getenv("YM_BIN_DIR");
    std::string dir = bin ? bin : ".";
    ASSERT_EQ(system(("YM_ROOT=" + ymShellQuote(fastRoot.path()) + " " + ymShellQuote(dir + "/ftindex") +
                      " -q -R -s " + ymShellQuote(data.path()) + " -n kb -d " +
                      ymShellQuote(data.file("docs")))
                         .c_str()),
              0);
    // Each pass starts its own server, adding the certificate and key only for the TLS pass.
    for (bool tls : {false, true}) {
        std::vector<std::string> env = {"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + slowRoot.path()};
        if (tls) env.insert(env.end(), {"YM_TLS_CERT=" + certs.file("srv.pem"), "YM_TLS_KEY=" + certs.file("srv.key")});
        YmServer server;
        ASSERT_TRUE(server.start(env)) << server.log();
        std::string port = std::to_string(server.port()), ca = certs.file("ca.pem");
        std::string outFile = out.file(tls ? "tls.out" : "plain.out");
        pid_t pid = fork();
        if (pid == 0) {
            // The child's standard output goes to the pass's output file. 99 means a redirect
            // failed, 127 that drusk could not be executed.
            if (!freopen(outFile.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(99);
            std::string drusk = dir + "/drusk";
            if (tls)
                execl(drusk.c_str(), "drusk", "-p", port.c_str(), "-u", "jo", "--tls", "--ca", ca.c_str(),
                      "search", "-m", "100", "otter", static_cast<char*>(nullptr));
            else
                execl(drusk.c_str(), "drusk", "-p", port.c_str(), "-u", "jo", "search", "-m", "100", "otter",
                      static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // A 1.5 s wait lets drusk log in and receive some context lines before SIGINT arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto t0 = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
        int status = 0, waited = 0;
        // Polls every 20 ms for up to 20 s. If drusk is still running, it is killed and reaped so
        // that the test does not hang.
        while ((waited = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (waited == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_LT(s, 2.5) << (tls ? "over TLS" : "plain");
        // An interrupted search has to end with exit status 1, and the lines received before the
        // interrupt must still be in its output.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << (tls ? "over TLS" : "plain");
        EXPECT_NE(out.read(tls ? "tls.out" : "plain.out").find("otter"), std::string::npos);
    }
}

}  // namespace
