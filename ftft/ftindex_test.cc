// ftindex and dmFieldUpd as a user runs them: updates while another process
// searches, runs killed at random moments, the reference file, catalogue
// errors, interrupted runs, the
// field update followed by a search, single files indexed again, the size of
// the index over many runs, links and names in the documents folder, and
// derived titles.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "FtStore.h"
#include "FtTestCorpus.h"
#include "YmPlatform.h"
#include "ftft.h"

using namespace fttest;

namespace {

time_t mtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::set<std::string> find(const std::string& name, const std::string& query, int* err = nullptr) {
    FTAPIH h;
    long opts[3] = {4, 0, -1};
    std::set<std::string> out;
    if (ftapiini(nullptr, nullptr, opts, 3, &h) != 0) return {"<no engine>"};
    FTBH b = ftbxop(h, name.c_str(), "r");
    if (!b) {
        if (err) *err = ftegerr(h);
        ftapitrm(h);
        return {"<no base>"};
    }
    std::vector<Hit> hits;
    int e;
    search(h, {b}, query, &hits, &e);
    if (err) *err = e;
    for (const Hit& x : hits) out.insert(x.file);
    ftapitrm(h);
    return out;
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

off_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The first column of the first row of sql over an index file, read
// directly; -1 when there is none.
long long sqlValue(const std::string& index, const char* sql) {
    int err, sub;
    sqlite3* db = ft::openIndex(index, false, &err, &sub);
    sqlite3_int64 v = -1;
    if (db) ft::scalar(db, sql, &v);
    sqlite3_close(db);
    return v;
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        ymPlatformInit();
        settings = dir.path() + "/s";
        docs = dir.path() + "/docs/";
        mkdir(settings.c_str(), 0755);
        writeFile(docs + "a.txt", "apple pie\n");
        writeFile(docs + "b.txt", "banana bread\n");
        ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
        setenv("FULSEARCH", settings.c_str(), 1);
        ref = settings + "/live.ref";
    }
    void TearDown() override {
        if (h) ftapitrm(h);
    }
    // An engine of the test's own (h, ended with the test) with a database
    // open for reading; 0 when that failed.
    FTBH openLive(const char* base = "live") {
        long opts[3] = {4, 0, -1};
        if (!h && ftapiini(nullptr, nullptr, opts, 3, &h) != 0) return 0;
        return ftbxop(h, base, "r");
    }
    // The hits of a query in a database, with their titles.
    std::vector<Hit> hitsOf(const char* base, const std::string& query) {
        std::vector<Hit> hits;
        int err;
        FTBH b = openLive(base);
        if (b) search(h, {b}, query, &hits, &err);
        return hits;
    }
    // ftindex with more arguments, as written on a command line; its exit
    // status, and *out its output.
    int ftindexWith(const std::string& args) {
        return run(ymShellQuote(tool("ftindex")) + " " + args, &out);
    }
    // A process that searches "live" for APPLE until stopSearcher(): every
    // answer must be the old content (a.txt) or the new (c.txt), never a
    // mixture or a failure.
    void startSearcher() {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        searcher = fork();
        ASSERT_GE(searcher, 0);
        if (searcher == 0) {
            close(pipefd[1]);
            fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
            int bad = 0, rounds = 0;
            char c;
            while (rounds < 100000 && read(pipefd[0], &c, 1) != 0) {
                int err = 0;
                std::set<std::string> got = find("live", q("APPLE "), &err);
                if (err != 0 || (got != kOld && got != kNew)) {
                    if (bad++ < 3) {
                        fprintf(stderr, "search error %d, files:", err);
                        for (const std::string& f : got) fprintf(stderr, " %s", f.c_str());
                        fprintf(stderr, "\n");
                    }
                }
                rounds++;
            }
            _exit(bad == 0 && rounds > 0 ? 0 : 1);
        }
        close(pipefd[0]);
        stopFd = pipefd[1];
    }
    void stopSearcher() {
        close(stopFd);
        int status = 0;
        ASSERT_EQ(waitpid(searcher, &status, 0), searcher);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a search saw a broken database";
    }
    const std::set<std::string> kOld = {"a.txt"}, kNew = {"c.txt"};
    pid_t searcher = -1;
    int stopFd = -1;
    TempDir dir;
    std::string settings, docs, ref, out;
    FTAPIH h = nullptr;
};

TEST_F(Tools, UpdateWhileAnotherProcessSearches) {
    ASSERT_NO_FATAL_FAILURE(startSearcher());
    time_t t0 = mtimeOf(ref);
    // Full runs, and runs for the two files only (which also compact the
    // index, as every run changes most of it).
    std::string single = "-q -s " + ymShellQuote(settings) + " -n live -f a.txt -f c.txt";
    for (int round = 0; round < 3; round++) {
        writeFile(docs + "a.txt", "apricot jam\n");
        writeFile(docs + "c.txt", "apple crumble\n");
        EXPECT_EQ(round == 1 ? ftindexWith(single) : ftindex(settings, "live", docs, "", &out), 0) << out;
        writeFile(docs + "a.txt", "apple pie\n");
        unlink((docs + "c.txt").c_str());
        EXPECT_EQ(round == 2 ? ftindexWith(single) : ftindex(settings, "live", docs, "", &out), 0) << out;
    }
    stopSearcher();
    // Six changes within seconds: the reference file moved on each time.
    EXPECT_GE(mtimeOf(ref), t0 + 6);
}

// ftindex killed (SIGKILL) at random moments of an update of a database that
// is being searched: every search, during the runs and after each kill,
// answers from the whole old or the whole new database, and the next run
// completes the change and leaves no debris.
TEST_F(Tools, KilledAtRandomMomentsTheDatabaseStaysWholeAndTheNextRunRecovers) {
    // Enough documents that a run lasts a while.
    for (int i = 0; i < 150; i++)
        writeFile(docs + "f" + std::to_string(i) + ".txt", "filler " + std::to_string(i) + " of some length\n");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    long runUs = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                          .count());
    // The index's write-ahead log and its shared-memory file come and go
    // with its readers; anything else new was left by a killed run.
    auto databaseFiles = [&] {
        std::vector<std::string> names;
        for (const std::string& n : namesIn(settings))
            if (n != "live.ftdb-wal" && n != "live.ftdb-shm") names.push_back(n);
        return names;
    };
    const std::vector<std::string> files = databaseFiles();
    ASSERT_NO_FATAL_FAILURE(startSearcher());

    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto setOld = [&] {
        writeFile(docs + "a.txt", "apple pie\n");
        unlink((docs + "c.txt").c_str());
    };
    auto setNew = [&] {
        writeFile(docs + "a.txt", "apricot jam\n");
        writeFile(docs + "c.txt", "apple crumble\n");
    };
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool towardsNew = round % 2 == 0;
        towardsNew ? setNew() : setOld();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(tool("ftindex").c_str(), "ftindex", "-q", "-s", settings.c_str(), "-n", "live", "-d",
                  docs.c_str(), (char*)nullptr);
            _exit(127);
        }
        // Anywhere from the start to a little past a whole run.
        usleep(useconds_t(rng() % (unsigned long)(runUs + runUs / 4 + 1)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        int err = 0;
        std::set<std::string> got = find("live", q("APPLE "), &err);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(got == kOld || got == kNew) << got.size();
        // The next run completes the change.
        ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
        EXPECT_EQ(find("live", q("APPLE ")), towardsNew ? kNew : kOld);
    }
    stopSearcher();
    EXPECT_EQ(databaseFiles(), files) << "the killed runs left files behind";
}

// A search keeps a snapshot until it is closed, but one with nothing to
// read gives it up at once: callers forget such handles, and the next search
// on the same open base must see the base as it is now.
TEST_F(Tools, ForgottenEmptySearchHoldsNoSnapshot) {
    FTBH b = openLive();
    ASSERT_NE(b, 0);
    std::string query = q("CHERRY ");
    FTSH forgotten = nullptr;
    ASSERT_GE(ftshstrt(h, &b, 1, 0, 8, query.c_str(), 0, 0, &forgotten), 0);
    _FTSDATA sd;
    while (ftshresm(h, forgotten, 1000, 0, &sd) == 0) {
    }
    EXPECT_EQ(sd.sndocs, 0);
    writeFile(docs + "c.txt", "cherry tart\n");
    ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    std::vector<Hit> hits;
    int err;
    search(h, {b}, query, &hits, &err);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].file, "c.txt");
}

// The document count of a base kept open (the server asks before every
// search) follows each run of the indexing tool.
TEST_F(Tools, DocumentCountOfAnOpenBaseFollowsUpdates) {
    FTBH b = openLive();
    ASSERT_NE(b, 0);
    long count = -1;
    for (int asked = 0; asked < 2; asked++) {
        ASSERT_EQ(ftbhgi(h, b, FTBI_DOCS, &count), 0);
        EXPECT_EQ(count, 2);
    }
    writeFile(docs + "c.txt", "cherry tart\n");
    ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    ASSERT_EQ(ftbhgi(h, b, FTBI_DOCS, &count), 0);
    EXPECT_EQ(count, 3);
    unlink((docs + "a.txt").c_str());
    unlink((docs + "b.txt").c_str());
    ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    ASSERT_EQ(ftbhgi(h, b, FTBI_DOCS, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(Tools, ReferenceFileMovesOnlyOnChange) {
    time_t t0 = mtimeOf(ref);
    ASSERT_NE(t0, 0);
    EXPECT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    EXPECT_EQ(mtimeOf(ref), t0) << "nothing changed";
    writeFile(docs + "b.txt", "banana split\n");
    EXPECT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    time_t t1 = mtimeOf(ref);
    EXPECT_GT(t1, t0);
    EXPECT_EQ(find("live", q("SPLIT ")), std::set<std::string>{"b.txt"});
    EXPECT_TRUE(find("live", q("BREAD ")).empty());
    // The old text left the full-text index itself, not only the catalogue.
    FTBH b = openLive();
    ASSERT_NE(b, 0);
    std::vector<Hit> hits;
    int err;
    long count = -1;
    search(h, {b}, q("\\C0u BREAD BANANA \\C}\n"), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, 1);
    search(h, {b}, q("BREAD "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, 0);
    search(h, {b}, q("\\C100s B "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, 1) << "the catalogue words of the old version are gone too";
    // Two touches in one second still differ in whole seconds.
    ASSERT_TRUE(ft::touchRef(ref));
    ASSERT_TRUE(ft::touchRef(ref));
    EXPECT_GE(mtimeOf(ref), t1 + 2);
}

// The word list is written in blocks; runs that add and remove documents
// must keep every word findable, through wildcards too.
TEST_F(Tools, WordListGrowsAcrossRuns) {
    for (int round = 0; round < 3; round++) {
        std::string words;
        for (int i = 0; i < 300; i++) words += "w" + std::to_string(round) + "x" + std::to_string(i) + " ";
        writeFile(docs + "r" + std::to_string(round) + ".txt", words + "\n");
        if (round == 1) unlink((docs + "r0.txt").c_str());
        ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    }
    EXPECT_TRUE(find("live", q("W0X5 ")).empty());
    EXPECT_EQ(find("live", q("W1X299 ")), std::set<std::string>{"r1.txt"});
    EXPECT_EQ(find("live", q("\\C-w 2X29\\C!w  ")), std::set<std::string>{"r2.txt"});
    EXPECT_EQ(find("live", q("\\C-w X1\\C-w  ")), (std::set<std::string>{"r1.txt", "r2.txt"}));
    EXPECT_EQ(find("live", q("APPLE ")), std::set<std::string>{"a.txt"});
}

// A text whose type the catalogue gives may hold NUL bytes: the words after
// one are indexed too, in a new index and in an update.
TEST_F(Tools, TextWithNulIndexedWhole) {
    std::string cat = dir.path() + "/cat.tsv";
    writeFile(cat, "file\ttype\nn.txt\t1\n");
    writeFile(docs + "n.txt", std::string("Title\nbefore\0after words\n", 25));
    ASSERT_EQ(ftindex(settings, "nul", docs, cat, &out), 0) << out;
    EXPECT_EQ(find("nul", q("AFTER ")), std::set<std::string>{"n.txt"});
    writeFile(docs + "n.txt", std::string("Title\nbefore\0later words\n", 25));
    ASSERT_EQ(ftindex(settings, "nul", docs, cat, &out), 0) << out;
    EXPECT_EQ(find("nul", q("LATER ")), std::set<std::string>{"n.txt"});
    EXPECT_TRUE(find("nul", q("AFTER ")).empty());
}

TEST_F(Tools, CatalogueErrorsLeaveTheDatabaseAlone) {
    struct Case {
        const char* name;
        std::string catalog;
        const char* message;
    } cases[] = {
        {"unknown column", "file\tcolour\na.txt\tred\n", ":1: unknown column"},
        {"no file column", "title\nA\n", ":1: no \"file\" column"},
        {"bad number", "file\tsecurity\na.txt\tfive\n", ":2: bad security"},
        {"bad type", "file\ttype\na.txt\t99\n", ":2: bad type"},
        {"bad date", "file\tdate\na.txt\t05/01/1995\n", ":2: bad date"},
        {"impossible date", "file\tdate\nb.txt\t19950230\n", ":2: bad date"},
        {"unknown file", "file\ttitle\na.txt\tA\nnone.txt\tB\n", ":3: unknown file"},
        {"file outside", "file\n../x\n", ":2: file \"../x\" is not below"},
        {"too many fields", "file\ttitle\na.txt\tA\tB\n", ":2: more fields"},
    };
    writeFile(docs + "b.txt", "banana cake\n");  // a change that must not land
    time_t t0 = mtimeOf(ref);
    for (const Case& c : cases) {
        std::string cat = dir.path() + "/cat.tsv";
        writeFile(cat, c.catalog);
        EXPECT_NE(ftindex(settings, "live", docs, cat, &out), 0) << c.name;
        EXPECT_NE(out.find(cat + c.message), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_EQ(mtimeOf(ref), t0);
    EXPECT_EQ(find("live", q("BREAD ")), std::set<std::string>{"b.txt"});
}

TEST_F(Tools, InterruptedRunLeavesThePreviousDatabase) {
    // A formatter that never ends, in a root of our own.
    std::string root = dir.path() + "/root";
    std::string real = ymPlatformRoot();
    // It waits (a bounded time) for the test to say stop, so nothing is left
    // running once the test has killed ftindex.
    std::string stop = dir.path() + "/stop";
    writeFile(root + "/usr/bin/nroff", "#!/bin/sh\ntouch " + ymShellQuote(dir.path() + "/started") +
                                           "\ni=0\nwhile [ ! -e " + ymShellQuote(stop) +
                                           " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
    run("chmod +x " + ymShellQuote(root + "/usr/bin/nroff") + " && ln -s /usr/bin/tbl " +
        ymShellQuote(root + "/usr/bin/tbl") + " && ln -s /usr/bin/col " + ymShellQuote(root + "/usr/bin/col"));
    writeFile(docs + "paper.ms", ".PP\nA troff paper about apples.\n");
    writeFile(docs + "a.txt", "apricot jam\n");
    std::string started = dir.path() + "/started";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("YM_ROOT", root.c_str(), 1);
        execl(tool("ftindex").c_str(), "ftindex", "-q", "-s", settings.c_str(), "-n", "live", "-d", docs.c_str(),
              (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 1000 && mtimeOf(started) == 0; i++) usleep(10000);
    ASSERT_NE(mtimeOf(started), 0) << "the formatter never ran";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    writeFile(stop, "");
    EXPECT_EQ(find("live", q("APPLE ")), std::set<std::string>{"a.txt"});
    EXPECT_TRUE(find("live", q("APRICOT ")).empty());
    // The next run completes the change.
    EXPECT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    EXPECT_EQ(find("live", q("\\C0u APPLES APRICOT \\C}\n")), (std::set<std::string>{"a.txt", "paper.ms"}));
}

TEST_F(Tools, FieldUpdateThenSearch) {
    std::string upd = std::string(ymPath(YmPath::FieldUpd));
    // The tool runs where the server's command line finds it.
    std::string cmd = ymShellQuote(upd) + " -c live -d " + ymShellQuote(docs + "b.txt") + " -f FTSECURE -v 7";
    time_t t0 = mtimeOf(ref);
    ASSERT_EQ(run(cmd, &out), 0) << out;
    EXPECT_GT(mtimeOf(ref), t0);
    EXPECT_EQ(find("live", q("\\C112s 7 ")), std::set<std::string>{"b.txt"});
    EXPECT_TRUE(find("live", q("\\C112s 0 ")).count("a.txt"));
    // A later ftindex run keeps the value of an unchanged document.
    EXPECT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    EXPECT_EQ(find("live", q("\\C112s 7 ")), std::set<std::string>{"b.txt"});

    struct Case {
        const char* name;
        std::string args;
    } bad[] = {
        {"unknown database", "-c nosuch -d " + docs + "b.txt -f FTSECURE -v 1"},
        {"unknown document", "-c live -d " + docs + "zzz.txt -f FTSECURE -v 1"},
        {"document outside the database", "-c live -d /etc/passwd -f FTSECURE -v 1"},
        {"unknown field", "-c live -d " + docs + "b.txt -f FTOWNER -v 1"},
        {"bad value", "-c live -d " + docs + "b.txt -f FTSECURE -v x"},
        {"missing option", "-c live -f FTSECURE -v 1"},
    };
    for (const Case& c : bad) {
        EXPECT_NE(run(ymShellQuote(upd) + " " + c.args, &out), 0) << c.name;
        EXPECT_NE(out.find("dmFieldUpd: "), std::string::npos) << c.name << ": " << out;
    }
}

TEST_F(Tools, BadRunsSayWhy) {
    struct Case {
        const char* name;
        std::string args;
        const char* message;
    } cases[] = {
        {"bad name", "-s " + settings + " -n 'a/b' -d " + docs, "bad database name"},
        {"no documents folder", "-s " + settings + " -n x -d /nonexistent/docs", "documents folder"},
        {"no settings folder", "-s /nonexistent/s -n x -d " + docs, "settings folder"},
        {"missing option", "-n x -d " + docs, "usage"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(run(ymShellQuote(tool("ftindex")) + " -q " + c.args, &out), 0) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
    // A binary file of no known type is skipped with a warning.
    writeFile(docs + "x.bin", std::string("\0\1\2\3", 4));
    EXPECT_EQ(run(ymShellQuote(tool("ftindex")) + " -s " + settings + " -n live -d " + docs, &out), 0) << out;
    EXPECT_NE(out.find("skipping"), std::string::npos) << out;
    EXPECT_NE(out.find("x.bin"), std::string::npos) << out;
}

// What the server runs after a save: the file named is indexed again, fast
// and silently; a file that is gone leaves the index. Fields that the
// catalogue gives, and a security value set since, stay.
TEST_F(Tools, SingleFilesIndexedAgain) {
    std::string cat = dir.path() + "/cat.tsv";
    writeFile(cat, "file\ttitle\nb.txt\tBread Book\n");
    ASSERT_EQ(ftindex(settings, "live", docs, cat, &out), 0) << out;
    std::string upd = ymShellQuote(ymPath(YmPath::FieldUpd)) + " -c live -d " + ymShellQuote(docs + "a.txt");
    ASSERT_EQ(run(upd + " -f FTSECURE -v 7", &out), 0) << out;
    writeFile(docs + "a.txt", "quince jelly\n");
    writeFile(docs + "b.txt", "banana split\n");
    writeFile(docs + "c.txt", "cherry tart\n");  // not named: stays out
    time_t t0 = mtimeOf(ref);
    // As the server names a document: its full path; the database found
    // through FULSEARCH.
    ASSERT_EQ(ftindexWith("-q -n live -f " + ymShellQuote(docs + "a.txt") + " -f b.txt"), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_GT(mtimeOf(ref), t0);
    EXPECT_EQ(find("live", q("QUINCE ")), std::set<std::string>{"a.txt"});
    EXPECT_TRUE(find("live", q("APPLE ")).empty()) << "the old words are gone";
    EXPECT_EQ(find("live", q("SPLIT ")), std::set<std::string>{"b.txt"});
    EXPECT_TRUE(find("live", q("CHERRY ")).empty());
    EXPECT_EQ(find("live", q("\\C112s 7 ")), std::set<std::string>{"a.txt"});
    std::vector<Hit> hits = hitsOf("live", q("SPLIT "));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, "Bread Book") << "the catalogue of the last full run applies";

    unlink((docs + "b.txt").c_str());
    ASSERT_EQ(ftindexWith("-q -n live -f b.txt -f c.txt"), 0) << out;
    EXPECT_TRUE(find("live", q("BANANA ")).empty());
    EXPECT_EQ(find("live", q("CHERRY ")), std::set<std::string>{"c.txt"});

    struct Case {
        const char* name;
        std::string args, message;
    } bad[] = {
        {"outside the folder", "-n live -f /etc/passwd", "is not in the documents folder"},
        {"climbing out", "-n live -f ../s/live.cfg", "bad file name"},
        {"unknown database", "-n nosuch -f a.txt", "no database nosuch"},
        {"another folder", "-n live -d " + ymShellQuote(settings) + " -f a.txt", "is not the database's"},
    };
    for (const Case& c : bad) {
        EXPECT_NE(ftindexWith(c.args), 0) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
}

// Every full run indexes all documents again; the index stays near the size
// of a fresh build, and -C compacts an index of any age.
TEST_F(Tools, IndexKeepsItsSizeOverManyRuns) {
    std::string many = dir.path() + "/many/", index = settings + "/many.ftdb";
    mkdir(many.c_str(), 0755);
    auto writeAll = [&] {
        uint32_t x = 12345;
        for (int d = 0; d < 200; d++) {
            std::string text;
            for (int w = 0; w < 150; w++) {
                x = x * 1103515245u + 12345u;
                text += "w" + std::to_string((x >> 8) % 3000) + (w % 12 == 11 ? "\n" : " ");
            }
            std::ofstream(many + "d" + std::to_string(d) + ".txt", std::ios::binary) << text;
        }
    };
    writeAll();
    ASSERT_EQ(ftindex(settings, "many", many, "", &out), 0) << out;
    off_t fresh = sizeOf(index);
    FTBH b = openLive("many");
    ASSERT_NE(b, 0);
    std::vector<Hit> hits;
    int err;
    long count = -1, want = -1;
    search(h, {b}, q("W17 "), &hits, &err, 0, true, &want);
    ASSERT_GT(want, 0);
    for (int round = 1; round <= 4; round++) {
        writeAll();  // the same texts, newer files
        ASSERT_EQ(ftindex(settings, "many", many, "", &out), 0) << out;
        EXPECT_LE(sizeOf(index), fresh * 13 / 10) << "round " << round << ", fresh " << fresh;
    }
    search(h, {b}, q("W17 "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, want);

    // An index as older versions made them (free pages kept in the file),
    // changed a little (too little to compact it on its own): -C compacts
    // it, and the next runs keep it so.
    {
        int e, sub;
        sqlite3* db = ft::openIndex(index, true, &e, &sub);
        ASSERT_TRUE(db);
        EXPECT_TRUE(ft::exec(db, "PRAGMA auto_vacuum=NONE; VACUUM"));
        sqlite3_close(db);
    }
    writeFile(many + "d3.txt", "w17 changed\n");
    ASSERT_EQ(ftindex(settings, "many", many, "", &out), 0) << out;
    search(h, {b}, q("W17 "), &hits, &err, 0, true, &want);
    EXPECT_EQ(sqlValue(index, "SELECT value FROM info WHERE key='churn'"), 1);
    EXPECT_EQ(sqlValue(index, "PRAGMA auto_vacuum"), 0);
    ASSERT_EQ(ftindexWith("-C -s " + ymShellQuote(settings) + " -n many -d " + ymShellQuote(many)), 0) << out;
    EXPECT_NE(out.find("index merged, rewritten"), std::string::npos) << out;
    EXPECT_EQ(sqlValue(index, "SELECT count(*) FROM info WHERE key='churn'"), 0);
    EXPECT_EQ(sqlValue(index, "PRAGMA auto_vacuum"), 2) << "free pages go back without a rewrite from now on";
    EXPECT_EQ(sqlValue(index, "PRAGMA freelist_count"), 0);
    EXPECT_LE(sizeOf(index), fresh * 11 / 10);
    search(h, {b}, q("W17 "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, want);
    search(h, {b}, q("CHANGED "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, 1);
}

// The documents folder may be someone else's: a link must not bring other
// files into the index, nor the same file twice, nor loop; a name that a
// record cannot carry is skipped and named in the warning, escaped.
TEST_F(Tools, LinksAndNamesInTheDocumentsFolder) {
    std::string folder = dir.path() + "/linked/";
    writeFile(dir.path() + "/secret.txt", "secret words\n");
    writeFile(folder + "a.txt", "apple pie\n");
    writeFile(folder + "sub/b.txt", "banana bread\n");
    writeFile(folder + "bad\nname.txt", "controlword\n");
    writeFile(folder + "tab\tname.txt", "controlword\n");
    ASSERT_EQ(symlink("a.txt", (folder + "again.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub", (folder + "sub2").c_str()), 0);
    ASSERT_EQ(symlink(".", (folder + "loop").c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/secret.txt").c_str(), (folder + "pw.txt").c_str()), 0);
    ASSERT_EQ(symlink("..", (folder + "up").c_str()), 0);
    ASSERT_EQ(ftindexWith("-s " + ymShellQuote(settings) + " -n linked -d " + ymShellQuote(folder)), 0) << out;
    for (const char* said : {"linked/pw.txt: a link to ", "linked/up: a link to ", "linked/bad\\nname.txt: a control",
                             "linked/tab\\tname.txt: a control"})
        EXPECT_NE(out.find(said), std::string::npos) << said << " in: " << out;
    EXPECT_EQ(out.find("bad\nname"), std::string::npos) << out;
    EXPECT_TRUE(find("linked", q("SECRET ")).empty());
    EXPECT_TRUE(find("linked", q("CONTROLWORD ")).empty());
    for (const char* word : {"APPLE ", "BANANA "}) EXPECT_EQ(hitsOf("linked", q(word)).size(), 1u) << word;
    // Named on their own, they are judged the same.
    ASSERT_EQ(ftindexWith("-n linked -f pw.txt -f again.txt"), 0) << out;
    EXPECT_NE(out.find("linked/pw.txt: a link to "), std::string::npos) << out;
    EXPECT_TRUE(find("linked", q("SECRET ")).empty());
    EXPECT_EQ(hitsOf("linked", q("APPLE ")).size(), 1u);
}

// A long line gives a title cut where a word ends, never inside a word or
// a UTF-8 sequence: a cut word would be found as a title word.
TEST_F(Tools, DerivedTitlesEndWithAWord) {
    std::string words;
    for (int i = 0; i < 39; i++) words += "word ";  // 195 bytes
    std::string han;
    for (int i = 0; i < 100; i++) han += "\xe6\x97\xa5";  // one word of 300 bytes
    struct Case {
        const char* file;
        std::string line, title;
    } cases[] = {
        {"t1.txt", words + "abfcdefg more", words.substr(0, 194)},
        {"t2.txt", std::string(199, 'x') + "-yyyy", std::string(199, 'x') + "-"},
        {"t3.txt", std::string(200, 'z'), std::string(200, 'z')},
        {"t4.txt", han + " tail", "t4.txt"},
    };
    for (const Case& c : cases) writeFile(docs + c.file, c.line + "\ntitletest\n");
    ASSERT_EQ(ftindex(settings, "live", docs, "", &out), 0) << out;
    std::vector<Hit> hits = hitsOf("live", q("TITLETEST "));
    ASSERT_EQ(hits.size(), 4u);
    for (const Hit& hit : hits)
        for (const Case& c : cases)
            if (hit.file == c.file) {
                EXPECT_EQ(hit.title, c.title) << c.file;
            }
    EXPECT_TRUE(find("live", q("ABFCD ")).empty()) << "a cut word in the title";
}

}  // namespace
