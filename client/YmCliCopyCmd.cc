// drusk copy: has the server copy a document's file to a path on the
// server's machine.
//
//   drusk copy [document options] -o target [query words...]
#include <unistd.h>

#include <string>

#include "YmCliCommands.h"
#include "YmCliDocAction.h"

// Prints the copy command's own lines first, then the shared document options, so `-o` appears
// above `-d`, `-n`, `-f` and `-t`.
void ymCliCopyUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] copy [options] -o target [query words...]\n"
            "Copies a document's file to a path on the server's machine.\n"
            "  -o target     the absolute path to copy to\n");
    ymCliDocUsage(out);
}

int ymCliCopy(YmCliSession& session, int argc, char** argv) {
    YmCliDocTarget t;
    std::string target;
    // Resets getopt so that a command run more than once in the same process (as the shell does)
    // starts again from argv[1]. The leading "+" stops option parsing at the first non-option,
    // which leaves the query words for ymCliDocAct.
    optind = 0;
    int c;
    while ((c = getopt(argc, argv, "+" YM_CLI_DOC_OPTS "o:")) != -1) {
        int taken = ymCliDocOption(c, optarg, &t);
        if (taken < 0) return YM_CLI_USAGE;
        if (taken) continue;
        if (c == 'o') {
            target = optarg;
        } else {
            ymCliCopyUsage(stderr);
            return YM_CLI_USAGE;
        }
    }
    // This check also catches a missing `-o`, since target stays empty. At least one character
    // must follow the slash, so "/" alone is refused.
    if (target.size() < 2 || target[0] != '/') {
        fprintf(stderr,
                "drusk: copy: -o names the target: an absolute path on the server's machine, "
                "not \"%s\"\n",
                target.c_str());
        return YM_CLI_USAGE;
    }

    int type = 0, flag = 0;
    YmDocResultMsg res;
    int st = ymCliDocAct(session, t, argc, argv, YM_DOC_COPY, target, &type, &flag, &res);
    if (st != YM_CLI_OK) return st;
    // A nonzero type means the answer was not the help answer that follows a successful copy, so
    // the server refused or failed it.
    if (type != 0) return ymCliDocFailed("copy", YM_DOC_COPY, target, res);
    printf("copied to %s\n", target.c_str());
    return YM_CLI_OK;
}
