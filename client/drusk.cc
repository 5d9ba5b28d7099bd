// drusk: the command-line client of the knowledge-base server. It logs in
// with a user, a group and a group id, then runs one command, or many in
// the interactive shell.
//
//   drusk [-s host] [-p port] [-u user] [-g group] [-G groupid] command [args]
//   drusk --help | help [command] | command --help
//
// Help goes to standard output with status 0; an unknown command is named
// on standard error with status 2. Commands live in the table below, one
// file each (YmCliCommands.h).
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "YmCliCommands.h"
#include "YmCliSession.h"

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
            "commands:\n");
    for (const YmCliCommand* c = ymCliCommands; c->name; c++)
        fprintf(out, "  %-10s  %s\n", c->name, c->summary);
    fprintf(out, "  %-10s  %s\n", "help", "this text, or a command's usage (help COMMAND)");
    fprintf(out,
            "Exit status: 0 done, 1 the server refused or failed the request, 2 wrong\n"
            "usage, 3 no connection. See drusk(1).\n");
}

int unknown(const char* name) {
    fprintf(stderr, "drusk: unknown command %s (drusk help lists the commands)\n", name);
    return YM_CLI_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    static const struct option longOpts[] = {{"help", no_argument, nullptr, 'h'},
                                             {nullptr, 0, nullptr, 0}};
    YmCliSession session;
    int c;
    while ((c = getopt_long(argc, argv, "+s:p:u:g:G:h", longOpts, nullptr)) != -1) {
        switch (c) {
            case 's':
                session._host = optarg;
                break;
            case 'p': {
                char* end = nullptr;
                errno = 0;
                long port = strtol(optarg, &end, 10);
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
            case 'h':
                usage(stdout);
                return YM_CLI_OK;
            default:
                usage(stderr);
                return YM_CLI_USAGE;
        }
    }
    if (optind >= argc) {
        usage(stderr);
        return YM_CLI_USAGE;
    }
    const char* name = argv[optind];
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
    if (!session.open(&why)) {
        fprintf(stderr, "drusk: %s\n", why.c_str());
        return YM_CLI_NOCONN;
    }
    if (session.loginError() != 0)
        fprintf(stderr, "drusk: login: %s (code %d)\n",
                YmCliSession::loginErrorText(session.loginError()).c_str(), session.loginError());
    int status = cmd->run(session, argc - optind, argv + optind);
    session.close();
    return status;
}
