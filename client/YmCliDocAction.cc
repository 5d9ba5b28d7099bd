// Choosing a document and sending a document action; see YmCliDocAction.h.
#include "YmCliDocAction.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "YmCliCommands.h"
#include "YmDocType.h"
#include "YmMsgTypes.h"
#include "YmSrchMsg.h"
#include "YmText.h"

int ymCliTypeOfName(const std::string& file) {
    // The type ftindex gives the file by its name when no catalogue says
    // otherwise: the one guess both make.
    return ymDocTypeOfName(file);
}

// Each command calls this first for every option letter. Only a return of 0 lets the command test
// its own letters.
int ymCliDocOption(int c, const char* arg, YmCliDocTarget* t) {
    unsigned long v;
    switch (c) {
        case 'd':
            ymCliSplitList(arg, &t->dbs);
            return 1;
        case 'n':
            // Hits are numbered from 1, so 0 is refused along with anything above INT_MAX.
            if (!ymCliNumber(arg, INT_MAX, &v) || v == 0) {
                fprintf(stderr, "drusk: -n wants a hit number (1, 2, ...), not %s\n", arg);
                return -1;
            }
            t->hit = v;
            return 1;
        case 'f':
            t->file = arg;
            return 1;
        case 't':
            if (!ymCliNumber(arg, INT_MAX, &v)) {
                fprintf(stderr, "drusk: -t wants a document type number, not %s\n", arg);
                return -1;
            }
            // An explicit `-t 0` behaves like no `-t`: the type is still guessed from the name.
            t->type = int(v);
            return 1;
        default:
            return 0;
    }
}

void ymCliDocUsage(FILE* out) {
    fprintf(out,
            "The document: hit -n of a search (as the search command numbers it) for\n"
            "the query words, or a file on the server:\n"
            "  -d db         a database to search (repeat, or separate with commas);\n"
            "                default: the databases of the login's directory trees\n"
            "  -n hit        the hit's number (default 1)\n"
            "  -f file       the document's file on the server, instead of a search\n"
            "  -t type       its type with -f (default: by its name, as ftindex does:\n"
            "                .1-.9 .man 4 manual page (also compressed: .1.gz),\n"
            "                .ms .me .t .tr 3 troff, .mm 5, .z 8 packed,\n"
            "                .Z .gz 9 compressed, else 1 plain text)\n");
}

int ymCliDocChoose(YmCliSession& session, YmCliDocTarget& t, YmDocActionMsg* msg) {
    // The shell's picked hit wins unless `-f` was given. It is 1-based: with 2 saved records, a
    // pick of 3 is refused and a pick of 2 sends record index 1.
    if (session._pickHit > 0 && t.file.empty()) {
        // The shell's hit: the record its last search returned, so that the
        // number means the line the user saw.
        if (session._pickHit > session._hitRecords.size()) {
            fprintf(stderr, "drusk: no hit %lu in the last list (%zu hit%s)\n", session._pickHit,
                    session._hitRecords.size(), session._hitRecords.size() == 1 ? "" : "s");
            return YM_CLI_USAGE;
        }
        msg->setHdr(session._hitRecords[session._pickHit - 1].c_str());
        return YM_CLI_OK;
    }
    // A named file needs no search, so any query words are ignored.
    if (!t.file.empty()) {
        msg->setFname(t.file.c_str());
        msg->setType(t.type > 0 ? t.type : ymCliTypeOfName(t.file));
        return YM_CLI_OK;
    }
    if (t.words.empty()) {
        fprintf(stderr, "drusk: name the document: query words (and -n), or -f file\n");
        return YM_CLI_USAGE;
    }
    if (t.dbs.empty()) t.dbs = session.treeDatabases();
    if (t.dbs.empty()) {
        fprintf(stderr, "drusk: name a database with -d (the login named none)\n");
        return YM_CLI_USAGE;
    }
    // Each name is followed by a newline, so {"a","b"} becomes "a\nb\n".
    std::string dbList;
    for (const std::string& d : t.dbs) dbList += d + "\n";
    // The query is sent as a single line after "0\n", so a newline inside it would split it.
    // Neither field may hold a form feed.
    if (t.words.find_first_of("\n\f") != std::string::npos ||
        dbList.find('\f') != std::string::npos) {
        fprintf(stderr, "drusk: a query or database name cannot hold line or page breaks\n");
        return YM_CLI_USAGE;
    }
    YmClientQuery q;
    q.dbList = dbList;
    q.lines = "0\n" + t.words + "\n";
    // At least 100 hits are asked for, or more when the hit number is higher: `-n 5` asks for 100
    // and `-n 250` asks for 250.
    q.maxHits = unsigned(t.hit < 100 ? 100 : t.hit);
    YmSrchResultMsg res;
    std::string why;
    YmClientConn::Outcome got = session.searchOnce(q, false, &res, &why);
    if (got == YmClientConn::Lost) {
        fprintf(stderr, "drusk: %s\n", why.c_str());
        return YM_CLI_NOCONN;
    }
    if (got != YmClientConn::Ok) {
        fprintf(stderr, "drusk: the search failed (see drusk search for why)\n");
        return YM_CLI_FAILED;
    }
    // res.get is 0-based, so hit n is record n-1. Since t.hit is at least 1, an empty result
    // always fails here.
    if (t.hit > res._hits) {
        fprintf(stderr, "drusk: the search found %u hit%s, no hit %lu\n", res._hits,
                res._hits == 1 ? "" : "s", t.hit);
        return YM_CLI_FAILED;
    }
    msg->setHdr(res.get(int(t.hit - 1)));
    return YM_CLI_OK;
}

int ymCliDocSend(YmCliSession& session, YmDocActionMsg& msg, int action, const std::string& arg,
                 int* type, int* flag, YmDocResultMsg* res) {
    std::string why;
    // Lost becomes YM_CLI_NOCONN; any other outcome that is not Ok becomes YM_CLI_FAILED.
    YmClientConn::Outcome got = session.actRaw(msg, action, arg, type, flag, res, &why);
    if (got == YmClientConn::Ok) return YM_CLI_OK;
    fprintf(stderr, "drusk: %s\n", why.c_str());
    return got == YmClientConn::Lost ? YM_CLI_NOCONN : YM_CLI_FAILED;
}

int ymCliDocAct(YmCliSession& session, YmCliDocTarget& t, int argc, char** argv, int action,
                const std::string& arg, int* type, int* flag, YmDocResultMsg* res) {
    // The remaining arguments are joined with single spaces, so `page` `table` becomes "page
    // table". The words are appended to what t already holds.
    for (int i = optind; i < argc; i++)
        t.words += std::string(t.words.empty() ? "" : " ") + argv[i];
    YmDocActionMsg msg;
    int st = ymCliDocChoose(session, t, &msg);
    if (st != YM_CLI_OK) return st;
    return ymCliDocSend(session, msg, action, arg, type, flag, res);
}

int ymCliDocFailed(const char* what, int action, const std::string& arg,
                   const YmDocResultMsg& res) {
    // When the answer carries a header record, the file name and type come from it rather than
    // from the answer's own fields.
    std::string file = ymStd(res._bHdr ? res._hdr->_fname : res._fname);
    int type = res._bHdr ? res._hdr->_type : res._type;
    // The server's own reason, when it gives one (a refused copy target, a
    // mail address it cannot use, a missing document).
    std::string info = ymStd(res._attrib);
    while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.pop_back();
    // Without it (an older server), what this action's failure can mean.
    std::string why;
    switch (action) {
        case YM_DOC_VIEW:
            why = ymCliHasModel(type) ? "the document is missing or not in the knowledge base"
                                      : "documents of type " + std::to_string(type) +
                                            " cannot be shown (unknown type)";
            break;
        case YM_DOC_PRINT:
            why = "the print command failed" + (arg.empty() ? "" : " (printer " + arg + ")");
            break;
        case YM_DOC_COPY:
            why = "the copy to " + arg + " was refused or failed";
            break;
        case YM_DOC_MAIL:
            // Only the first line of the argument is named as the recipient.
            why = "it could not be mailed to " + arg.substr(0, arg.find('\n'));
            break;
        default:
            why = "the server could not " + std::string(what) + " it";
            break;
    }
    // The server's reason, when present, replaces the generic reason for the action.
    fprintf(stderr, "drusk: %s: %s (type %d): %s\n", what, file.c_str(), type,
            info.empty() ? why.c_str() : info.c_str());
    return YM_CLI_FAILED;
}

bool ymCliHasModel(int type) {
    // Types 1 to 21 have a model, except 12, 15 and 18.
    return type >= 1 && type <= 21 && type != 12 && type != 15 && type != 18;
}
