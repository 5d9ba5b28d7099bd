// What the tests of authentication and encryption share: a server
// environment that checks passwords through PAM without root, and test
// certificates made with the openssl command.
#ifndef YM_TEST_AUTH_H
#define YM_TEST_AUTH_H

#include <string>
#include <vector>

#include "YmTestDatabase.h"

// The server's environment for PAM through pam_wrapper and pam_matrix with
// the users anna (password "s3cret pass") and someuser; empty when
// pam_wrapper is not installed.
std::vector<std::string> pamEnv(const YmTempDir& dir);

// In dir: a test authority (ca.pem, ca.key), a server certificate for
// localhost and 127.0.0.1 (srv.pem, srv.key), a client certificate with the
// common name someuser (cli.pem, cli.key), and a second authority whose
// certificates the server does not know (rogue.pem, rogue.key).
bool makeCertificates(const YmTempDir& d);

#endif
