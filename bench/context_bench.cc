// The context benchmark (bench/run-context.sh): for each corpus, the index
// with the stored displayed texts against the index without them (ftindex
// -R: time and size), then, through the server over loopback and the client
// library that drusk and drusk-web use, a hit list with its context lines
// against the same list without them.
//
//   context_bench --ftindex PATH --ymsvr PATH --work DIR [--reps N] [--index-runs N]
//                 --corpus NAME=DIR [--corpus NAME=DIR]...
//
// Ratios printed (goals in parentheses):
//   index size with texts / without (1.4), indexing time with / without
//   (1.25), stored texts / the displayed texts they hold (0.4);
//   search of 100 hits with their context / the search alone (1.5: what
//   drusk search adds), the same for 20 hits (1.5: a page of the gateway),
//   context of 100 hits / the search that found them (3).
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

double run(const std::string& cmd) {
    double t0 = now();
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "context_bench: failed: %s\n", cmd.c_str());
        exit(1);
    }
    return now() - t0;
}

long long scalar(const std::string& db, const std::string& sql) {
    std::string cmd = "sqlite3 '" + db + "' '" + sql + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = "0";
    if (p) {
        if (!fgets(buf, sizeof buf, p)) buf[0] = '0';
        pclose(p);
    }
    return atoll(buf);
}

}  // namespace

int main(int argc, char** argv) {
    std::string ftindex, ymsvr, work;
    std::vector<std::pair<std::string, std::string>> corpora;
    int reps = 5, indexRuns = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--ftindex") ftindex = v;
        else if (a == "--ymsvr") ymsvr = v;
        else if (a == "--work") work = v;
        else if (a == "--reps") reps = std::max(1, atoi(v.c_str()));
        else if (a == "--index-runs") indexRuns = std::max(1, atoi(v.c_str()));
        else if (a == "--corpus" && v.find('=') != std::string::npos)
            corpora.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
    }
    if (ftindex.empty() || ymsvr.empty() || work.empty() || corpora.empty()) {
        fprintf(stderr, "usage: context_bench --ftindex PATH --ymsvr PATH --work DIR [--reps N] "
                        "--corpus NAME=DIR...\n");
        return 2;
    }
    // Words of every band of frequency in documentation.
    const char* words[] = {"the", "file", "system", "memory", "device", "user", "example", "option"};
    printf("Context benchmark: %d timed runs of each (medians)\n\n", reps);
    printf("| corpus | measure | with context | without | ratio | goal |\n|---|---|---|---|---|---|\n");
    for (const auto& c : corpora) {
        std::string dir = work + "/" + c.first, plain = dir + "/plain";
        run("mkdir -p '" + dir + "' '" + plain + "'");
        // Both built anew, the one without texts first, each twice: the
        // better time counts (the machine is shared).
        double tWith = 1e9, tWithout = 1e9;
        for (int r = 0; r < indexRuns; r++) {
            run("rm -f '" + plain + "'/*.ftdb '" + dir + "'/*.ftdb");
            tWithout = std::min(tWithout, run("'" + ftindex + "' -q -R -s '" + plain + "' -n " + c.first + " -d '" +
                                              c.second + "'"));
            tWith = std::min(tWith, run("'" + ftindex + "' -q -s '" + dir + "' -n " + c.first + " -d '" + c.second +
                                        "'"));
        }
        std::string idx = dir + "/" + c.first + ".ftdb";
        // The login's tree names the database.
        run("echo '0|Library|x|y|" + c.first + "' > '" + dir + "/drusktree'");
        long long sWith = fileSize(idx), sWithout = fileSize(plain + "/" + c.first + ".ftdb");
        long long textLen = scalar(idx, "SELECT sum(len) FROM rendition");
        long long zLen = scalar(idx, "SELECT sum(length(z)) FROM rendition");
        printf("| %s | index size, MB | %.1f | %.1f | %.2f | 1.4 |\n", c.first.c_str(), sWith / 1e6, sWithout / 1e6,
               double(sWith) / double(std::max(1LL, sWithout)));
        printf("| %s | indexing time, s | %.2f | %.2f | %.2f | 1.25 |\n", c.first.c_str(), tWith, tWithout,
               tWith / tWithout);
        printf("| %s | stored texts / displayed texts, MB | %.1f | %.1f | %.2f | 0.4 |\n", c.first.c_str(), zLen / 1e6,
               textLen / 1e6, double(zLen) / double(std::max(1LL, textLen)));
        fflush(stdout);

        bench::Server srv;
        if (!srv.start(ymsvr, dir)) {
            fprintf(stderr, "context_bench: the server does not start\n");
            return 1;
        }
        YmClientConn conn;
        if (!srv.open(&conn)) {
            fprintf(stderr, "context_bench: cannot log in\n");
            return 1;
        }
        std::vector<double> s100, c100, c20;
        std::string why;
        for (int r = 0; r < reps + 1; r++) {
            for (const char* w : words) {
                YmClientSearch out;
                double t0 = now();
                if (!conn.search(w, c.first, 100, &out, &why)) {
                    fprintf(stderr, "context_bench: search %s: %s\n", w, why.c_str());
                    return 1;
                }
                double t1 = now();
                if (out.hits.size() < 20) continue;
                // A page of 20 first, as the gateway asks, then the rest of
                // the hundred (asked again: each request is timed alone).
                std::vector<unsigned> recs;
                for (unsigned i = 0; i < 20; i++) recs.push_back(out.hits[i].record_no);
                YmCtxResultMsg res;
                bool offered = false;
                double t2 = now();
                if (!conn.contextLines(recs, 76, &res, &offered, &why)) return 1;
                double t3 = now();
                for (unsigned i = 20; i < out.hits.size(); i++) recs.push_back(out.hits[i].record_no);
                double t4 = now();
                if (!conn.contextLines(recs, 76, &res, &offered, &why)) return 1;
                double t5 = now();
                if (r == 0) continue;  // warming the caches
                s100.push_back(t1 - t0);
                c20.push_back(t3 - t2);
                c100.push_back(t5 - t4);
            }
        }
        double s = median(s100), x20 = median(c20), x100 = median(c100);
        printf("| %s | search of 100 hits with context, ms | %.1f | %.1f | %.2f | 1.5 |\n", c.first.c_str(),
               (s + x100) * 1e3, s * 1e3, (s + x100) / s);
        printf("| %s | page of 20 hits with context, ms | %.1f | %.1f | %.2f | 1.5 |\n", c.first.c_str(),
               (s + x20) * 1e3, s * 1e3, (s + x20) / s);
        printf("| %s | context of 100 hits / their search, ms | %.1f | %.1f | %.2f | 3 |\n", c.first.c_str(),
               x100 * 1e3, s * 1e3, x100 / s);
        fflush(stdout);
        conn.close();
        srv.stop();
    }
    return 0;
}
