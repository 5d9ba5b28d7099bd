// drusk against a server that encrypts (TLS, with and without client
// certificates) and one that checks passwords (PAM through pam_wrapper):
// the right credentials log in and search, the wrong ones say why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "YmTestAuth.h"
#include "YmTestDatabase.h"
#include "drusk_testrun.h"

namespace {

class DruskSecure : public DruskServerTest {
  protected:
    void SetUp() override {
        root.mkdir("usr/tmp");
        data.write("drusktree", "0|Library|x|y|manuals\n");
        data.write("manuals/fox.txt", "The Fox Story\n\nThe quick brown fox.\n");
        ASSERT_TRUE(ymIndexDatabase(data.path(), "manuals", data.file("manuals")));
        unsetenv("DRUSK_PASSWORD");
    }
    void TearDown() override { unsetenv("DRUSK_PASSWORD"); }
    void start(std::vector<std::string> env) {
        env.insert(env.end(), {"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path()});
        ASSERT_TRUE(srv.start(env)) << srv.log();
    }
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
    r = drusk({"--tls", "--ca", certs.file("ca.pem"), "search", "fox"});
    EXPECT_NE(r.status, 0);
}

TEST_F(DruskSecure, PasswordsFromTheEnvironmentOrAFile) {
    YmTempDir pam;
    std::vector<std::string> env = pamEnv(pam);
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
    r = drusk({"-u", "anna", "--password-file", out.file("pw"), "search", "fox"});
    EXPECT_TRUE(finds(r)) << r.err;

    // No password and no terminal: the login says what the server wants,
    // and nothing is found.
    r = drusk({"-u", "anna", "search", "fox"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("wants a password"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("The Fox Story"), std::string::npos);
}

}  // namespace
