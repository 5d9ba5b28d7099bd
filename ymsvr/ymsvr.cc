// ymsvr: the knowledge-base server. Parses the command line, installs the
// signal handlers, opens the service on its port, builds the models in their
// fixed order (each registers its message types, which fixes the dispatch
// table's slot order), and runs the receive-and-dispatch loop.
//
//   ymsvr [ -p port ] [ -l address ] [ -f FULSEARCH ] [ -u user ]
//
// -l listens on that address only (an IPv4 or IPv6 literal, or a name),
// instead of every IPv4 address.
// -u drops to that user and its groups once the port is bound, before any
// client is served. Started by root, the server needs -u (-u root to stay
// root). Limits come from the environment (seconds; 0 = off):
//   YM_SEND_TIMEOUT      a client that reads nothing for this long is
//                        dropped (default 60)
//   YM_IDLE_TIMEOUT      a client that sends nothing for this long is
//                        dropped (default off)
//   YM_MAX_CONNECTIONS   connection processes at once (default no limit)
//   YM_COMMAND_TIMEOUT   a formatter or other command runs at most this
//                        long (default 120)
//   YM_COMMAND_MAX_MB    no file a command writes grows past this (default
//                        64)
// Who logs in (YmAuthModel.h) and encryption:
//   YM_AUTH=pam          passwords checked through PAM before the login
//   YM_PAM_SERVICE       the PAM service (default ymsvr)
//   YM_AUTH_PLAIN_OK=1   passwords over plain connections from other machines
//   YM_TLS_CERT, YM_TLS_KEY   TLS on the port with this certificate and key
//   YM_TLS_CLIENT_CA     client certificates of these authorities; their
//                        common name is the authenticated user
//   YM_TLS_HANDSHAKE_TIMEOUT  seconds a handshake may take (default the idle
//                        timeout, else 30)
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "YmAuthModel.h"
#include "YmCtxModel.h"
#include "YmDocEditMgr.h"
#include "YmDocModelMgr.h"
#include "YmInitModel.h"
#include "YmLockInfo.h"
#include "YmLog.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServer.h"
#include "YmShell.h"
#include "YmSignals.h"
#include "YmSrchModel.h"
#include "YmTls.h"

namespace {

// A whole number from the environment, or def when unset; a value that is
// not a number from 0 to max is refused.
long envNumber(const char* name, long def, long max) {
    const char* v = getenv(name);
    if (!v || !*v) return def;
    errno = 0;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    if (errno || *end || n < 0 || n > max) {
        fprintf(stderr, "ymsvr: %s=%s is not a number from 0 to %ld\n", name, v, max);
        exit(1);
    }
    return n;
}

// Becomes user (and its groups). Any failure ends the server: serving with
// more rights than asked for is worse than not serving.
void dropTo(const char* user) {
    struct passwd* pw = getpwnam(user);
    if (!pw) {
        fprintf(stderr, "ymsvr: no user %s\n", user);
        exit(1);
    }
    if (getuid() == pw->pw_uid && geteuid() == pw->pw_uid) return;
    if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 ||
        setuid(pw->pw_uid) != 0) {
        perror("ymsvr: cannot become the user given with -u");
        exit(1);
    }
    if (pw->pw_uid != 0 && (setuid(0) == 0 || geteuid() == 0)) {
        fprintf(stderr, "ymsvr: the rights of root could not be given up\n");
        exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The handlers read the rooted lock-info path: fix it before they exist.
    ymPlatformInit();
    ymLogOpen(false);
    if (!ymLockInfoInit()) {
        fprintf(stderr, "ymsvr: lock-info path too long: %s\n", ymPath(YmPath::LockInfo));
        return 1;
    }

    int port = 0;
    const char* user = nullptr;
    const char* listenAddress = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "p:l:f:u:")) != -1) {
        switch (opt) {
        case 'p': {
            // Not a number means the default port, as 0 does; a number that
            // is no TCP port is refused rather than cut to 16 bits.
            errno = 0;
            char* end = nullptr;
            long v = strtol(optarg, &end, 10);
            if (errno == ERANGE || v < 0 || v > 65535) {
                fprintf(stderr, "ymsvr: port %s is out of range (0-65535)\n", optarg);
                usage();
            }
            port = int(v);
            break;
        }
        case 'u':
            user = optarg;
            break;
        case 'l':
            listenAddress = optarg;
            break;
        case 'f':
            // setenv copies the value, so any length fits.
            if (optarg[0] && setenv("FULSEARCH", optarg, 1) != 0) {
                perror("ymsvr: setenv(FULSEARCH)");
                return 1;
            }
            break;
        default:
            usage();
        }
    }
    if (port == 0) port = YM_DEFAULT_PORT;
    // Serving as root needs saying so: a server that parses what strangers
    // send should not hold every right of the machine by accident.
    if (!user && geteuid() == 0) {
        fprintf(stderr,
                "ymsvr: not serving as root: name the user to serve as with -u (-u root to serve as root)\n");
        return 1;
    }

    // SIGHUP, SIGINT and SIGQUIT end the process only at a quiet point
    // (YmSignals.h), one at a time.
    ymOnKillSignal(killCB);
    signal(SIGUSR2, infoOutCB);

    long sendTimeout = envNumber("YM_SEND_TIMEOUT", 60, 86400);
    long idleTimeout = envNumber("YM_IDLE_TIMEOUT", 0, 86400 * 365);
    long maxConnections = envNumber("YM_MAX_CONNECTIONS", 0, 1000000);
    long commandTimeout = envNumber("YM_COMMAND_TIMEOUT", YM_COMMAND_TIMEOUT_DEFAULT, 86400);
    long commandMaxMb = envNumber("YM_COMMAND_MAX_MB", YM_COMMAND_MAX_OUTPUT_DEFAULT >> 20, 1 << 20);
    long handshakeTimeout = envNumber("YM_TLS_HANDSHAKE_TIMEOUT", 0, 3600);
    ymShellSetLimits(int(commandTimeout), (long long)commandMaxMb << 20);

    std::string err;
    YmAuthSettings auth;
    if (!auth.fromEnv(&err)) {
        fprintf(stderr, "ymsvr: %s\n", err.c_str());
        return 1;
    }
    // Read before the rights are given up: a key is usually readable by
    // root only. Held by a static: the connection processes use it.
    static std::unique_ptr<YmTlsContext> tls;
    const char* cert = getenv("YM_TLS_CERT");
    const char* key = getenv("YM_TLS_KEY");
    if ((cert && *cert) || (key && *key) || auth.certUsers) {
        // Without passwords a certificate is the only way in, so a client
        // without one is turned away at the handshake.
        tls = YmTlsContext::server(cert && *cert ? cert : nullptr, key && *key ? key : nullptr,
                                   getenv("YM_TLS_CLIENT_CA"), auth.certUsers && !auth.pam, &err);
        if (!tls) {
            fprintf(stderr, "ymsvr: %s (YM_TLS_CERT, YM_TLS_KEY, YM_TLS_CLIENT_CA)\n", err.c_str());
            return 1;
        }
    }

    theMPS = new MPS;
    if (!theMPS->_msg.SetListenAddress(listenAddress, &err)) {
        fprintf(stderr, "ymsvr: %s\n", err.c_str());
        usage();
    }
    theMPS->Init(port, nullptr);
    theMPS->_msg.SetLimits(int(sendTimeout), int(idleTimeout), int(maxConnections));
    theMPS->_msg.SetServerTls(tls.get(), int(handshakeTimeout));
    // The port is bound: from here on nothing needs more than the user's
    // rights.
    if (user) dropTo(user);
    theMPS->Register(YmMsgType::Quit, quitCB, nullptr);

    // 206, before the login model that asks it who may log in.
    theAuthModel = new YmAuthModel(auth);
    theAuthModel->init();

    theInitModel = new YmInitModel;
    if (!theInitModel->init()) usage();

    // The search model: the engine and the database table, then 307, 301
    // and 302. A server without a database has nothing to serve.
    theSrchModel = new YmSrchModel;
    if (!theSrchModel->initFT()) {
        const char* used = getenv("FULSEARCH");
        if (!used) used = getenv("FULPATH");
        fprintf(stderr,
                "ymsvr: No Databases Found for \"FULSEARCH\" or Error in Init\nymsvr: \"FULSEARCH\" used is");
        fprintf(stderr, " %s\n", used ? used : "<NONE>");
        usage();
    }
    theSrchModel->init();
    // Context lines of the last search's hits: 311, and the watch of 304.
    static YmCtxModel* ctxModel = new YmCtxModel;
    ctxModel->init();

    ymLogOpen(true);
    ymLog(LOG_USER | LOG_NOTICE, "ymsvr: serving port %d%s%s%s%s, databases from %s", port,
          listenAddress ? " on " : "", listenAddress ? listenAddress : "", tls ? " with TLS" : "",
          auth.pam ? ", passwords through PAM" : auth.certUsers ? ", client certificates" : "",
          ymDataDirsValue() ? ymDataDirsValue() : "<NONE>");

    // The document model manager: 405 and 701. Never deleted; held by a
    // static so that it stays reachable after main's frame is gone.
    static YmDocModelMgr* docModelMgr = new YmDocModelMgr;
    docModelMgr->init();

    // The document edit manager: 413, 414, 416, 420 and 418.
    static YmDocEditMgr* docEditMgr = new YmDocEditMgr;
    docEditMgr->init();

    ymNotifyReady();
    return ymServerLoop();
}
