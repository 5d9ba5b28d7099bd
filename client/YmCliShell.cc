// drusk shell: many commands on one connection and one login. A search
// keeps its hit list, so that "view 3" shows the document of line 3 as it
// was listed, even when the knowledge base changed since; next and prev
// show the neighbouring pages of the same search.
//
//   drusk [global options] shell
//
// On a terminal the lines are read with readline (history kept in
// ~/.drusk_history); from a pipe or file they are read as they come, with
// no prompt. Ctrl-C at the prompt drops the line; during a search or a
// display it asks the server to cancel and keeps the session.
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "YmCliCommands.h"
#include "YmCliEdit.h"
#include "YmCliSearch.h"
#include "YmCliSession.h"

namespace {

// The line's words: blanks separate them; '...' and "..." quote, and a
// backslash takes the next character as it is. False for an open quote.
bool splitWords(const std::string& line, std::vector<std::string>* out) {
    std::string w;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                w += line[++i];
            else
                w += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            w += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) out->push_back(w);
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) out->push_back(w);
    return quote == 0;
}

// Runs a command function on words (words[0] its name) as the program
// would, with argv built from them.
int runWords(YmCliSession& session, int (*run)(YmCliSession&, int, char**),
             std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return run(session, int(words.size()), argv.data());
}

void shellHelp(FILE* out) {
    fprintf(out,
            "commands (N is a hit's number in the last list):\n"
            "  search [options] WORDS   search; the options of drusk search\n"
            "  next, prev               the next or previous page of the last search\n"
            "  list                     the last page again\n"
            "  view N [options]         show hit N (through $PAGER on a terminal)\n"
            "  open N [options]         the same; images are written as PNG files\n"
            "  print N [options]        print hit N (-H host -P printer)\n"
            "  mail N ADDRESS [COMMENT] mail hit N\n"
            "  copy N TARGET            copy hit N's file to TARGET on the server\n"
            "  fax N [options]          fax hit N (the options of drusk fax)\n"
            "  lock N, unlock N         lock hit N's document for this session, and free it\n"
            "  who N                    who holds hit N's lock\n"
            "  save N -i FILE           save FILE's text over hit N's document\n"
            "  mark N -c VALUE          set hit N's security value\n"
            "  dbs, tree, help-text, version\n"
            "  help [COMMAND]           this text, or a command's options\n"
            "  quit, exit               end the session (so does the end of input)\n");
}

// Ctrl-C at the prompt: drop the line being typed, keep the session.
void promptInterrupt(int) {
    // Raised again by readline after it cleaned up; these calls are the
    // documented way of starting a fresh line there.
    if (write(1, "\n", 1) < 0) {
    }
    rl_on_new_line();
    rl_replace_line("", 0);
    rl_redisplay();
}

class Shell {
  public:
    explicit Shell(YmCliSession& s) : _s(s), _tty(isatty(0)) {}
    int run();

  private:
    bool readLine(std::string* line);
    // One command; false when the session is to end (*status set).
    bool command(std::vector<std::string>& w, int* status);
    int showPage();
    int onHit(const YmCliCommand* cmd, std::vector<std::string> w);
    int lockHit(std::vector<std::string>& w, bool lock);

    YmCliSession& _s;
    bool _tty;
    bool _searched = false;
    YmCliSearchOpts _opts;
    YmCliHitPage _page;
    std::map<std::string, int> _locks;  // file -> lock descriptor
    std::string _history;
};

bool Shell::readLine(std::string* line) {
    if (_tty) {
        struct sigaction sa, old;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = promptInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old);
        char* l = readline("drusk> ");
        sigaction(SIGINT, &old, nullptr);
        if (!l) return false;
        *line = l;
        if (*l) add_history(l);
        free(l);
        return true;
    }
    line->clear();
    int c;
    while ((c = getchar()) != EOF && c != '\n') *line += char(c);
    return c != EOF || !line->empty();
}

int Shell::showPage() {
    YmCliHitPage p;
    int st = ymCliSearchRun(_s, _opts, stdout, &p);
    if (st == YM_CLI_OK || !p.records.empty()) {
        _page = p;
        _s._hitRecords = p.records;
    }
    return st;
}

int Shell::onHit(const YmCliCommand* cmd, std::vector<std::string> w) {
    unsigned long n = 0;
    if (w.size() < 2 || !ymCliNumber(w[1].c_str(), ULONG_MAX, &n) || n == 0) {
        fprintf(stderr, "drusk: %s wants a hit number: %s N ...\n", w[0].c_str(), w[0].c_str());
        return YM_CLI_USAGE;
    }
    if (!_searched) {
        fprintf(stderr, "drusk: search first: the hit numbers are those of a search's list\n");
        return YM_CLI_USAGE;
    }
    w.erase(w.begin() + 1);
    // The shell's short forms: mail N ADDRESS [COMMENT...], copy N TARGET.
    if (w[0] == "mail" && w.size() >= 2 && w[1][0] != '-') {
        std::string comment;
        for (size_t i = 2; i < w.size(); i++) comment += (comment.empty() ? "" : " ") + w[i];
        std::vector<std::string> m = {"mail", "-r", w[1]};
        if (!comment.empty()) m.insert(m.end(), {"-c", comment});
        w = m;
    } else if (w[0] == "copy" && w.size() == 2 && w[1][0] != '-') {
        w = {"copy", "-o", w[1]};
    } else if (w[0] == "open") {
        w[0] = "view";
    }
    _s._pickHit = n;
    int st = runWords(_s, cmd->run, w);
    _s._pickHit = 0;
    return st;
}

int Shell::lockHit(std::vector<std::string>& w, bool lock) {
    unsigned long n = 0;
    if (w.size() != 2 || !ymCliNumber(w[1].c_str(), ULONG_MAX, &n) || n == 0 ||
        n > _s._hitRecords.size()) {
        fprintf(stderr, "drusk: %s wants the number of a hit in the last list\n", w[0].c_str());
        return YM_CLI_USAGE;
    }
    YmCliDocTarget t;
    YmCliEditDoc doc;
    std::vector<std::string> none = {w[0]};
    std::vector<char*> argv = {&none[0][0], nullptr};
    optind = 1;
    _s._pickHit = n;
    int st = ymCliEditChoose(_s, t, 1, argv.data(), &doc);
    _s._pickHit = 0;
    if (st != YM_CLI_OK) return st;
    if (!lock) {
        auto it = _locks.find(doc.file);
        if (it == _locks.end()) {
            fprintf(stderr, "drusk: unlock: %s is not locked in this session\n", doc.file.c_str());
            return YM_CLI_FAILED;
        }
        st = ymCliUnlock(_s, it->second);
        if (st == YM_CLI_OK) {
            _locks.erase(it);
            printf("unlocked %s\n", doc.file.c_str());
        }
        return st;
    }
    int fd = -1;
    st = ymCliLock(_s, doc.file, &fd);
    if (st != YM_CLI_OK) return st;
    if (fd < 0) return ymCliLockRefused(_s, "lock", doc.file);
    _locks[doc.file] = fd;
    printf("locked %s until unlock or the end of the session\n", doc.file.c_str());
    return YM_CLI_OK;
}

bool Shell::command(std::vector<std::string>& w, int* status) {
    const std::string& name = w[0];
    int st = YM_CLI_OK;
    if (name == "quit" || name == "exit") {
        return false;
    } else if (name == "help" || name == "?") {
        const YmCliCommand* cmd = w.size() > 1 ? ymCliFindCommand(w[1].c_str()) : nullptr;
        if (cmd)
            cmd->usage(stdout);
        else
            shellHelp(stdout);
    } else if (name == "search") {
        YmCliSearchOpts o;
        std::vector<std::string> args = w;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        st = ymCliSearchParse(int(args.size()), argv.data(), &o);
        if (st < 0) {
            _opts = o;
            _searched = true;
            _s._hitRecords.clear();
            st = showPage();
        }
    } else if (name == "next" || name == "prev" || name == "list") {
        if (!_searched) {
            fprintf(stderr, "drusk: %s: no search yet\n", name.c_str());
            st = YM_CLI_USAGE;
        } else if (name == "prev" && _opts.offset == 0) {
            fprintf(stderr, "drusk: prev: this is the first page\n");
            st = YM_CLI_USAGE;
        } else if (name == "next" && _opts.offset + _opts.pageSize >= _page.total) {
            fprintf(stderr, "drusk: next: this is the last page (%lu hits)\n", _page.total);
            st = YM_CLI_USAGE;
        } else {
            if (name == "next") _opts.offset += _opts.pageSize;
            if (name == "prev")
                _opts.offset = _opts.offset > _opts.pageSize ? _opts.offset - _opts.pageSize : 0;
            st = showPage();
        }
    } else if (name == "lock" || name == "unlock") {
        st = lockHit(w, name == "lock");
    } else if (name == "view" || name == "open" || name == "print" || name == "mail" ||
               name == "copy" || name == "fax" || name == "who" || name == "save" ||
               name == "mark") {
        st = onHit(ymCliFindCommand(name == "open" ? "view" : name.c_str()), w);
    } else if (name == "dbs" || name == "tree" || name == "help-text" || name == "version") {
        st = runWords(_s, ymCliFindCommand(name.c_str())->run, w);
    } else {
        fprintf(stderr, "drusk: unknown command %s (help lists them)\n", name.c_str());
        st = YM_CLI_USAGE;
    }
    fflush(stdout);
    *status = st;
    // A lost connection ends the session: nothing more can work.
    return st != YM_CLI_NOCONN;
}

int Shell::run() {
    if (_tty) {
        if (const char* home = getenv("HOME")) _history = std::string(home) + "/.drusk_history";
        if (!_history.empty()) read_history(_history.c_str());
        printf("drusk %s: help lists the commands, quit ends\n", YM_CLI_VERSION);
    }
    int status = YM_CLI_OK;
    std::string line;
    while (readLine(&line)) {
        std::vector<std::string> w;
        if (!splitWords(line, &w)) {
            fprintf(stderr, "drusk: a quote is not closed\n");
            continue;
        }
        if (w.empty() || w[0][0] == '#') continue;
        int st = YM_CLI_OK;
        if (!command(w, &st)) {
            if (st == YM_CLI_NOCONN) status = st;
            break;
        }
    }
    if (_tty && !_history.empty()) write_history(_history.c_str());
    for (auto& l : _locks) ymCliUnlock(_s, l.second);
    return status;
}

}  // namespace

void ymCliShellUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] shell\n"
            "Runs commands, one a line, on one connection and one login; the end of\n"
            "the input or quit ends it.\n");
    shellHelp(out);
}

int ymCliShell(YmCliSession& session, int argc, char** argv) {
    if (argc > 1) {
        fprintf(stderr, "drusk: shell takes no arguments (%s)\n", argv[1]);
        return YM_CLI_USAGE;
    }
    Shell sh(session);
    return sh.run();
}
