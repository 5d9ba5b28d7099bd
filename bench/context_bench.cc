// The context benchmark (bench/run-context.sh): for each corpus, the index
// with the stored displayed texts against the index without them (ftindex
// -R: time and size, each built once, under nice), then, with words drawn
// from the stored texts (rare, medium, frequent), the user's commands with
// their context lines against the same without them:
//   - the drusk command as a user runs it (process start, login, search,
//     context): drusk search -m 100 WORD against drusk search --no-context;
//   - the gateway's results page (20 hits) over HTTP from a running
//     drusk-web, against the same page with context=0;
//   - on one open connection (the client library both use): the context of
//     100 hits against the search that found them.
// Runs alternate between the two sides; medians of the timed runs; both
// sides must list the same hits (checked on every run). Classes are printed
// weakest first (the highest ratio of the drusk command).
//
//   context_bench --ftindex PATH --ymsvr PATH --drusk PATH --web PATH --work DIR
//                 [--reps N] [--reuse] [--first NAME=N]... --corpus NAME=DIR...
//
// --first NAME=N indexes only the first N files of NAME's folder in sorted
// order (copied below DIR); --reuse keeps indexes built by an earlier run
// with the same files, and their times.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FtRendition.h"
#include "YmClientConn.h"
#include "YmCtxMsg.h"
#include "bench_server.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long long fileSize(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

[[noreturn]] void fail(const std::string& why) {
    fprintf(stderr, "context_bench: %s\n", why.c_str());
    exit(1);
}

void run(const std::string& cmd) {
    if (system(cmd.c_str()) != 0) fail("failed: " + cmd);
}

std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command, printing the time it has taken every 30 s; its seconds.
double timed(const std::string& what, const std::string& cmd) {
    double t0 = now(), shown = t0;
    pid_t p = fork();
    if (p == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(p, &status, WNOHANG) == 0) {
        usleep(100000);
        if (now() - shown >= 30) {
            shown = now();
            fprintf(stderr, "context_bench: %s: %.0f s\n", what.c_str(), shown - t0);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("failed: " + cmd);
    double t = now() - t0;
    fprintf(stderr, "context_bench: %s: done in %.1f s\n", what.c_str(), t);
    return t;
}

// A program's standard output and status; its seconds in *secs.
int capture(const std::vector<std::string>& args, std::string* out, double* secs) {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    double t0 = now();
    pid_t p = fork();
    if (p == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    out->clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(p, &status, 0);
    *secs = now() - t0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// drusk's table without the context lines (indented under their hit).
std::string hitRows(const std::string& out, unsigned* contextLines) {
    std::string rows;
    *contextLines = 0;
    size_t i = 0;
    while (i < out.size()) {
        size_t e = out.find('\n', i);
        if (e == std::string::npos) e = out.size();
        if (out[i] == ' ')
            ++*contextLines;
        else
            rows.append(out, i, e - i + 1);
        i = e + 1;
    }
    return rows;
}

// The gateway's page with its context places emptied.
std::string pageHits(const std::string& page, unsigned* contextLines) {
    const std::string open = "<div class=\"context\">", close = "</div>";
    std::string out;
    *contextLines = 0;
    size_t i = 0;
    for (;;) {
        size_t a = page.find(open, i);
        if (a == std::string::npos) break;
        a += open.size();
        size_t b = page.find(close, a);
        if (b == std::string::npos) break;
        out.append(page, i, a - i);
        if (b > a) ++*contextLines;
        i = b;
    }
    return out + page.substr(i);
}

struct Word {
    std::string word, cls;
    unsigned hits = 0;
};

// Words drawn from the stored texts of an even sample of the documents:
// frequent (in 40% of them or more), medium (10 to 25%) and rare (one
// document of the sample); six of each, spread over the candidates (the
// caller keeps the first three the search finds).
std::vector<Word> drawWords(const std::string& idx) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(idx.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail("cannot open " + idx);
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT len, z FROM rendition WHERE id % (1 + (SELECT count(*) FROM rendition) / 300) = 0";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail("no stored texts in " + idx);
    std::map<std::string, unsigned> df;
    unsigned docs = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string text;
        if (!ft::unpackRendition(sqlite3_column_blob(st, 1), size_t(sqlite3_column_bytes(st, 1)),
                                 sqlite3_column_int64(st, 0), &text))
            continue;
        docs++;
        std::map<std::string, bool> seen;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && !isalpha(static_cast<unsigned char>(text[i]))) i++;
            size_t b = i;
            while (i < text.size() && isalpha(static_cast<unsigned char>(text[i]))) i++;
            // Whole words of letters only, between blanks or punctuation;
            // not the parts of a word broken at a line end.
            auto joins = [&](size_t k) {
                unsigned char ch = static_cast<unsigned char>(text[k]);
                return isalnum(ch) || ch == '-' || ch == '_';
            };
            if (i - b >= 4 && i - b <= 14 && (i >= text.size() || !joins(i)) && (b == 0 || !joins(b - 1))) {
                std::string w = text.substr(b, i - b);
                for (char& c : w) c = char(tolower(static_cast<unsigned char>(c)));
                seen[w] = true;
            }
        }
        for (const auto& s : seen) df[s.first]++;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (docs < 10) fail("too few stored texts in " + idx);
    std::vector<std::pair<unsigned, std::string>> freq, mid, rare;
    for (const auto& d : df) {
        double f = double(d.second) / docs;
        if (f >= 0.4) freq.emplace_back(d.second, d.first);
        else if (f >= 0.1 && f <= 0.25) mid.emplace_back(d.second, d.first);
        else if (d.second == 1 && d.first.size() >= 7) rare.emplace_back(d.second, d.first);
    }
    std::vector<Word> out;
    auto pick = [&](std::vector<std::pair<unsigned, std::string>> v, const char* cls) {
        std::sort(v.begin(), v.end());
        size_t last = v.size();
        for (size_t k = 0; k < 6 && k < v.size(); k++) {
            size_t at = (v.size() * (2 * k + 1)) / 12;
            if (at == last) continue;  // a short list: each word once
            last = at;
            Word w;
            w.word = v[at].second;
            w.cls = cls;
            out.push_back(w);
        }
    };
    pick(rare, "rare");
    pick(mid, "medium");
    pick(freq, "frequent");
    return out;
}

// A drusk-web on a free port in front of the server; its port.
struct Gateway {
    pid_t pid = -1;
    int port = 0;
    bool start(const std::string& web, int serverPort) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            std::string srv = "127.0.0.1:" + std::to_string(serverPort);
            execl(web.c_str(), "drusk-web", "--port", "0", "--server", srv.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The first line names the address it serves.
        std::string line;
        char c;
        struct pollfd pf = {fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&pf, 1, 10000) > 0 && read(fds[0], &c, 1) == 1) line += c;
        close(fds[0]);
        size_t colon = line.rfind(':', line.find("/ "));
        if (line.compare(0, 18, "drusk-web: serving") != 0 || colon == std::string::npos) return false;
        port = atoi(line.c_str() + colon + 1);
        return port > 0;
    }
    ~Gateway() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string cookieValue(const httplib::Result& r, const std::string& name) {
    for (const auto& h : r->headers) {
        if (h.first != "Set-Cookie" || h.second.compare(0, name.size() + 1, name + "=") != 0) continue;
        return h.second.substr(name.size() + 1, h.second.find(';') - name.size() - 1);
    }
    return "";
}

// Logs in to the gateway as a browser does; the session cookie.
std::string webLogin(httplib::Client& cli) {
    auto first = cli.Get("/");
    if (!first) fail("the gateway does not answer");
    std::string token = cookieValue(first, "drusk_login");
    httplib::Headers h = {{"Cookie", "drusk_login=" + token}};
    auto r = cli.Post("/login", h, "token=" + token + "&user=bench&group=bench&groupid=&password=",
                      "application/x-www-form-urlencoded");
    if (!r) fail("no answer to the gateway's login");
    std::string session = cookieValue(r, "drusk_session");
    if (session.empty()) fail("the gateway refused the login");
    return "drusk_session=" + session;
}

struct Pair {
    std::vector<double> with, without;
    double ratio() const { return median(with) / std::max(1e-9, median(without)); }
};

}  // namespace

int main(int argc, char** argv) {
    std::string ftindex, ymsvr, drusk, web, work;
    std::vector<std::pair<std::string, std::string>> corpora;
    std::map<std::string, int> first;
    int reps = 5;
    bool reuse = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--reuse") {
            reuse = true;
            continue;
        }
        if (i + 1 >= argc) break;
        std::string v = argv[++i];
        if (a == "--ftindex") ftindex = v;
        else if (a == "--ymsvr") ymsvr = v;
        else if (a == "--drusk") drusk = v;
        else if (a == "--web") web = v;
        else if (a == "--work") work = v;
        else if (a == "--reps") reps = std::max(1, atoi(v.c_str()));
        else if (a == "--first" && v.find('=') != std::string::npos)
            first[v.substr(0, v.find('='))] = atoi(v.c_str() + v.find('=') + 1);
        else if (a == "--corpus" && v.find('=') != std::string::npos)
            corpora.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
    }
    if (ftindex.empty() || ymsvr.empty() || drusk.empty() || web.empty() || work.empty() || corpora.empty()) {
        fprintf(stderr, "usage: context_bench --ftindex PATH --ymsvr PATH --drusk PATH --web PATH --work DIR "
                        "[--reps N] [--reuse] [--first NAME=N]... --corpus NAME=DIR...\n");
        return 2;
    }
    printf("Context benchmark: %d timed runs of each side, interleaved (medians)\n\n", reps);
    std::string table = "| corpus | measure | with context | without | ratio | goal |\n|---|---|---|---|---|---|\n";
    for (const auto& c : corpora) {
        std::string dir = work + "/" + c.first, plain = dir + "/plain", docs = c.second;
        run("mkdir -p " + q(dir) + " " + q(plain));
        std::string note;
        if (first.count(c.first) && first[c.first] > 0) {
            // The first N files in sorted order, copied with their folders.
            int n = first[c.first];
            docs = dir + "/docs";
            std::string list = dir + "/files";
            run("cd " + q(c.second) + " && find . -type f | LC_ALL=C sort | head -n " + std::to_string(n) + " > " +
                q(list + ".new"));
            if (!(reuse && system(("cmp -s " + q(list) + " " + q(list + ".new")).c_str()) == 0)) {
                run("rm -rf " + q(docs) + " " + q(dir) + "/times && mkdir -p " + q(docs));
                run("cd " + q(c.second) + " && xargs -d '\\n' cp --parents -p -t " + q(docs) + " < " +
                    q(list + ".new"));
                run("mv " + q(list + ".new") + " " + q(list));
            }
            note = " (first " + std::to_string(n) + " files)";
        }
        std::string idx = dir + "/" + c.first + ".ftdb", plainIdx = plain + "/" + c.first + ".ftdb";
        double tWith = 0, tWithout = 0;
        FILE* tf = reuse ? fopen((dir + "/times").c_str(), "r") : nullptr;
        if (!(tf && fscanf(tf, "%lf %lf", &tWith, &tWithout) == 2 && fileSize(idx) && fileSize(plainIdx))) {
            // Each built once, anew, the one without texts first, under nice
            // (the machine is shared): the same priority for both.
            run("rm -f " + q(plain) + "/*.ftdb " + q(dir) + "/*.ftdb");
            tWithout = timed("indexing " + c.first + " without texts",
                             "nice " + q(ftindex) + " -R -s " + q(plain) + " -n " + c.first + " -d " + q(docs));
            tWith = timed("indexing " + c.first + " with texts",
                          "nice " + q(ftindex) + " -s " + q(dir) + " -n " + c.first + " -d " + q(docs));
            FILE* o = fopen((dir + "/times").c_str(), "w");
            if (o) {
                fprintf(o, "%f %f\n", tWith, tWithout);
                fclose(o);
            }
        }
        if (tf) fclose(tf);
        // The login's tree names the database.
        run("echo '0|Library|x|y|" + c.first + "' > " + q(dir + "/drusktree"));
        std::string name = c.first + note;
        long long sWith = fileSize(idx), sWithout = fileSize(plainIdx);
        long long textLen = 0, zLen = 0;
        {
            sqlite3* db = nullptr;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_open_v2(idx.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT sum(len), sum(length(z)) FROM rendition", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                textLen = sqlite3_column_int64(st, 0);
                zLen = sqlite3_column_int64(st, 1);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        char row[512];
        snprintf(row, sizeof row, "| %s | index size, MB | %.1f | %.1f | %.2f | 1.4 |\n", name.c_str(), sWith / 1e6,
                 sWithout / 1e6, double(sWith) / double(std::max(1LL, sWithout)));
        table += row;
        snprintf(row, sizeof row, "| %s | indexing time, s | %.1f | %.1f | %.2f | 1.25 |\n", name.c_str(), tWith,
                 tWithout, tWith / tWithout);
        table += row;
        snprintf(row, sizeof row, "| %s | stored texts / displayed texts, MB | %.1f | %.1f | %.2f | 0.4 |\n",
                 name.c_str(), zLen / 1e6, textLen / 1e6, double(zLen) / double(std::max(1LL, textLen)));
        table += row;
        printf("%s", table.c_str());
        table.clear();
        fflush(stdout);

        std::vector<Word> words = drawWords(idx);
        bench::Server srv;
        if (!srv.start(ymsvr, dir)) fail("the server does not start");
        YmClientConn conn;
        if (!srv.open(&conn)) fail("cannot log in");
        Gateway gw;
        if (!gw.start(web, srv.port())) fail("the gateway does not start");
        httplib::Client cli("127.0.0.1", gw.port);
        cli.set_read_timeout(120, 0);
        std::string cookie = webLogin(cli);
        std::string port = std::to_string(srv.port());
        // Per class: the drusk command, the gateway's page, and on the
        // connection the search of 100 and the context of its hits.
        std::map<std::string, Pair> cmd, page, conn100;
        std::map<std::string, std::vector<double>> ctxOnly;
        std::map<std::string, std::string> classWords;
        std::string why;
        std::map<std::string, std::string> seen;  // each side's hits, to compare
        std::vector<Word> found;
        std::map<std::string, int> perClass;
        for (auto& w : words) {
            YmClientSearch out;
            if (!conn.search(w.word, c.first, 100, &out, &why)) fail("search " + w.word + ": " + why);
            w.hits = unsigned(out.total);
            if (w.hits == 0 || perClass[w.cls] == 3) continue;
            perClass[w.cls]++;
            found.push_back(w);
            classWords[w.cls] += (classWords[w.cls].empty() ? "" : ", ") + w.word + " " + std::to_string(w.hits);
        }
        words = found;
        for (int r = 0; r < reps + 1; r++) {
            for (const auto& w : words) {
                // Alternating which side goes first.
                for (int side = 0; side < 2; side++) {
                    bool ctx = (side + r) % 2 == 0;
                    std::vector<std::string> args = {drusk, "-s", "127.0.0.1", "-p", port, "-u", "bench", "-g",
                                                     "bench", "search", "-m", "100"};
                    if (!ctx) args.push_back("--no-context");
                    args.push_back(w.word);
                    std::string o;
                    double t;
                    if (capture(args, &o, &t) != 0) fail("drusk search " + w.word + " failed");
                    unsigned lines;
                    std::string rows = hitRows(o, &lines);
                    auto& ref = seen["drusk " + c.first + " " + w.word];
                    if (ref.empty()) ref = rows;
                    if (rows != ref) fail("drusk lists other hits with and without context for " + w.word);
                    if (ctx && lines == 0 && w.hits > 0) fail("no context lines for " + w.word);
                    if (r > 0) (ctx ? cmd[w.cls].with : cmd[w.cls].without).push_back(t);

                    std::string url = "/search?q=" + w.word + "&db=" + c.first + (ctx ? "" : "&context=0");
                    double t0 = now();
                    auto res = cli.Get(url.c_str(), {{"Cookie", cookie}});
                    double t1 = now();
                    if (!res || res->status != 200) fail("the gateway failed " + url);
                    std::string hits = pageHits(res->body, &lines);
                    auto& pref = seen["web " + c.first + " " + w.word];
                    if (pref.empty()) pref = hits;
                    if (hits != pref) fail("the gateway shows other hits with and without context for " + w.word);
                    if (ctx && lines == 0 && w.hits > 0) fail("no context lines on the page of " + w.word);
                    if (!ctx && lines != 0) fail("context lines on the page without context");
                    if (r > 0) (ctx ? page[w.cls].with : page[w.cls].without).push_back(t1 - t0);
                }
                // On the connection: the search, then the context of its hits.
                YmClientSearch out;
                double t0 = now();
                if (!conn.search(w.word, c.first, 100, &out, &why)) fail("search " + w.word + ": " + why);
                double t1 = now();
                std::vector<unsigned> recs;
                for (const auto& h : out.hits) recs.push_back(h.record_no);
                YmCtxResultMsg res;
                bool offered = false;
                if (!recs.empty() && !conn.contextLines(recs, 76, &res, &offered, &why))
                    fail("context of " + w.word + ": " + why);
                double t2 = now();
                if (r == 0) continue;  // warming the caches
                conn100[w.cls].with.push_back(t2 - t0);
                conn100[w.cls].without.push_back(t1 - t0);
                ctxOnly[w.cls].push_back(t2 - t1);
            }
        }
        // Weakest class first.
        std::vector<std::string> classes = {"rare", "medium", "frequent"};
        std::stable_sort(classes.begin(), classes.end(),
                         [&](const std::string& a, const std::string& b) { return cmd[a].ratio() > cmd[b].ratio(); });
        for (const auto& k : classes) {
            if (!cmd.count(k)) continue;
            std::string who = name + ", " + k + " (" + classWords[k] + " hits)";
            // goal 0: a figure that explains the others, not a goal.
            auto line = [&](const char* what, const Pair& p, double goal) {
                char g[32] = "-";
                if (goal > 0) snprintf(g, sizeof g, "%g", goal);
                snprintf(row, sizeof row, "| %s | %s, ms | %.1f | %.1f | %.2f | %s |\n", who.c_str(), what,
                         median(p.with) * 1e3, median(p.without) * 1e3, p.ratio(), g);
                table += row;
            };
            line("drusk search -m 100", cmd[k], 1.5);
            line("gateway page of 20", page[k], 1.5);
            line("connection: search of 100 + context", conn100[k], 0);
            Pair ctx{ctxOnly[k], conn100[k].without};
            line("connection: context of 100 / their search", ctx, 3);
        }
        printf("%s", table.c_str());
        table.clear();
        fflush(stdout);
        conn.close();
        srv.stop();
    }
    return 0;
}
