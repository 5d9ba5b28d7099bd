// drusk: the command-line client of the knowledge-base server. It logs in
// with a user, a group and a group id, then runs one command, or many in
// the interactive shell.
//
//   drusk [-s host] [-p port] [-u user] [-g group] [-G groupid]
//         [--tls [--ca FILE] [--cert FILE --key FILE]] [--password-file FILE]
//         command [args]
//   drusk --help | help [command] | command --help
//
// A server that wants a password gets it from --password-file, from
// DRUSK_PASSWORD, or from a prompt on the terminal.
//
// Help goes to standard output with status 0; an unknown command is named
// on standard error with status 2. Commands live in the table below, one
// file each (YmCliCommands.h).
#include <fcntl.h>
#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "YmCliCommands.h"
#include "YmCliSession.h"

// The command table: each entry holds a name, its run function, its usage printer and a one-line
// summary. The all-null entry ends it: ymCliFindCommand and usage both walk the table until a null
// name, so new commands go before that entry.
const YmCliCommand ymCliCommands[] = {
    {"search", ymCliSearch, ymCliSearchUsage, "search databases and list the hits"},
    {"view", ymCliView, ymCliViewUsage, "show a hit (or a file) with the searched words marked"},
    {"print", ymCliPrint, ymCliPrintUsage, "print a hit on the server's printers"},
    {"copy", ymCliCopy, ymCliCopyUsage, "copy a hit's file to a path on the server"},
    {"mail", ymCliMail, ymCliMailUsage, "mail a hit's text"},
    {"fax", ymCliFax, ymCliFaxUsage, "fax a hit through the server's fax service"},
    {"lock", ymCliLockDoc, ymCliLockUsage, "lock a document until the input ends"},
    {"who", ymCliWhoDoc, ymCliWhoUsage, "say who holds a document's lock"},
    {"save", ymCliSaveDoc, ymCliSaveUsage, "save a local file's text over a document"},
    {"mark", ymCliMarkDoc, ymCliMarkUsage, "set a document's security value"},
    {"dbs", ymCliDbs, ymCliDbsUsage, "list the databases of the login's trees"},
    {"tree", ymCliTree, ymCliTreeUsage, "draw the login's directory trees"},
    {"help-text", ymCliHelpText, ymCliHelpTextUsage, "print the knowledge base's help text"},
    {"version", ymCliVersion, ymCliVersionUsage, "client version, data version and flags"},
    {"shell", ymCliShell, ymCliShellUsage, "one session, many commands (search, view 3, ...)"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Exact, case-sensitive match on the name, first entry wins. "Search" or "help" give nullptr,
// since help is not a table entry and main handles it itself.
const YmCliCommand* ymCliFindCommand(const char* name) {
    for (const YmCliCommand* c = ymCliCommands; c->name; c++)
        if (strcmp(c->name, name) == 0) return c;
    return nullptr;
}

namespace {

void usage(FILE* out) {
    fprintf(out,
            "usage: drusk [-s host] [-p port] [-u user] [-g group] [-G groupid] command [args]\n"
            "  -s host     the server (default localhost)\n"
            "  -p port     its port (default 6004)\n"
            "  -u user, -g group, -G groupid\n"
            "              who logs in (default: the caller)\n"
            "  --tls       speak TLS to the server; --ca FILE: the authorities that\n"
            "              sign its certificate; --cert FILE --key FILE: this\n"
            "              client's certificate, for a server that asks for one\n"
            "  --password-file FILE\n"
            "              the password's first line (else DRUSK_PASSWORD, else a\n"
            "              prompt on the terminal when the server asks for one)\n"
            "commands:\n");
    // Table order, each name padded to ten columns; help is printed on its own after the loop
    // because it is not in the table.
    for (const YmCliCommand* c = ymCliCommands; c->name; c++)
        fprintf(out, "  %-10s  %s\n", c->name, c->summary);
    fprintf(out, "  %-10s  %s\n", "help", "this text, or a command's usage (help COMMAND)");
    fprintf(out,
            "Exit status: 0 done, 1 the server refused or failed the request (or a\n"
            "search found nothing), 2 wrong usage, 3 no connection. See drusk(1).\n");
}

// The first line of a file, without its line end.
bool firstLine(const char* path, std::string* out) {
    // The "e" mode flag opens the file close-on-exec.
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char buf[1024];
    // Only the first 1023 bytes of a longer line are kept.
    bool got = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    // An empty file still returns true with an empty password, so the prompt is not offered later.
    if (!got) buf[0] = '\0';
    *out = buf;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    return true;
}

// Asks for the password on the terminal, without echo; false when there is
// no terminal.
bool askPassword(const std::string& who, std::string* out) {
    // The terminal itself rather than standard input, so the prompt works when input is a pipe;
    // O_NOCTTY keeps it from becoming the controlling terminal.
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return false;
    std::string prompt = "Password for " + who + ": ";
    (void)!write(tty, prompt.data(), prompt.size());
    struct termios old, quiet;
    // If the settings cannot be read, echo stays on and the password is still read.
    bool echoOff = tcgetattr(tty, &old) == 0;
    if (echoOff) {
        quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops input typed ahead before the prompt.
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    out->clear();
    char ch;
    while (read(tty, &ch, 1) == 1 && ch != '\n' && out->size() < 1024) *out += ch;
    // Echo comes back before the descriptor is closed.
    if (echoOff) tcsetattr(tty, TCSAFLUSH, &old);
    (void)!write(tty, "\n", 1);
    close(tty);
    return true;
}

int unknown(const char* name) {
    fprintf(stderr, "drusk: unknown command %s (drusk help lists the commands)\n", name);
    return YM_CLI_USAGE;
}

}  // namespace

// Takes server and password defaults from the environment, parses the global options, and answers
// help without connecting. Then it sets up TLS, connects and logs in, prompts for a password if
// the server asks, and runs the one command.
int main(int argc, char** argv) {
    // Each long option maps to a letter absent from the short-option string, so all options share
    // one switch.
    static const struct option longOpts[] = {{"help", no_argument, nullptr, 'h'},
                                             {"tls", no_argument, nullptr, 'T'},
                                             {"ca", required_argument, nullptr, 'A'},
                                             {"cert", required_argument, nullptr, 'C'},
                                             {"key", required_argument, nullptr, 'K'},
                                             {"password-file", required_argument, nullptr, 'W'},
                                             {nullptr, 0, nullptr, 0}};
    YmCliSession session;
    // The server's defaults from the environment; -s and -p win.
    if (const char* h = getenv("DRUSK_SERVER"); h && *h) session._host = h;
    // Checked before the options are read, so a bad DRUSK_PORT is a usage error even when -p would
    // replace it.
    if (const char* p = getenv("DRUSK_PORT"); p && *p) {
        unsigned long port = 0;
        if (!ymCliNumber(p, 65535, &port) || port == 0) {
            fprintf(stderr, "drusk: DRUSK_PORT wants a port number (1-65535), not %s\n", p);
            return YM_CLI_USAGE;
        }
        session._port = int(port);
    }
    bool tls = false;
    std::string ca, cert, key, password;
    bool havePassword = false;
    // Set even to an empty string, it counts as a password and suppresses the prompt.
    if (const char* p = getenv("DRUSK_PASSWORD")) {
        password = p;
        havePassword = true;
    }
    int c;
    // The leading "+" stops at the first non-option, so a command's own options such as -o stay in
    // argv for that command.
    while ((c = getopt_long(argc, argv, "+s:p:u:g:G:h", longOpts, nullptr)) != -1) {
        switch (c) {
            case 's':
                session._host = optarg;
                break;
            case 'p': {
                char* end = nullptr;
                errno = 0;
                long port = strtol(optarg, &end, 10);
                // Rejects an empty argument, trailing characters ("80x"), overflow, and values
                // outside 1-65535 such as "0".
                if (!*optarg || *end || errno || port <= 0 || port > 65535) {
                    fprintf(stderr, "drusk: -p wants a port number (1-65535), not %s\n", optarg);
                    return YM_CLI_USAGE;
                }
                session._port = int(port);
                break;
            }
            case 'u':
                session._user = optarg;
                break;
            case 'g':
                session._group = optarg;
                break;
            case 'G':
                session._groupId = optarg;
                break;
            case 'T':
                tls = true;
                break;
            case 'A':
                ca = optarg;
                break;
            case 'C':
                cert = optarg;
                break;
            case 'K':
                key = optarg;
                break;
            case 'W':
                // A password file replaces a DRUSK_PASSWORD value; errno here is the one left by
                // fopen.
                if (!firstLine(optarg, &password)) {
                    fprintf(stderr, "drusk: cannot read the password file %s: %s\n", optarg,
                            strerror(errno));
                    return YM_CLI_USAGE;
                }
                havePassword = true;
                break;
            case 'h':
                usage(stdout);
                return YM_CLI_OK;
            default:
                usage(stderr);
                return YM_CLI_USAGE;
        }
    }
    // Options alone, with no command word, are a usage error.
    if (optind >= argc) {
        usage(stderr);
        return YM_CLI_USAGE;
    }
    const char* name = argv[optind];
    // help is matched before the table lookup because it has no table entry.
    if (strcmp(name, "help") == 0) {
        if (optind + 1 >= argc) {
            usage(stdout);
            return YM_CLI_OK;
        }
        const YmCliCommand* cmd = ymCliFindCommand(argv[optind + 1]);
        if (!cmd) return unknown(argv[optind + 1]);
        cmd->usage(stdout);
        return YM_CLI_OK;
    }
    const YmCliCommand* cmd = ymCliFindCommand(name);
    if (!cmd) return unknown(name);
    // COMMAND --help needs no server.
    for (int i = optind + 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            cmd->usage(stdout);
            return YM_CLI_OK;
        }
    }

    std::string why;
    YmClientSecurity security;
    // --ca or --cert alone also turn TLS on; --key alone does not.
    if (tls || !ca.empty() || !cert.empty()) {
        security.tls = ymClientTls(ca, cert, key, &why);
        if (!security.tls) {
            fprintf(stderr, "drusk: %s\n", why.c_str());
            return YM_CLI_USAGE;
        }
    }
    session.setSecurity(security);
    session._password = password;
    // Any failure to connect or log in through open is status 3.
    if (!session.open(&why)) {
        fprintf(stderr, "drusk: %s\n", why.c_str());
        return YM_CLI_NOCONN;
    }
    // The server wants a password that none was given for: the terminal's.
    if (session.loginError() == int(YM_LOGIN_NOT_AUTHENTICATED) && !havePassword &&
        askPassword(session._user + "@" + session._host, &password)) {
        if (!session.authenticate(session._user, password, &why) || !session.relogin(&why)) {
            fprintf(stderr, "drusk: %s\n", why.c_str());
            // A connection still usable means the server refused (status 1); otherwise it was lost
            // (status 3).
            return session.usable() ? YM_CLI_FAILED : YM_CLI_NOCONN;
        }
    }
    // Other login errors are reported, but the command runs anyway.
    if (session.loginError() != 0)
        fprintf(stderr, "drusk: login: %s (code %d)\n",
                YmCliSession::loginErrorText(session.loginError()).c_str(), session.loginError());
    // The command's argv starts at its own name, so argv[0] is the command as for a program, and
    // its getopt loop sees only its own arguments.
    int status = cmd->run(session, argc - optind, argv + optind);
    session.close();
    return status;
}
