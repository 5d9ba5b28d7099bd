// The load benchmark: many clients at once, each running whole sessions
// (login 201, search 301, view 405 of the first hit, quit 101) against one
// server over loopback. It prints the sessions per second, the latency
// percentiles of sessions and of each request, the answers that were lost
// (no answer in time, a refused or broken connection) or wrong (not byte
// for byte what a single client got before the load), and once the clients
// are done the server's leftover connection processes, zombies among them,
// and leftover temporary files.
//
//   load_bench [--clients N] [--sessions M] [--timeout S] [--time-limit S]
//              [--docs K]                              starts its own server
//   load_bench --port P [--pid PID] [--db NAME] [--query TEXT] [--tmp DIR]
//              [...]                                   a running server
//
// Without --port it builds a small knowledge base of K text documents
// (default 40) in a fresh folder (removed afterwards), indexes
// it with ftindex and starts ymsvr on a free loopback port, with a platform
// root and a temporary folder of its own so that leftovers are its own.
// ymsvr and ftindex come from YM_BIN_DIR (bench/run-load.sh sets it). Every
// wait is bounded: each answer by --timeout (default 60 s), the whole load
// by --time-limit (default 600 s; sessions not begun by then are skipped and
// reported). The goal: with 200 clients, no lost or wrong answer and a p99
// session latency below 10 times the p50.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "YmDocMsg.h"
#include "YmInitMsg.h"
#include "YmMsgTypes.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmClientConn.h"
#include "YmTestDatabase.h"
#include "YmTestRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Options {
    int clients = 200;
    int sessions = 5;
    int timeoutSec = 60;
    int timeLimitSec = 600;
    int docs = 40;
    int port = 0;
    pid_t pid = -1;
    std::string db = "loaddb", query = "apple | pear", tmp;
};

// The three requests of a session, and the answers a single client got.
struct Script {
    std::string search, view;
    std::string loginAnswer, searchAnswer, viewAnswer;
};

enum Step { kLogin, kSearch, kView, kSteps };
const char* const kStepNames[kSteps] = {"login", "search", "view"};
const int kAnswerTypes[kSteps] = {YmMsgType::InitResult, YmMsgType::SrchResult, YmMsgType::DocResult};

struct SessionResult {
    bool complete = false;  // every answer came
    int lost = 0, wrong = 0;
    double ms = 0;  // connect to the view's answer
    double stepMs[kSteps] = {0, 0, 0};
    std::string why;  // the first failure
};

// One session. With record set, the answers become the script's.
SessionResult runSession(int port, int timeoutSec, Script* s, bool record) {
    SessionResult r;
    auto t0 = Clock::now();
    YmClientConn c;
    YmClientLimits limits;
    limits.connectMs = timeoutSec * 1000;
    limits.loginSec = limits.answerSec = limits.sendSec = timeoutSec;
    c.setLimits(limits);
    // The login's step holds the connect.
    std::string why;
    if (!c.open("127.0.0.1", port, {"load", "load", "", ""}, &why)) {
        r.lost = kSteps;
        r.why = "login: " + why;
        return r;
    }
    r.stepMs[kLogin] = msSince(t0);
    // What a login answers that every session must see alike.
    std::string login = c.dataVersion();
    for (const std::string& t : c.trees()) login += "\f" + t;
    if (record) {
        s->loginAnswer = login;
    } else if (login != s->loginAnswer) {
        r.wrong++;
        r.why = "login: a different answer";
    }
    const std::string* requests[kSteps] = {nullptr, &s->search, &s->view};
    std::string* answers[kSteps] = {nullptr, &s->searchAnswer, &s->viewAnswer};
    const int types[kSteps] = {YmMsgType::InitReq, YmMsgType::SrchReq, YmMsgType::DocAction};
    const int flags[kSteps] = {0, 0, YM_DOC_VIEW};
    for (int i = kSearch; i < kSteps; i++) {
        if (i == kView && record) {
            // The view asks for the first hit, by the record the search gave.
            YmSrchResultMsg res;
            res.readIn(s->searchAnswer.data(), unsigned(s->searchAnswer.size()), 0);
            if (res._hits == 0) {
                r.why = "the reference search found nothing";
                return r;
            }
            YmDocActionMsg act;
            act.setAction(YM_DOC_VIEW);
            act.setHdr(res.get(0));
            act.setClient("loadclient");
            act.prepareForSend();
            s->view = ymClientPayload(act._buf);
        }
        auto ts = Clock::now();
        YmClientAnswer f;
        if (!c.request(types[i], flags[i], *requests[i], &f, &why)) {
            r.lost = kSteps - i;
            r.why = std::string(kStepNames[i]) + ": no answer (" + why + ")";
            return r;
        }
        r.stepMs[i] = msSince(ts);
        if (record) {
            *answers[i] = f.payload;
            if (f.type != kAnswerTypes[i]) {
                r.why = std::string(kStepNames[i]) + ": answered with type " + std::to_string(f.type);
                return r;
            }
        } else if (f.type != kAnswerTypes[i] || f.payload != *answers[i]) {
            r.wrong++;
            if (r.why.empty())
                r.why = std::string(kStepNames[i]) + ": a different answer (type " + std::to_string(f.type) +
                        ", " + std::to_string(f.payload.size()) + " bytes)";
        }
    }
    r.ms = msSince(t0);
    r.complete = true;
    c.close();
    return r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p / 100.0 * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

size_t filesIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    size_t n = 0;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) n++;
    closedir(d);
    return n;
}

// A knowledge base of k short text documents, some with the query's words.
bool buildBase(const YmTempDir& work, const Options& o) {
    static const char* const kWords[] = {"apple", "pear", "plum", "cherry", "grape", "melon", "lemon", "lime"};
    for (int i = 0; i < o.docs; i++) {
        std::string text = "Document " + std::to_string(i) + " of the load test.\n";
        for (int line = 0; line < 20; line++) {
            for (int w = 0; w < 8; w++) text += std::string(kWords[(i * 3 + line * 5 + w) % 8]) + " ";
            text += "\n";
        }
        work.write("docs/doc" + std::to_string(i) + ".txt", text);
    }
    work.write("settings/druskvers", "load 1.0\n");
    work.write("settings/drusktree", "0|Load|x|y|" + o.db + "\n");
    std::string log;
    if (!ymIndexDatabase(work.file("settings"), o.db, work.file("docs"), &log)) {
        fprintf(stderr, "load_bench: ftindex failed:\n%s", log.c_str());
        return false;
    }
    return true;
}

bool parseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--clients") o->clients = atoi(v);
        else if (a == "--sessions") o->sessions = atoi(v);
        else if (a == "--timeout") o->timeoutSec = atoi(v);
        else if (a == "--time-limit") o->timeLimitSec = atoi(v);
        else if (a == "--docs") o->docs = atoi(v);
        else if (a == "--port") o->port = atoi(v);
        else if (a == "--pid") o->pid = pid_t(atoi(v));
        else if (a == "--db") o->db = v;
        else if (a == "--query") o->query = v;
        else if (a == "--tmp") o->tmp = v;
        else return false;
    }
    return o->clients > 0 && o->clients <= 2000 && o->sessions > 0 && o->sessions <= 100000 &&
           o->timeoutSec > 0 && o->timeLimitSec > 0 && o->docs > 0 && o->docs <= 10000;
}

// The load itself, on a server that listens on port (pid: its listener,
// -1 when unknown; tmp: its temporary folder, "" when unknown).
int runLoad(const Options& o, int port, pid_t pid, const std::string& tmp) {
    Script script;
    YmSrchReqMsg search;
    search.setSrchDBs(o.db.c_str());
    std::string q = "0\n" + o.query + "\n";
    search.setQuery(q.c_str());
    search.setMaxHits(100);
    search.setNear(10);
    search.prepareForSend();
    script.search = ymClientPayload(search._buf);

    // A single client's answers are the right ones.
    SessionResult ref = runSession(port, o.timeoutSec, &script, true);
    if (!ref.complete) {
        fprintf(stderr, "load_bench: the reference session failed: %s\n", ref.why.c_str());
        return 1;
    }

    std::vector<SessionResult> results(size_t(o.clients) * size_t(o.sessions));
    std::atomic<long> skipped{0};
    auto deadline = Clock::now() + std::chrono::seconds(o.timeLimitSec);
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < o.clients; c++) {
        threads.emplace_back([&, c]() {
            Script mine = script;  // each thread reads its own copy
            for (int s = 0; s < o.sessions; s++) {
                if (Clock::now() >= deadline) {
                    skipped += o.sessions - s;
                    return;
                }
                results[size_t(c) * size_t(o.sessions) + size_t(s)] = runSession(port, o.timeoutSec, &mine, false);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    double wallMs = msSince(t0);

    long complete = 0, lost = 0, wrong = 0, failed = 0;
    std::vector<double> sess, step[kSteps];
    std::vector<std::string> whys;
    for (const SessionResult& r : results) {
        lost += r.lost;
        wrong += r.wrong;
        if (r.complete) {
            complete++;
            sess.push_back(r.ms);
            for (int i = 0; i < kSteps; i++) step[i].push_back(r.stepMs[i]);
        }
        if (!r.why.empty()) {
            failed++;
            if (whys.size() < 5) whys.push_back(r.why);
        }
    }
    long run = long(results.size()) - skipped;
    printf("Load: %d clients x %d sessions (login, search, view, quit) on port %d\n", o.clients, o.sessions, port);
    printf("sessions       %ld run, %ld complete, %ld not begun (time limit)\n", run, complete, long(skipped));
    printf("throughput     %.1f sessions/s over %.1f s\n", wallMs > 0 ? double(complete) * 1000.0 / wallMs : 0.0,
           wallMs / 1000.0);
    printf("answers        %ld lost, %ld wrong\n", lost, wrong);
    for (const std::string& w : whys) printf("  e.g. %s\n", w.c_str());
    printf("%-14s %9s %9s %9s %9s %9s  (ms)\n", "latency", "p50", "p90", "p99", "max", "p99/p50");
    auto row = [](const char* name, const std::vector<double>& v) {
        double p50 = percentile(v, 50), p99 = percentile(v, 99);
        printf("%-14s %9.1f %9.1f %9.1f %9.1f %9.1f\n", name, p50, percentile(v, 90), p99, percentile(v, 100),
               p50 > 0 ? p99 / p50 : 0.0);
    };
    row("session", sess);
    for (int i = 0; i < kSteps; i++) row(kStepNames[i], step[i]);

    // Each connection process closes one second after its quit; all of them
    // should be gone a little later.
    long procs = -1, zombies = -1;
    if (pid > 0) {
        std::vector<pid_t> left;
        for (int waited = 0; waited < 30000; waited += 100) {
            left = ymChildrenOf(pid);
            if (left.empty()) break;
            usleep(100000);
        }
        procs = long(left.size());
        zombies = 0;
        for (pid_t p : left) zombies += ymProcState(p) == 'Z';
    }
    long files = tmp.empty() ? -1 : long(filesIn(tmp));
    auto shown = [](long n) { return n < 0 ? std::string("unknown") : std::to_string(n); };
    printf("afterwards     %s connection processes left (%s zombies), %s temporary files left\n",
           shown(procs).c_str(), shown(zombies).c_str(), shown(files).c_str());

    double p50 = percentile(sess, 50), p99 = percentile(sess, 99);
    bool met = lost == 0 && wrong == 0 && skipped == 0 && procs <= 0 && files <= 0 && p99 < 10 * p50;
    printf("goal (0 lost or wrong, nothing left, p99 < 10 x p50): %s\n", met ? "met" : "NOT MET");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, &o)) {
        fprintf(stderr,
                "usage: load_bench [--clients N] [--sessions M] [--timeout S] [--time-limit S] [--docs K]\n"
                "       load_bench --port P [--pid PID] [--db NAME] [--query TEXT] [--tmp DIR] [...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (o.port) return runLoad(o, o.port, o.pid, o.tmp);

    // Our own server, with its own root and temporary folder.
    YmTempDir work;
    if (!buildBase(work, o)) return 1;
    std::string root = work.file("root");
    ymMirrorRoot(root);
    work.mkdir("tmp");
    YmServer srv;
    if (!srv.start({"FULSEARCH=" + work.file("settings"), "FULPATH", "YM_ROOT=" + root, "TMPDIR=" + work.file("tmp")})) {
        fprintf(stderr, "load_bench: the server did not start:\n%s", srv.log().c_str());
        return 1;
    }
    fprintf(stderr, "load_bench: %d documents in %s, server %d on port %d\n", o.docs, work.path().c_str(),
            int(srv.pid()), srv.port());
    int rc = runLoad(o, srv.port(), srv.pid(), work.file("tmp"));
    srv.stop();
    return rc;
}
