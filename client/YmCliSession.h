// The command-line client's session on the client library's connection.
// Every command of the client program runs on one logged-in session.
#ifndef YM_CLI_SESSION_H
#define YM_CLI_SESSION_H

#include <string>
#include <utility>
#include <vector>

#include "YmClientConn.h"
#include "YmClientForms.h"

using YmCliAnswer = YmClientAnswer;

// drusk's session: a client connection with drusk's defaults for who logs
// in (the caller's user and group), an interrupt that cancels the request
// it waits for, and the shell's last hit list.
class YmCliSession : public YmClientConn {
  public:
    YmCliSession();

    std::string _host = "localhost";
    int _port = 6004;
    std::string _user;     // default: the caller's login name
    std::string _group;    // default: the caller's group name
    std::string _groupId;  // default: the caller's group id
    std::string _password;  // offered when not empty

    // Connects and logs in as _user, _group and _groupId (see
    // YmClientConn::open).
    bool open(std::string* why, bool* unresolved = nullptr);
    // Logs in again on the open connection (after authenticate).
    bool relogin(std::string* why) { return login({_user, _group, _groupId, ""}, why); }
    // The names of the databases in the trees the login returned, in order,
    // each once (the last field of a tree line).
    std::vector<std::string> treeDatabases() const { return databases(); }

    // receive, during which an interrupt (SIGINT) sends the server a
    // header-only frame of cancelType, once; a second interrupt ends the
    // program. Called only once the request is out, so that the cancel
    // frame cannot land inside the request.
    bool receiveCancellable(int cancelType, YmCliAnswer* out, std::string* why) override;

    // The hit records (with their offsets lines) of the shell's last search,
    // by their number in its list less one, and the hit a shell command
    // picked (1-based; 0: none, the command chooses its own document).
    std::vector<std::string> _hitRecords;
    unsigned long _pickHit = 0;
};

// Reads a decimal number of at most max (no sign, nothing after it).
inline bool ymCliNumber(const char* s, unsigned long max, unsigned long* v) {
    return ymParseNumber(s, max, v);
}
// The same for the argument of option -opt; a refusal is reported as
// "drusk: -opt wants <what>, not <arg>".
bool ymCliNumberOption(char opt, const char* arg, const char* what, unsigned long max,
                       unsigned long* v);
// Appends the comma-separated names of list to out, empty ones left out.
void ymCliSplitList(const char* list, std::vector<std::string>* out);

#endif
