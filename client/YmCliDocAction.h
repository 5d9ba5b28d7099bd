// What the document commands of the client (view, print, copy, mail, fax)
// share: choosing the document and sending the action.
//
// A document is chosen either as a hit of a search, run in the same session
// (the same -d databases and query words as the search command; -n picks
// the hit by its number in the search's table, 1 by default), or by its file
// name on the server with -f (and its type with -t, by default guessed
// from the name). The hit's record goes back to the server, which then also
// returns where the searched words lie in the text.
#ifndef YM_CLI_DOC_ACTION_H
#define YM_CLI_DOC_ACTION_H

#include <cstdio>
#include <string>
#include <vector>

#include "YmCliSession.h"
#include "YmDocMsg.h"

struct YmCliDocTarget {
    std::vector<std::string> dbs;
    unsigned long hit = 1;
    std::string file;
    int type = 0;       // 0: by the file's name (ymCliTypeOfName)
    std::string words;  // the query, from the arguments after the options
};

// The type of a document file by its name, as ftindex guesses it without
// a catalogue: manual pages 4, troff 3, mm 5, packed 8, compressed 9, else 1.
int ymCliTypeOfName(const std::string& file);

// The getopt letters of the shared options, for a command's option string.
#define YM_CLI_DOC_OPTS "d:n:f:t:"

// Takes one shared option: 1 when c was one (taken), 0 when it is none of
// them, -1 after a message for a bad value.
int ymCliDocOption(int c, const char* arg, YmCliDocTarget* t);

// The usage lines of the shared options.
void ymCliDocUsage(FILE* out);

// Runs the search when the target is a hit and fills msg with the hit's
// record, or with the file name and type. Returns a YM_CLI_ status; prints
// why on failure.
int ymCliDocChoose(YmCliSession& session, YmCliDocTarget& t, YmDocActionMsg* msg);

// Sends action (YM_DOC_*) with its argument text and reads the answer into
// *res (its frame type and flag into *type, *flag). For the actions that
// are not answered when they succeed (print, copy, mail), a help request
// follows the action: its answer coming first means success, and *type is
// then 0. An interrupt while waiting asks the server to cancel the display
// (message 701). Returns a YM_CLI_ status; prints why on a connection
// failure.
int ymCliDocSend(YmCliSession& session, YmDocActionMsg& msg, int action, const std::string& arg,
                 int* type, int* flag, YmDocResultMsg* res);

// What every document command does after its options: takes the query
// words argv[optind..argc-1], chooses the document and sends the action
// (as ymCliDocChoose and ymCliDocSend).
int ymCliDocAct(YmCliSession& session, YmCliDocTarget& t, int argc, char** argv, int action,
                const std::string& arg, int* type, int* flag, YmDocResultMsg* res);

// The result of an action that failed, in words, on standard error: the
// document, what went wrong for this action (arg is its argument: printer,
// copy target, mail recipient) and the server's reason when it sent one,
// e.g. "drusk: copy: /kb/a (type 1): the copy to x was refused or failed:
// the copy target must be an absolute path". Returns YM_CLI_FAILED.
int ymCliDocFailed(const char* what, int action, const std::string& arg, const YmDocResultMsg& res);

// Shows text through $PAGER (default "less -R"). False when there is no
// pager to run (PAGER=cat included): the caller then writes the text itself.
bool ymCliPage(const std::string& text);

// Whether the server has a model for documents of type.
bool ymCliHasModel(int type);

#endif
