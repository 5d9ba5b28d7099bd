// The client's connection to a server: the message service in its client
// role, the login (user, group, group id) and one request-and-answer helper.
// Every command of the client program runs on one logged-in session.
#ifndef YM_CLI_SESSION_H
#define YM_CLI_SESSION_H

#include <string>
#include <utility>
#include <vector>

#include "YmInitMsg.h"

struct YmCliAnswer {
    int type = 0;
    int flag = 0;
    std::string payload;  // exactly the frame's Length bytes
};

class YmCliSession {
  public:
    YmCliSession();
    ~YmCliSession();
    YmCliSession(const YmCliSession&) = delete;
    YmCliSession& operator=(const YmCliSession&) = delete;

    std::string _host = "localhost";
    int _port = 6004;
    std::string _user;     // default: the caller's login name
    std::string _group;    // default: the caller's group name
    std::string _groupId;  // default: the caller's group id

    // Connects and logs in. False, with the reason in *why, when the
    // server's name cannot be resolved (*unresolved true), when it cannot be
    // reached, or when it does not answer the login. A login answered with an
    // error code still counts as a session (see loginError()).
    bool open(std::string* why, bool* unresolved = nullptr);
    // The login's error code (0: none) and its meaning in words.
    int loginError() const { return _login._errCode; }
    static std::string loginErrorText(int code);
    // The names of the databases in the trees the login returned, in order,
    // each once (the last field of a tree line).
    std::vector<std::string> treeDatabases() const;
    // The directory tree texts of the login ("level|name|x|y|db" lines, one
    // text per root), the data version and the capability flags.
    std::vector<std::string> trees() const;
    std::string dataVersion() const { return text(_login._dataVers); }
    const YmBool* caps() const { return _login._bCaps; }
    // The sources this user may edit, as the login returned them.
    std::string editSources() const { return text(_login._editSrc); }

    // Sends one frame and waits for the answer. False, with *why, when the
    // connection fails.
    bool request(int type, int flag, const std::string& payload, YmCliAnswer* out,
                 std::string* why);
    // The two halves of request, for callers that do something in between.
    bool sendOnly(int type, int flag, const std::string& payload, std::string* why);
    bool receive(YmCliAnswer* out, std::string* why);
    // receive, during which an interrupt (SIGINT) sends the server a
    // header-only frame of cancelType, once; a second interrupt ends the
    // program. Call it only once the request is out, so that the cancel
    // frame cannot land inside the request.
    bool receiveCancellable(int cancelType, YmCliAnswer* out, std::string* why);

    // The hit records (with their offsets lines) of the shell's last search,
    // by their number in its list less one, and the hit a shell command
    // picked (1-based; 0: none, the command chooses its own document).
    std::vector<std::string> _hitRecords;
    unsigned long _pickHit = 0;

    // The connected socket, or -1.
    int socket() const;
    // Says goodbye (message 101) if connected.
    void close();

  private:
    std::string failure(const char* what) const;
    static std::string text(const YmStr& s) {
        return std::string(reinterpret_cast<const char*>(s.data), s.slength - 1);
    }
    YmInitResultMsg _login;
    bool _open = false;
};

// One line of a directory tree text: "level|name|x|y|db" (db only when all
// five fields are there).
struct YmCliTreeNode {
    int level = 0;
    std::string name, db;
};
std::vector<YmCliTreeNode> ymCliTreeNodes(const std::string& tree);

// A message's encoded payload with its terminating NUL, as it travels.
inline std::string ymCliPayload(const YmStr& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data), buf.slength);
}

// The nodes of the login's directory trees that name a database, in order,
// each database once: {node name, database}.
std::vector<std::pair<std::string, std::string>> ymCliTreeDatabases(const YmInitResultMsg& login);

// Reads a decimal number of at most max (no sign, nothing after it).
bool ymCliNumber(const char* s, unsigned long max, unsigned long* v);
// The same for the argument of option -opt; a refusal is reported as
// "drusk: -opt wants <what>, not <arg>".
bool ymCliNumberOption(char opt, const char* arg, const char* what, unsigned long max,
                       unsigned long* v);
// Appends the comma-separated names of list to out, empty ones left out.
void ymCliSplitList(const char* list, std::vector<std::string>* out);

#endif
