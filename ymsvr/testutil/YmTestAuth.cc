// Authentication and encryption test helpers; see YmTestAuth.h.
#include "YmTestAuth.h"

#include <glob.h>

#include <cstdlib>
#include <fstream>

namespace {

// The library the sanitizer runtime was loaded from, when this test runs
// with one: a preloaded library must come after it.
std::string sanitizerRuntime() {
    // Each line of /proc/self/maps is one mapped region, and a file-backed region ends with its
    // path, which starts at the first '/'.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find('/');
        if (at == std::string::npos) continue;
        std::string path = line.substr(at);
        // The first mapping of libasan.so is taken; "" means no sanitizer runtime is loaded.
        if (path.find("/libasan.so") != std::string::npos) return path;
    }
    return "";
}

// Gives the first match of pattern in glob's sorted order, or "" when nothing matches or glob
// fails; globfree runs in both cases.
std::string firstGlob(const char* pattern) {
    glob_t g;
    std::string found;
    if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
    globfree(&g);
    return found;
}

}  // namespace

std::vector<std::string> pamEnv(const YmTempDir& dir) {
    // The multiarch folder is tried first, then folders such as /usr/lib64.
    std::string wrapper = firstGlob("/usr/lib/*/libpam_wrapper.so");
    if (wrapper.empty()) wrapper = firstGlob("/usr/lib*/libpam_wrapper.so");
    std::string matrix = firstGlob("/usr/lib/*/pam_wrapper/pam_matrix.so");
    if (matrix.empty()) matrix = firstGlob("/usr/lib*/pam_wrapper/pam_matrix.so");
    // Without both libraries the result is empty, which callers take to mean pam_wrapper is
    // missing.
    if (wrapper.empty() || matrix.empty()) return {};
    // Both users are allowed only for the service ymtest, the name YM_PAM_SERVICE gives below.
    dir.write("passdb", "anna:s3cret pass:ymtest\nsomeuser:other:ymtest\n");
    std::string line = matrix + " passdb=" + dir.file("passdb") + "\n";
    dir.write("pam/ymtest", "auth required " + line + "account required " + line);
    std::string asan = sanitizerRuntime();
    // The sanitizer runtime, when present, goes first in the colon-separated list, as
    // sanitizerRuntime requires; the bare "JOURNAL_STREAM" unsets that variable.
    return {"LD_PRELOAD=" + (asan.empty() ? "" : asan + ":") + wrapper,
            "PAM_WRAPPER=1",
            "PAM_WRAPPER_SERVICE_DIR=" + dir.file("pam"),
            "YM_AUTH=pam",
            "YM_PAM_SERVICE=ymtest",
            // The PAM modules' own allocations that live until exit are not
            // the server's leaks.
            "ASAN_OPTIONS=detect_leaks=0",
            "JOURNAL_STREAM"};
}

bool makeCertificates(const YmTempDir& d) {
    d.write("leaf.ext", "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    d.write("client.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
    // Every openssl step runs inside d, so relative names like ca.pem land there.
    std::string cd = "cd '" + d.path() + "' && ";
    std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    std::string cmd =
        cd + "openssl req -x509" + key + "-keyout ca.key -out ca.pem -days 2 -subj /CN=TestAuthority" +
        " && openssl req" + key + "-keyout srv.key -out srv.csr -subj /CN=localhost" +
        " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2"
        " -extfile leaf.ext" +
        " && openssl req" + key + "-keyout cli.key -out cli.csr -subj /CN=someuser" +
        " && openssl x509 -req -in cli.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cli.pem -days 2"
        " -extfile client.ext" +
        // A second authority whose certificates the server does not know.
        " && openssl req -x509" + key + "-keyout rogue.key -out rogue.pem -days 2 -subj /CN=anna" +
        " >/dev/null 2>&1";
    // The && chain stops at the first failing step, so a zero status means every file was made.
    return system(cmd.c_str()) == 0;
}

