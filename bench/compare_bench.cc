// compare_bench: our engine against SQLite FTS5 used directly and against
// Xapian, on the same corpus, the same queries and checked answers.
//
//   compare_bench --source DIR --work DIR --ftindex PATH --ymsvr PATH
//                 [--scales 1,10] [--queries N] [--reps N] [--reuse 1]
//
// For each scale (1: the source corpus; 10: ten altered copies of it, made
// once under WORK) the three sides index the corpus with the same settings
// (no journal, no syncing, one thread reading while another writes, one
// transaction), then answer query classes drawn from the corpus's own
// vocabulary by document-frequency band. Each side does each class the way
// it does best: the peers list unranked answers without ranking, expand
// wildcards through a keyed word list (FTS5: a word table and a trigram
// table of the words; Xapian: its sorted term list), and read positions
// from their position data plus a stored position map. The answers are
// checked per query (hit sets; ranked pages by their scores under our BM25;
// fields; match positions against the text tokenized again), and a class
// whose engine answers differ is reported and not counted.
#include <fnmatch.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "FtStore.h"
#include "FtText.h"
#include "YmPlatform.h"
#include "bench_server.h"
#include "ftft.h"

namespace {

using Ids = std::vector<long long>;
using Marks = std::vector<std::pair<long, long>>;  // (start, end) of each marked word

// What the engine adds to every match position; the peers add it too.
long gPosOffset = 0;

// A word's normal form under the default word rules (the bench's indexes use them).
std::string normal(const std::string& w) {
    // One normalizer, built on first use, serves every call from makeCorpus and referenceMarks.
    static ft::Normalizer norm;
    return norm.fold(w);
}

double nowMs() {
    using namespace std::chrono;
    // A steady clock, so values are only meaningful as differences between two calls.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void die(const std::string& why) {
    fprintf(stderr, "compare_bench: %s\n", why.c_str());
    exit(1);
}

int sh(const std::string& cmd) {
    int st = system(cmd.c_str());
    // The command's exit status, or -1 when the shell did not exit normally.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Every path that reaches sh or popen goes through this quoting.
std::string q(const std::string& s) { return ymShellQuote(s); }

double fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

double dirSize(const std::string& dir) {
    // du -sb gives the directory's apparent size in bytes; 0 when du fails or prints no number.
    FILE* p = popen(("du -sb " + q(dir) + " 2>/dev/null").c_str(), "r");
    double v = 0;
    if (p) {
        if (fscanf(p, "%lf", &v) != 1) v = 0;
        pclose(p);
    }
    return v;
}

unsigned hashOf(const std::string& s, unsigned seed = 2166136261u) {
    unsigned h = seed;
    // FNV-1a: each byte is XORed in and then multiplied by 16777619, with unsigned wrap-around;
    // the seed lets callers get independent hashes of the same text.
    for (char c : s) h = (h ^ (unsigned char)c) * 16777619u;
    return h;
}

// A date from the file name, spread over 1990 to 2019.
long pseudoDate(const std::string& rel) {
    unsigned h = hashOf(rel);
    // Year 1990 + h%30, month 1 + h/30%12, day 1 + h/360%28, so every date is valid; h = 1000
    // gives 2000, month 10, day 3, i.e. 20001003.
    return (1990 + long(h % 30)) * 10000 + (1 + long(h / 30 % 12)) * 100 + 1 + long(h / 360 % 28);
}

bool isLetters(const std::string& w) {
    for (char c : w)
        if (c < 'a' || c > 'z') return false;
    // Only lowercase ASCII letters pass; the empty word does not.
    return !w.empty();
}

// ---- the corpus ----

// The documents as the engine numbered them; the peers use the same numbers.
struct Doc {
    // The number the engine's index gave the document; FTS5 rows and Xapian docids are set to it.
    long long id;
    // fields joins five catalogue columns (mdate, owner, type, security, comps) in that order.
    std::string rel, title, fields;  // fields: the other catalogue values, tab-separated
    // A YYYYMMDD number, as pseudoDate makes it.
    long date;
};

// docs stays in ascending id order, and byId maps each id to its index in docs.
struct Corpus {
    std::string docDir;
    std::vector<Doc> docs;
    std::unordered_map<long long, size_t> byId;
    // The total bytes of all texts, as read back from docDir.
    double bytes = 0;
    std::unordered_map<std::string, uint32_t> df;  // words of the texts and titles

    // Reads the file anew on every call; nothing is cached.
    std::string text(const Doc& d) const {
        std::string t;
        ft::readFile(docDir + "/" + d.rel, &t);
        return t;
    }
};

// Copies the source corpus, uncompressed, to dir (scale 1), or writes scale
// copies of it in which some words of each copy get a suffix of their own,
// so that the larger corpus has more words and no two equal documents.
void makeCorpus(const std::string& source, const std::string& dir, int scale) {
    // The marker is written last, so a run interrupted mid-write finds none and rebuilds the whole
    // directory.
    if (fileSize(dir + "/.complete") > 0 || access((dir + "/.complete").c_str(), F_OK) == 0) return;
    fprintf(stderr, "compare_bench: writing the %dx corpus to %s\n", scale, dir.c_str());
    sh("rm -rf " + q(dir) + " && mkdir -p " + q(dir));
    std::string list;
    {
        // The sorted list keeps the file order, and with it the copies and the catalogue, the same
        // from run to run.
        FILE* p = popen(("cd " + q(source) +
                         " && find . -type f \\( -name '*.rst' -o -name '*.txt' -o -name '*.rst.gz' -o -name "
                         "'*.txt.gz' \\) | sort")
                            .c_str(),
                        "r");
        char buf[4096];
        while (p && fgets(buf, sizeof buf, p)) list += buf;
        if (p) pclose(p);
    }
    std::string catalog = "file\tdate\n";
    size_t pos = 0;
    while (pos < list.size()) {
        size_t eol = list.find('\n', pos);
        // find prints each path with a leading "./", which the +2 strips.
        std::string f = list.substr(pos + 2, eol - pos - 2);
        pos = eol + 1;
        std::string out = f;
        bool gz = f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0;
        // Compressed files are written without their .gz suffix, since their text is stored
        // uncompressed.
        if (gz) out.resize(out.size() - 3);
        std::string text;
        if (!gz) {
            ft::readFile(source + "/" + f, &text);
        } else {
            FILE* p = popen(("gzip -dc " + q(source + "/" + f)).c_str(), "r");
            char buf[65536];
            size_t n;
            while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
            if (p) pclose(p);
        }
        for (int copy = 0; copy < scale; copy++) {
            // At scale 1 the layout of the source is kept; otherwise copy k goes under a folder
            // named c followed by k.
            std::string rel = scale == 1 ? out : "c" + std::to_string(copy) + "/" + out;
            std::string t = text;
            // Copy 0 stays identical to the source, so each larger corpus contains the 1x texts.
            if (copy > 0) {
                // About one word in five of this copy's choosing gets the
                // copy's suffix: "timer" may be "timerqc" in copy 3.
                std::string alt;
                alt.reserve(t.size() + t.size() / 8);
                size_t last = 0;
                ft::forEachWord(t.data(), t.size(), [&](size_t s, size_t e) {
                    // The text up to the end of this word is copied, so anything between words is
                    // kept byte for byte.
                    alt.append(t, last, e - last);
                    last = e;
                    // Only words of four or more bytes qualify, and the hash of the word's normal
                    // form is seeded by the copy, so one word gets the same choice everywhere in a
                    // copy but not across copies; the suffix is 'q' and then 'a' + copy, so copy 1
                    // appends "qb".
                    if (e - s >= 4 && hashOf(normal(t.substr(s, e - s)), unsigned(copy) * 7919u) % 5 == 0) {
                        alt += 'q';
                        alt += char('a' + copy);
                    }
                });
                // The tail after the last word.
                alt.append(t, last, std::string::npos);
                t.swap(alt);
            }
            std::string path = dir + "/" + rel;
            // The folders one by one: a shell per file costs more than the copy.
            for (size_t k = dir.size() + 1; (k = path.find('/', k)) != std::string::npos; k++)
                mkdir(path.substr(0, k).c_str(), 0755);
            FILE* w = fopen(path.c_str(), "w");
            if (!w) die("cannot write " + path);
            fwrite(t.data(), 1, t.size(), w);
            fclose(w);
            // Each copy's path hashes to its own pseudo-date, so equal texts in different copies
            // get different dates.
            catalog += rel + "\t" + std::to_string(pseudoDate(rel)) + "\n";
        }
    }
    // The catalogue sits beside dir, not in it, at the path runScale hands to ftindex.
    FILE* c = fopen((dir + ".catalog.tsv").c_str(), "w");
    if (!c) die("cannot write the catalogue");
    fwrite(catalog.data(), 1, catalog.size(), c);
    fclose(c);
    sh("touch " + q(dir + "/.complete"));
}

// The documents as the engine's index numbered them, with their catalogue
// values, and the words' document frequencies.
void loadCorpus(const std::string& index, Corpus* c) {
    sqlite3* db;
    if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("cannot open " + index);
    sqlite3_stmt* st;
    // The order by id makes docs ascend by id; coalesce keeps every text column non-null for the
    // string conversions below.
    sqlite3_prepare_v2(db,
                       "SELECT id, file, coalesce(title,''), coalesce(date,0), coalesce(mdate,0), coalesce(owner,''),"
                       " coalesce(type,0), coalesce(security,0), coalesce(comps,'') FROM docs ORDER BY id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Doc d;
        d.id = sqlite3_column_int64(st, 0);
        d.rel = (const char*)sqlite3_column_text(st, 1);
        d.title = (const char*)sqlite3_column_text(st, 2);
        d.date = long(sqlite3_column_int64(st, 3));
        // Columns 4 to 8 are joined by tabs with no leading tab.
        for (int k = 4; k < 9; k++) d.fields += std::string(k > 4 ? "\t" : "") + (const char*)sqlite3_column_text(st, k);
        // The index is taken before the push, so it is the position the document lands at.
        c->byId[d.id] = c->docs.size();
        c->docs.push_back(std::move(d));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Frequencies are counted anew from the texts on disk, which also covers reuse of an existing
    // index.
    c->df.clear();
    c->bytes = 0;
    std::vector<std::string> seen;
    for (const Doc& d : c->docs) {
        std::string t = c->text(d);
        c->bytes += double(t.size());
        // A set of words, so a document counts once per word however often it holds it; the
        // title's words count as well.
        std::set<std::string> ws;
        for (const std::string& w : ft::words(t + "\n" + d.title)) ws.insert(w);
        for (const std::string& w : ws) c->df[w]++;
    }
}

// ---- indexing pipeline shared by the peers ----

// What the reading thread hands the writing thread: the document read,
// tokenized, and its position map built.
struct Prepared {
    // Points into the corpus's docs, which must outlive the pipeline.
    const Doc* doc = nullptr;
    std::string text, map;
    std::vector<std::string> textWords, titleWords;
};

void prepare(const Corpus& c, const Doc& d, Prepared* p) {
    p->doc = &d;
    ft::readFile(c.docDir + "/" + d.rel, &p->text);
    p->map.clear();
    // The position map is built here, on the reading thread, so the writer only stores it.
    ft::buildPosMap(p->text.data(), p->text.size(), false, [](const ft::WordSpan&) { return 1u; }, &p->map);
    // The word lists feed Xapian's postings; FTS5 tokenizes the text itself.
    p->textWords = ft::words(p->text);
    p->titleWords = ft::words(d.title);
}

// One thread reads while the caller's thread writes, through a ring of 8
// slots: the shape of the engine's own indexer.
void pipeline(const Corpus& c, const std::function<void(const Prepared&)>& write) {
    // produced and consumed only grow; a document's slot is its count modulo 8, and produced -
    // consumed is the number of filled slots.
    constexpr size_t kSlots = 8;
    std::vector<Prepared> ring(kSlots);
    std::mutex mu;
    std::condition_variable filled, freed;
    size_t produced = 0, consumed = 0;
    std::thread reader([&] {
        for (const Doc& d : c.docs) {
            size_t at;
            {
                std::unique_lock<std::mutex> lk(mu);
                // The reader blocks while all eight slots wait to be written: with produced 8 and
                // consumed 0 it waits until consumed is 1, then refills slot 0.
                freed.wait(lk, [&] { return produced - consumed < kSlots; });
                at = produced % kSlots;
            }
            // Filled outside the lock: the writer does not touch this slot until produced is
            // raised, and it works on slot consumed % 8, which differs while fewer than 8 are
            // pending.
            prepare(c, d, &ring[at]);
            {
                std::lock_guard<std::mutex> lk(mu);
                produced++;
            }
            filled.notify_one();
        }
    });
    for (size_t i = 0; i < c.docs.size(); i++) {
        {
            std::unique_lock<std::mutex> lk(mu);
            // The writer waits until at least one prepared document is ahead of it.
            filled.wait(lk, [&] { return produced > consumed; });
        }
        // Written outside the lock, so reading the next documents overlaps the write; the slot
        // stays unchanged until consumed is raised below.
        write(ring[consumed % kSlots]);
        {
            std::lock_guard<std::mutex> lk(mu);
            consumed++;
        }
        freed.notify_one();
    }
    // By now the reader has produced every document, so the join returns at once.
    reader.join();
}

// ---- SQLite FTS5 used directly ----

// instpos(t): the token numbers of the text column's matches of the row,
// as 4-byte integers: the positions the full-text index holds.
void instposFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    // Only instances in column 0, the text, are kept; the title's would be token numbers of
    // another column.
    int n = 0;
    api->xInstCount(fts, &n);
    std::vector<int> out;
    for (int i = 0; i < n; i++) {
        int ip, ic, io;
        if (api->xInst(fts, i, &ip, &ic, &io) == SQLITE_OK && ic == 0) out.push_back(io);
    }
    // Sorted and deduplicated because several phrases may hit the same token, and marksFromMap
    // needs ascending token numbers.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Native ints are copied into the blob, and Fts::marks reads them back with the same layout;
    // no matches give a zero-length blob.
    sqlite3_result_blob(ctx, out.data(), int(out.size() * sizeof(int)), SQLITE_TRANSIENT);
}

// BM25 as our engine defines it (k1 1.2, b 0.75, the arguments as column
// weights, idf ln(1 + (N - n + 0.5) / (n + 0.5)), the document's length all
// its words), higher is better: FTS5's ranked pages are ordered by it and
// every side's page is checked by it.
struct OurRank {
    // Stored as FTS5 auxdata for one query: avgdl and idf per phrase are worked out on the first
    // row, and freq is reused for every row.
    double avgdl = 1;
    std::vector<double> idf, freq;
};

// xQueryPhrase calls this once for each row holding the phrase, so the counter ends at the
// phrase's document frequency.
int countPhraseHits(const Fts5ExtensionApi*, Fts5Context*, void* n) {
    ++*static_cast<sqlite3_int64*>(n);
    return SQLITE_OK;
}

void ourbm25Function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal,
                     sqlite3_value** vals) {
    auto* r = static_cast<OurRank*>(api->xGetAuxdata(fts, 0));
    if (!r) {
        r = new OurRank;
        sqlite3_int64 nRow = 0, nTok = 0;
        api->xRowCount(fts, &nRow);
        // Column -1 gives the tokens of all columns, so avgdl counts text and title together.
        api->xColumnTotalSize(fts, -1, &nTok);
        r->avgdl = nRow > 0 && nTok > 0 ? double(nTok) / double(nRow) : 1;
        for (int i = 0; i < api->xPhraseCount(fts); i++) {
            sqlite3_int64 n = 0;
            api->xQueryPhrase(fts, i, &n, countPhraseHits);
            // With N 1000 and n 10, idf is ln(1 + 990.5 / 10.5), about 4.56; a phrase in no row
            // gives ln(1 + (N + 0.5) / 0.5).
            r->idf.push_back(std::log(1.0 + (double(nRow) - double(n) + 0.5) / (double(n) + 0.5)));
        }
        api->xSetAuxdata(fts, r, [](void* p) { delete static_cast<OurRank*>(p); });
    }
    // Reset for each row, since the auxdata outlives the row.
    r->freq.assign(r->idf.size(), 0.0);
    int nInst = 0, len = 0;
    api->xInstCount(fts, &nInst);
    for (int i = 0; i < nInst; i++) {
        int ip, ic, io;
        if (api->xInst(fts, i, &ip, &ic, &io) == SQLITE_OK && ip >= 0 && size_t(ip) < r->freq.size())
            r->freq[size_t(ip)] += nVal > ic ? sqlite3_value_double(vals[ic]) : 1.0;
    }
    // The length is the row's tokens in all columns, unweighted.
    api->xColumnSize(fts, -1, &len);
    double score = 0;
    for (size_t i = 0; i < r->idf.size(); i++) {
        double f = r->freq[i];
        // 2.2 is k1 + 1 and 0.25 is 1 - b; with f 1 at average length the term is idf * 2.2 / 2.2,
        // so idf itself.
        score += r->idf[i] * f * 2.2 / (f + 1.2 * (0.25 + 0.75 * len / r->avgdl));
    }
    sqlite3_result_double(ctx, score);
}

// Marks of a hit from its position map and its matched token numbers.
Marks marksFromMap(const std::string& map, const int* tok, size_t ntok, long offset) {
    Marks out;
    ft::PosMapReader r(reinterpret_cast<const unsigned char*>(map.data()), map.size());
    ft::MapWord w{0, 0, 0};
    int at = 0;
    for (size_t i = 0; i < ntok; i++) {
        while (at <= tok[i] && r.next(&w)) at++;
        // A token past the map's end stops the walk, so later tokens are dropped too; tok must
        // ascend, as both callers sort it.
        if (at != tok[i] + 1) break;
        // Map words of length zero give no mark; the offset is added to both ends.
        if (w.len) out.push_back({long(w.start) + offset, long(w.start + w.len) + offset});
    }
    return out;
}

struct Fts {
    sqlite3* db = nullptr;
    sqlite3_stmt *wordRange = nullptr, *wordGram = nullptr, *wordScan = nullptr, *posSt = nullptr, *mapSt = nullptr,
                 *score = nullptr;

    void exec(const std::string& sql) {
        char* err = nullptr;
        // Any failing statement ends the program with SQLite's message.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die("fts5: " + std::string(err));
    }
    sqlite3_stmt* prep(const std::string& sql) {
        sqlite3_stmt* st;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            die("fts5: " + sql + ": " + sqlite3_errmsg(db));
        return st;
    }

    void open(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
        fts5_api* api = ft::fts5Api(db);
        if (!api || !ft::registerSplitter(db) ||
            api->xCreateFunction(api, "instpos", nullptr, instposFunction, nullptr) != SQLITE_OK ||
            api->xCreateFunction(api, "ourbm25", nullptr, ourbm25Function, nullptr) != SQLITE_OK)
            die("fts5: no auxiliary functions");
        // Prepared once here and only reset after use, for the queries that run many times.
        wordRange = prep("SELECT term FROM words WHERE term >= ?1 AND term < ?2 AND term GLOB ?3");
        wordGram = prep("SELECT term FROM wgrams WHERE term GLOB ?1");
        wordScan = prep("SELECT term FROM words WHERE term GLOB ?1");
        posSt = prep("SELECT instpos(t) FROM t WHERE t MATCH ?1 AND rowid = ?2");
        mapSt = prep("SELECT map FROM posmap WHERE id = ?1");
        // The weights 1.0 and 4.0 match the table's default rank and OurRank's column weights.
        score = prep("SELECT ourbm25(t, 1.0, 4.0) FROM t WHERE t MATCH ?1 AND rowid = ?2");
    }
    void close() {
        // sqlite3_finalize accepts a null statement, so close also works after a partial open.
        for (sqlite3_stmt* s : {wordRange, wordGram, wordScan, posSt, mapSt, score}) sqlite3_finalize(s);
        sqlite3_close(db);
        db = nullptr;
    }

    // The same settings as the engine's indexer for a new index.
    double build(const Corpus& c, const std::string& path) {
        // The trailing star in the shell also removes files beside the database such as its -wal.
        sh("rm -f " + q(path) + "*");
        // The timer starts before the open, so table creation and the word tables count as
        // indexing.
        double t0 = nowMs();
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot create " + path);
        if (!ft::registerSplitter(db)) die("fts5: no word splitter");
        // content='' makes the FTS5 table contentless, storing only the index; the docs and posmap
        // tables keep what the peers need for fields and marks, and BEGIN puts the whole load in
        // one transaction.
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-2000;"
             "CREATE TABLE docs(id INTEGER PRIMARY KEY, file TEXT, title TEXT, date INTEGER, fields TEXT);"
             "CREATE INDEX docs_date ON docs(date);"
             "CREATE TABLE posmap(id INTEGER PRIMARY KEY, map BLOB);"
             "CREATE VIRTUAL TABLE t USING fts5(text, title, tokenize='" + ft::splitterArgs(ft::TextRules()) + "', content='');"
             "INSERT INTO t(t, rank) VALUES('rank', 'bm25(1.0, 4.0)');"
             "INSERT INTO t(t, rank) VALUES('hashsize', 4194304);"
             "BEGIN");
        sqlite3_stmt* ins = prep("INSERT INTO t(rowid, text, title) VALUES(?,?,?)");
        sqlite3_stmt* insd = prep("INSERT INTO docs VALUES(?,?,?,?,?)");
        sqlite3_stmt* insm = prep("INSERT INTO posmap VALUES(?,?)");
        // Runs on the caller's thread; SQLITE_STATIC is enough because the slot stays untouched
        // until write returns, and each statement is reset before then.
        pipeline(c, [&](const Prepared& p) {
            const Doc& d = *p.doc;
            sqlite3_bind_int64(ins, 1, d.id);
            sqlite3_bind_text(ins, 2, p.text.data(), int(p.text.size()), SQLITE_STATIC);
            sqlite3_bind_text(ins, 3, d.title.data(), int(d.title.size()), SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE) die("fts5 insert: " + std::string(sqlite3_errmsg(db)));
            sqlite3_reset(ins);
            sqlite3_bind_int64(insd, 1, d.id);
            sqlite3_bind_text(insd, 2, d.rel.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insd, 3, d.title.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insd, 4, d.date);
            sqlite3_bind_text(insd, 5, d.fields.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insd);
            sqlite3_reset(insd);
            sqlite3_bind_int64(insm, 1, d.id);
            sqlite3_bind_blob(insm, 2, p.map.data(), int(p.map.size()), SQLITE_STATIC);
            sqlite3_step(insm);
            sqlite3_reset(insm);
        });
        for (sqlite3_stmt* s : {ins, insd, insm}) sqlite3_finalize(s);
        // The keyed word list and its letter triples, for wildcards.
        exec("CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row');"
             "CREATE TABLE words(term TEXT PRIMARY KEY) WITHOUT ROWID;"
             "INSERT INTO words SELECT term FROM v;"
             "DROP TABLE v;"
             "CREATE VIRTUAL TABLE wgrams USING fts5(term, tokenize='trigram', detail='none');"
             "INSERT INTO wgrams SELECT term FROM words;"
             "COMMIT;"
             "INSERT INTO t(t, rank) VALUES('automerge', 4);"
             "PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL");
        sqlite3_close(db);
        db = nullptr;
        return nowMs() - t0;
    }

    // The words of the list that a GLOB pattern matches: a range of the
    // key for a literal start, the triples for a run of three, else a scan.
    std::vector<std::string> expand(const std::string& glob) {
        // lit is the index of the first wildcard, or npos when there is none.
        size_t lit = glob.find_first_of("*?");
        bool run3 = false;
        for (size_t i = 0, n = 0; i < glob.size(); i++) {
            n = (glob[i] == '*' || glob[i] == '?') ? 0 : n + 1;
            // A run of three is any three literal characters in a row, which the trigram table can
            // look up.
            if (n >= 3) run3 = true;
        }
        sqlite3_stmt* st;
        // "abc*" (lit 3) uses the range "abc" to "abd"; "a?b?c" (lit 1, no run) the range "a" to
        // "b"; "*abc*" the triples; "?a" a full scan; a glob with no wildcard gives a range that
        // holds only itself.
        if (lit >= 3 || (lit > 0 && !run3)) {
            std::string lo = glob.substr(0, lit), hi = lo;
            // The last literal character raised by one gives an exclusive upper bound for the
            // prefix.
            hi.back()++;
            st = wordRange;
            sqlite3_bind_text(st, 1, lo.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, hi.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, glob.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            st = run3 ? wordGram : wordScan;
            sqlite3_bind_text(st, 1, glob.c_str(), -1, SQLITE_TRANSIENT);
        }
        std::vector<std::string> out;
        while (sqlite3_step(st) == SQLITE_ROW) out.push_back((const char*)sqlite3_column_text(st, 0));
        sqlite3_reset(st);
        return out;
    }

    Ids rows(const std::string& sql, const std::string& match, long long num = -1) {
        // Prepared anew for each call, since classes pass their own SQL; ?2 is bound only when num
        // is 0 or more.
        sqlite3_stmt* st = prep(sql);
        sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        if (num >= 0) sqlite3_bind_int64(st, 2, num);
        Ids out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
        if (rc != SQLITE_DONE) die("fts5: " + match + ": " + sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return out;
    }

    double bm25(const std::string& match, long long id) {
        sqlite3_bind_text(score, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(score, 2, id);
        // NaN when the row does not match, which then fails every score comparison in
        // Runner::same.
        double s = sqlite3_step(score) == SQLITE_ROW ? sqlite3_column_double(score, 0) : NAN;
        sqlite3_reset(score);
        return s;
    }

    Marks marks(const std::string& match, long long id) {
        sqlite3_bind_text(posSt, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(posSt, 2, id);
        std::vector<int> tok;
        if (sqlite3_step(posSt) == SQLITE_ROW) {
            const int* p = static_cast<const int*>(sqlite3_column_blob(posSt, 0));
            // The blob's byte count divided by the int size gives the number of token numbers.
            tok.assign(p, p + sqlite3_column_bytes(posSt, 0) / int(sizeof(int)));
        }
        sqlite3_reset(posSt);
        sqlite3_bind_int64(mapSt, 1, id);
        Marks m;
        if (sqlite3_step(mapSt) == SQLITE_ROW) {
            std::string map((const char*)sqlite3_column_blob(mapSt, 0), size_t(sqlite3_column_bytes(mapSt, 0)));
            // A document with no position map gives no marks.
            m = marksFromMap(map, tok.data(), tok.size(), gPosOffset);
        }
        sqlite3_reset(mapSt);
        return m;
    }
};

// ---- Xapian ----

// BM25 with our engine's idf (ln(1 + (N - n + 0.5) / (n + 0.5))), k1 1.2 and
// b 0.75, so that its pages rank as the other two sides define it. The
// title's words count four times (their wdf), and so does their length,
// which is the one difference Xapian's document length leaves.
class Fts5Bm25 : public Xapian::Weight {
public:
    Fts5Bm25() {
        // Declares the statistics Xapian must supply to init, get_sumpart and get_maxpart.
        need_stat(COLLECTION_SIZE);
        need_stat(TERMFREQ);
        need_stat(AVERAGE_LENGTH);
        need_stat(DOC_LENGTH);
        need_stat(WDF);
        need_stat(WDF_MAX);
        need_stat(DOC_LENGTH_MIN);
    }
    std::string name() const override { return "Fts5Bm25"; }
    Fts5Bm25* clone() const override { return new Fts5Bm25; }
    void init(double factor) override {
        double n = double(get_termfreq()), N = double(get_collection_size());
        idf_ = std::log(1.0 + (N - n + 0.5) / (n + 0.5));
        // Premultiplied by Xapian's factor and by k1 + 1, so each sum part needs one division.
        idf_ *= factor * 2.2;
        avg_ = get_average_length() > 0 ? get_average_length() : 1;
    }
    double get_sumpart(Xapian::termcount wdf, Xapian::termcount len, Xapian::termcount) const override {
        if (!wdf) return 0;
        double f = double(wdf);
        // The same term as ourbm25, with the wdf in place of the weighted frequency and Xapian's
        // document length in place of FTS5's.
        return idf_ * f / (f + 1.2 * (0.25 + 0.75 * double(len) / avg_));
    }
    double get_maxpart() const override {
        double f = double(get_wdf_upper_bound());
        if (f == 0) return 0;
        // The largest wdf and the shortest document bound every sum part from above, since the
        // term grows with f and shrinks with length; Xapian uses the bound to skip documents.
        return idf_ * f / (f + 1.2 * (0.25 + 0.75 * double(get_doclength_lower_bound()) / avg_));
    }
    double get_sumextra(Xapian::termcount, Xapian::termcount) const override { return 0; }
    double get_maxextra() const override { return 0; }

private:
    double idf_ = 0, avg_ = 1;
};

struct Xap {
    Xapian::Database db;
    std::string path;

    double build(const Corpus& c, const std::string& dir) {
        sh("rm -rf " + q(dir));
        double t0 = nowMs();
        {
            Xapian::WritableDatabase w(dir, Xapian::DB_CREATE_OR_OVERWRITE);
            // A transaction without flush, so the whole load is committed at once.
            w.begin_transaction(false);
            std::vector<Xapian::Document> ready;
            pipeline(c, [&](const Prepared& p) {
                Xapian::Document doc;
                Xapian::termpos pos = 0;
                for (const std::string& word : p.textWords)
                    if (word.size() <= 200) doc.add_posting(word, ++pos);
                    else ++pos;
                // The title after a gap, so that no phrase spans the two.
                pos += 100;
                for (const std::string& word : p.titleWords)
                    if (word.size() <= 200) doc.add_posting(word, ++pos, 4);
                char date[16];
                // Zero-padded to eight digits so that Xapian's string comparison of value 0
                // follows numeric date order.
                snprintf(date, sizeof date, "%08ld", p.doc->date);
                doc.add_value(0, date);
                // Value 1 keeps the position map, which runXap reads to turn token positions into
                // marks.
                doc.add_value(1, p.map);
                // Fields apart by the unit separator, which no title holds.
                doc.set_data(p.doc->rel + "\x1f" + p.doc->title + "\x1f" + date + "\x1f" + p.doc->fields);
                // The engine's number becomes the docid, so all three sides name documents alike.
                w.replace_document(Xapian::docid(p.doc->id), doc);
            });
            w.commit_transaction();
            w.close();
        }
        return nowMs() - t0;
    }
    void open(const std::string& dir) { db = Xapian::Database(dir); }

    std::vector<std::string> expand(const std::string& glob) {
        std::string lit = glob.substr(0, glob.find_first_of("*?"));
        std::vector<std::string> out;
        // Walks only the terms that start with the literal lead, all terms when the glob starts
        // with a wildcard, and keeps those fnmatch accepts.
        for (auto t = db.allterms_begin(lit); t != db.allterms_end(lit); ++t)
            if (fnmatch(glob.c_str(), (*t).c_str(), 0) == 0) out.push_back(*t);
        return out;
    }

    // A pattern as Xapian answers it: its wildcard for a trailing star, the
    // matching terms of its term list otherwise.
    Xapian::Query pattern(const std::string& glob) {
        size_t w = glob.find_first_of("*?");
        // A limit of 0 puts no cap on the expansion, and the expanded terms are combined as one
        // synonym.
        if (w != std::string::npos && w > 0 && w + 1 == glob.size() && glob[w] == '*')
            return Xapian::Query(Xapian::Query::OP_WILDCARD, glob.substr(0, w), 0, Xapian::Query::WILDCARD_LIMIT_ERROR,
                                 Xapian::Query::OP_SYNONYM);
        std::vector<std::string> terms = expand(glob);
        // Any other pattern becomes a synonym of the terms expand found.
        return Xapian::Query(Xapian::Query::OP_SYNONYM, terms.begin(), terms.end());
    }

    Xapian::MSet run(const Xapian::Query& query, bool ranked, Xapian::doccount n) {
        Xapian::Enquire e(db);
        e.set_query(query);
        if (ranked) {
            e.set_weighting_scheme(Fts5Bm25());
        } else {
            // Boolean weights with ascending docids list an unranked set in id order.
            e.set_weighting_scheme(Xapian::BoolWeight());
            e.set_docid_order(Xapian::Enquire::ASCENDING);
        }
        // Asking to check at least every document makes the match count exact, which the count
        // class reads.
        return e.get_mset(0, n, db.get_doccount());
    }
};

// ---- our engine ----

struct Engine {
    FTAPIH h = nullptr;
    FTBH base = 0;
    long posOffset = 0;

    void open(const std::string& settings, const std::string& name) {
        // The engine finds its settings through this variable, as the server does.
        setenv("FULSEARCH", settings.c_str(), 1);
        long opts[3] = {4, 0, -1};
        // The engine is started once per Engine and kept; only the index handle is reopened.
        if (!h && ftapiini(nullptr, nullptr, opts, 3, &h) != 0) die("the engine does not start");
        if (base) ftbhcl(h, base);
        base = ftbxop(h, name.c_str(), "r");
        if (!base) die("cannot open the engine's index");
        // posOffset becomes gPosOffset, which the peers add to their marks.
        ftbhgi(h, base, FTBI_POSOFFSET, &posOffset);
    }

    // One search as the server runs it; fills ids (by the code field) and,
    // with fields, the hits' catalogue values and, with marks, positions.
    // ranked false: the whole hit set unranked, its ids handed out in one call.
    long run(const std::string& body, long maxHits, bool count, Ids* ids, std::vector<std::string>* fields = nullptr,
             std::vector<Marks>* marks = nullptr, bool ranked = true) {
        std::string query = "\\C2:1>$v \\C3:10v \\C0t \\C0s " + body + "\\C}\n\n";
        FTSH s = nullptr;
        // A count run uses the ranked and count flags together; otherwise flags are ranked or 0.
        long flags = count ? FTSS_RANKED | FTSS_COUNT : ranked ? FTSS_RANKED : 0;
        if (ftshstrt(h, &base, 1, maxHits, flags, query.c_str(), 0, 0, &s) < 0)
            die("the engine refused " + body);
        _FTSDATA sd;
        int rc;
        // Polls until the search ends; a nonzero result ends the loop and a negative one is a
        // failure.
        while ((rc = ftshresm(h, s, 1000, 0, &sd)) == 0)
            if (sd.sflags & FTSF_WAIT) ftusleep(h, 1000);
        if (rc < 0) die("the engine failed " + body);
        // For a count run this total is the answer, and the search is closed at once.
        long n = sd.sndocs;
        if (count) {
            ftshcl(h, s, 0);
            return n;
        }
        // The number of hits that can be fetched.
        ftshgi(h, s, FTSI_HITS, &n);
        if (!ranked) {
            // Kept across calls so a large set does not reallocate each time; the ids come in one
            // call and are widened to long long.
            static std::vector<long> got;
            got.resize(size_t(n));
            if (ftshids(h, s, 0, n, got.data(), nullptr) != n) die("the engine's ids failed");
            ids->assign(got.begin(), got.end());
            ftshcl(h, s, 0);
            return n;
        }
        static const int kAll[] = {110, 111, 27, 65011, 31, 97, 99, 100, 112, 113};
        static const int kCode[] = {111};
        _FTCFLDS asked[10];
        // Only the code field is asked for unless the caller wants the catalogue values.
        int nf = fields ? 10 : 1;
        for (int f = 0; f < nf; f++) asked[f] = _FTCFLDS{fields ? kAll[f] : kCode[0], 0, 0, nullptr};
        static std::vector<char> buf(1024 * 100);
        _FTCINFO info[FTCF_MAXHITS];
        // Hits are fetched in batches of at most FTCF_MAXHITS.
        for (long i = 0; i < n;) {
            info[0] = _FTCINFO{0, nf, asked, nullptr};
            long got = std::min<long>(FTCF_MAXHITS, n - i);
            if (ftshcfld(h, s, i, info, 0, buf.data(), long(buf.size()), 1, &got) != 0 || got <= 0)
                die("the engine's fields failed");
            for (long j = 0; j < got; j++) {
                std::string file, title, date;
                for (int f = 0; f < info[j].cinflds; f++) {
                    const _FTCFLDS& x = info[j].cicflds[f];
                    const char* v = x.cfbuf ? x.cfbuf : "";
                    if (x.cffldid == FTF_CODE) {
                        const char* sp = strrchr(v, ' ');
                        // The document number is the text after the code field's last space, or
                        // the whole value when it has none.
                        ids->push_back(atoll(sp ? sp + 1 : v));
                    }
                    if (x.cffldid == FTF_FILE) file = v;
                    if (x.cffldid == FTF_TITLE) title = v;
                    if (x.cffldid == FTF_DATE) date = v;
                }
                // The same file, title and date shape as the peers' fields, for Runner::same.
                if (fields) fields->push_back(file + "\t" + title + "\t" + date);
                if (marks) {
                    int nm;
                    Marks m;
                    // Marks come as (start, end) pairs until FTVCC_END or a non-positive start.
                    if (ftshgf(h, s, i + j, &nm)) {
                        FTVCC end, st;
                        while ((st = ftshrd(h, s, &end)) != FTVCC_END && st > 0) m.push_back({st, end});
                    }
                    marks->push_back(std::move(m));
                }
            }
            i += got;
        }
        ftshcl(h, s, 0);
        return n;
    }
};

// ---- query classes ----

enum Kind { kSet, kCount, kRanked, kFields, kPositions };

struct Query {
    std::string band;
    // Put into the engine's query text by Engine::run, inside the fixed text it wraps around every
    // body.
    std::string eng;  // the engine's query text (inside the outer AND)
    std::string fts;  // FTS5 MATCH text; empty when made from patterns at run time
    std::function<Xapian::Query(Xap&)> xap;
    std::function<std::string(Fts&)> ftsMatch;     // for patterns: expands, then the MATCH text
    // Picked in makeClasses by the class's kind and overridden by some classes; Runner::runFts
    // embeds it in a join for the page classes.
    std::string ftsSql;                            // the statement (?1 the MATCH text, ?2 a number)
    // Bound to ?2 when 0 or more, as the date range does.
    long long num = -1;
    // Used for Xapian's positions and for the reference marks, so queries that mark no words leave
    // it empty.
    std::vector<std::string> words;                // the words whose every occurrence is marked
};

struct Class {
    std::string name;
    Kind kind;
    std::vector<Query> queries;
    // Set by no class made here, so it stays empty.
    std::string note;
};

struct Side {
    std::vector<double> ms;
    // The number of queries whose answer differed from the reference.
    int differ = 0;
    bool present = true;
};

struct Result {
    std::string name, note;
    Side eng, fts, xap;
    int queries = 0;
    // One line for each differing answer, printed at the end of the report.
    std::vector<std::string> diffs;
};

double pct(std::vector<double> v, double p) {
    // Sorts its own copy; the element at floor(size * p), clamped to the last: of ten values, p
    // 0.5 takes the sixth smallest and p 0.95 the tenth; empty gives 0.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

std::string upper(std::string s) {
    for (char& c : s) c = char(toupper((unsigned char)c));
    return s;
}

// A GLOB pattern in the engine's query text.
std::string engPattern(const std::string& glob) {
    std::string out;
    // Letters are uppercased and each wildcard becomes an engine token followed by a space, like
    // the words of the other classes.
    for (char c : glob) out += c == '*' ? "\\C-w " : c == '?' ? "\\C!w " : std::string(1, char(toupper((unsigned char)c)));
    return out + " ";
}

std::string quoted(const std::vector<std::string>& ws, const char* op) {
    std::string s;
    // Each word double-quoted and joined by op: {a, b} with "AND" gives "a" AND "b"; an empty op
    // leaves only spaces, as NEAR takes it.
    for (const std::string& w : ws) s += (s.empty() ? "\"" : std::string(" ") + op + " \"") + w + "\"";
    return s;
}

struct Generator {
    const Corpus& c;
    Fts& fts;
    std::mt19937 rng;
    std::map<std::string, std::vector<std::string>> bands;
    std::vector<std::string> vocab;  // every word, sorted

    Generator(const Corpus& corpus, Fts& f, unsigned seed) : c(corpus), fts(f), rng(seed) {
        double n = double(c.docs.size());
        for (const auto& e : c.df) {
            vocab.push_back(e.first);
            // Every word joins vocab, but only words of 3 to 24 lowercase letters can join a band.
            if (!isLetters(e.first) || e.first.size() < 3 || e.first.size() > 24) continue;
            double d = e.second;
            // With 20000 documents, rare is 2 to 10 documents, medium 200 to 400 (N/200 is 100,
            // N/50 is 400, so 100 to 400), frequent 2000 or more; words in between join no band.
            if (d >= 2 && d <= std::max(3.0, n / 2000)) bands["rare"].push_back(e.first);
            else if (d >= n / 200 && d <= n / 50) bands["medium"].push_back(e.first);
            else if (d >= n / 10) bands["frequent"].push_back(e.first);
        }
        // Sorting undoes the unordered map's order, so the same seed picks the same words on every
        // run.
        std::sort(vocab.begin(), vocab.end());
        for (auto& b : bands) std::sort(b.second.begin(), b.second.end());
    }

    std::string pick(const std::string& band) {
        const auto& v = bands[band];
        if (v.empty()) die("no " + band + " words");
        // Dies when the band is empty, since no class can be made without its words.
        return v[rng() % v.size()];
    }

    // The words of a document that holds w, in order.
    std::vector<std::string> docWith(const std::string& w) {
        Ids ids = fts.rows("SELECT rowid FROM t WHERE t MATCH ?1", "\"" + w + "\"");
        if (ids.empty()) return {};
        // A random document among those matching the word in text or title; only its text's words
        // are returned.
        const Doc& d = c.docs[c.byId.at(ids[rng() % ids.size()])];
        return ft::words(c.text(d));
    }

    // A word near w in a document that holds it, at most gap words on: the
    // second word of pairs that do occur together.
    std::string near(const std::string& w, int minGap, int maxGap) {
        std::vector<std::string> ws = docWith(w);
        std::vector<size_t> at;
        for (size_t i = 0; i < ws.size(); i++)
            if (ws[i] == w) at.push_back(i);
        // Up to 20 tries, each taking a random occurrence and a gap from minGap to maxGap; with
        // both 1 the result is the next word, which the phrase class needs.
        for (int tries = 0; tries < 20 && !at.empty(); tries++) {
            size_t i = at[rng() % at.size()] + size_t(minGap + int(rng() % unsigned(maxGap - minGap + 1)));
            if (i < ws.size() && ws[i] != w && isLetters(ws[i]) && ws[i].size() >= 2) return ws[i];
        }
        // An empty result makes the calling class skip the try, as when w occurs only in the
        // title.
        return "";
    }

    // Patterns of two letters ("ab*", "*ab", "*ab*") and three ("*abc*")
    // that between lo and hi words of the vocabulary match, counted in one
    // pass over it.
    std::map<std::string, size_t> patternCounts() {
        std::map<std::string, size_t> n;
        std::set<std::string> seen;
        for (const std::string& v : vocab) {
            if (!isLetters(v) || v.size() < 2) continue;
            // The set counts each pattern once per word: "abcd" gives ab*, *cd, *ab*, *bc*, *cd*,
            // *abc* and *bcd*.
            seen.clear();
            seen.insert(v.substr(0, 2) + "*");
            seen.insert("*" + v.substr(v.size() - 2));
            for (size_t i = 0; i + 2 <= v.size(); i++) seen.insert("*" + v.substr(i, 2) + "*");
            for (size_t i = 0; i + 3 <= v.size(); i++) seen.insert("*" + v.substr(i, 3) + "*");
            for (const std::string& p : seen) n[p]++;
        }
        return n;
    }
    // The patterns that stand for at least lo words, in three bands of as
    // many patterns each by that number, want of each band.
    std::vector<std::vector<std::string>> bigPatterns(const std::map<std::string, size_t>& counts, size_t lo,
                                                      size_t want, std::vector<std::string>* names) {
        std::vector<std::pair<size_t, std::string>> fit;
        for (const auto& e : counts)
            if (e.second >= lo) fit.push_back({e.second, e.first});
        // Sorted by word count, then pattern, so the thirds below run from fewest to most words.
        std::sort(fit.begin(), fit.end());
        std::vector<std::vector<std::string>> out(3);
        for (size_t k = 0; k < 3 && !fit.empty(); k++) {
            // Thirds by rank: with 30 patterns the bands are ranks 0 to 9, 10 to 19 and 20 to 29.
            size_t b = fit.size() * k / 3, e = fit.size() * (k + 1) / 3;
            std::vector<std::string> band;
            for (size_t i = b; i < e; i++) band.push_back(fit[i].second);
            // Shuffled with the generator's seed before trimming to want, so the kept patterns are
            // spread through the band.
            std::shuffle(band.begin(), band.end(), rng);
            if (band.size() > want) band.resize(want);
            out[k] = band;
            // Each band is named by the smallest and largest word counts it spans.
            names->push_back(std::to_string(fit[b].first) + "-" + std::to_string(fit[e - 1].first) + " words");
        }
        return out;
    }
};

void addPattern(Query* qr, const std::string& glob) {
    qr->eng = engPattern(glob);
    qr->xap = [glob](Xap& x) { return x.pattern(glob); };
    size_t w = glob.find_first_of("*?");
    // Only a literal lead with a single trailing star fits FTS5's prefix query; other patterns are
    // expanded through Fts::expand when the query runs, so their expansion counts in FTS5's time.
    if (w > 0 && w + 1 == glob.size() && glob[w] == '*') {
        qr->fts = "\"" + glob.substr(0, w) + "\" *";
    } else {
        qr->ftsMatch = [glob](Fts& f) {
            std::vector<std::string> ws = f.expand(glob);
            // When no word matches, an empty phrase stands in the MATCH text.
            return ws.empty() ? std::string("\"\"") : quoted(ws, "OR");
        };
    }
}

std::vector<Class> makeClasses(Generator& g, int perBand) {
    const char* bandNames[] = {"rare", "medium", "frequent"};
    const std::string list = "SELECT rowid FROM t WHERE t MATCH ?1";
    const std::string top = "SELECT rowid FROM t WHERE t MATCH ?1 ORDER BY ourbm25(t, 1.0, 4.0) DESC LIMIT 100";
    std::vector<Class> cls;
    auto add = [&](const std::string& name, Kind kind, const std::function<bool(const std::string&, Query*)>& make,
                   const std::string& note = "") {
        Class c{name, kind, {}, note};
        for (const char* b : bandNames)
            for (int i = 0, tries = 0; i < perBand && tries < perBand * 20; tries++) {
                Query qr;
                qr.band = b;
                // The page classes read the top 100 by our BM25, the count class a count, the set
                // classes every matching id.
                qr.ftsSql = kind == kRanked || kind == kFields || kind == kPositions ? top
                            : kind == kCount                                          ? "SELECT count(*) FROM t WHERE t MATCH ?1"
                                                                                      : list;
                if (!make(b, &qr)) continue;
                c.queries.push_back(std::move(qr));
                i++;
            }
        cls.push_back(std::move(c));
    };
    auto word = [&](Kind k) {
        // k is captured but unused, so every single-word class builds the same query.
        return [&g, k](const std::string& b, Query* qr) {
            std::string w = g.pick(b);
            qr->eng = upper(w) + " ";
            qr->fts = "\"" + w + "\"";
            qr->xap = [w](Xap&) { return Xapian::Query(w); };
            qr->words = {w};
            (void)k;
            return true;
        };
    };
    add("word", kSet, word(kSet));
    add("AND", kSet, [&](const std::string& b, Query* qr) {
        // The second word is taken near the first in a real document, so the pair has at least
        // that document in common.
        std::string a = g.pick(b), c = g.near(a, 1, 200);
        if (c.empty()) return false;
        qr->eng = "\\C0t " + upper(a) + " " + upper(c) + " \\C}\n";
        qr->fts = quoted({a, c}, "AND");
        qr->xap = [a, c](Xap&) { return Xapian::Query(Xapian::Query::OP_AND, Xapian::Query(a), Xapian::Query(c)); };
        qr->words = {a, c};
        return true;
    });
    add("OR", kSet, [&](const std::string& b, Query* qr) {
        std::string a = g.pick(b), c = g.pick(b);
        // Two equal picks would be the word class again, so the try is skipped.
        if (a == c) return false;
        qr->eng = "\\C0u " + upper(a) + " " + upper(c) + " \\C}\n";
        qr->fts = quoted({a, c}, "OR");
        qr->xap = [a, c](Xap&) { return Xapian::Query(Xapian::Query::OP_OR, Xapian::Query(a), Xapian::Query(c)); };
        return true;
    });
    add("A NOT B", kSet, [&](const std::string& b, Query* qr) {
        // The excluded word occurs near the first, so the difference removes at least one
        // document.
        std::string a = g.pick(b), c = g.near(a, 1, 200);
        if (c.empty()) return false;
        qr->eng = "\\C0t " + upper(a) + " \\C0x " + upper(c) + " \\C}\n";
        qr->fts = quoted({a, c}, "NOT");
        qr->xap = [a, c](Xap&) { return Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query(a), Xapian::Query(c)); };
        return true;
    });
    add("unary NOT", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        qr->eng = "\\C0x " + upper(w) + " ";
        qr->fts = "\"" + w + "\"";
        // FTS5 has no unary NOT, so every document id not in the word's matches is listed from
        // docs.
        qr->ftsSql = "SELECT id FROM docs WHERE id NOT IN (SELECT rowid FROM t WHERE t MATCH ?1)";
        qr->xap = [w](Xap&) {
            return Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query::MatchAll, Xapian::Query(w));
        };
        return true;
    });
    add("phrase", kSet, [&](const std::string& b, Query* qr) {
        // Adjacent words taken from a text, so the phrase occurs at least once.
        std::string a = g.pick(b), c = g.near(a, 1, 1);
        if (c.empty()) return false;
        qr->eng = "\\Cp " + upper(a) + " " + upper(c) + " \\C}\n";
        qr->fts = "\"" + a + " " + c + "\"";
        qr->xap = [a, c](Xap&) {
            std::vector<Xapian::Query> v{Xapian::Query(a), Xapian::Query(c)};
            return Xapian::Query(Xapian::Query::OP_PHRASE, v.begin(), v.end(), 2);
        };
        return true;
    });
    add("proximity (10 words)", kSet, [&](const std::string& b, Query* qr) {
        // Gaps of 2 to 9 words keep the second word within the ten-word window.
        std::string a = g.pick(b), c = g.near(a, 2, 9);
        if (c.empty()) return false;
        qr->eng = "\\C10y " + upper(a) + " " + upper(c) + " \\C}\n";
        qr->fts = "NEAR(" + quoted({a, c}, "") + ", 10)";
        // At most 10 words between the two: a window of 12 positions.
        qr->xap = [a, c](Xap&) {
            std::vector<Xapian::Query> v{Xapian::Query(a), Xapian::Query(c)};
            return Xapian::Query(Xapian::Query::OP_NEAR, v.begin(), v.end(), 12);
        };
        return true;
    });
    add("prefix", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        // The first max(3, len - 3) letters: "hardware" gives "hardw*", "timers" gives "tim*".
        addPattern(qr, w.substr(0, std::max<size_t>(3, w.size() - 3)) + "*");
        return true;
    });
    add("infix", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        if (w.size() < 6) return false;
        // Letters 1 to 4: "computer" gives "*ompu*".
        addPattern(qr, "*" + w.substr(1, 4) + "*");
        return true;
    });
    add("? with a run of three", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        if (w.size() < 5) return false;
        // The fourth letter becomes ?, leaving a run of three in front: "server" gives "ser?er".
        w[3] = '?';
        addPattern(qr, w);
        return true;
    });
    add("? without a run of three", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        if (w.size() < 5) return false;
        // Every odd index becomes ?, so no three literals are in a row: "server" gives "s?r?e?",
        // which Fts::expand answers as a range.
        for (size_t i = 1; i < w.size(); i += 2) w[i] = '?';
        addPattern(qr, w);
        return true;
    });
    add("date range with a word", kSet, [&](const std::string& b, Query* qr) {
        std::string w = g.pick(b);
        // January 1 of a year from 1995 to 2014, as YYYY0101.
        long date = (1995 + long(g.rng() % 20)) * 10000 + 101;
        qr->eng = upper(w) + " \\C27s \\C>z " + std::to_string(date) + "\\C}\n";
        qr->fts = "\"" + w + "\"";
        qr->num = date;
        qr->ftsSql = "SELECT t.rowid FROM t JOIN docs d ON d.id = t.rowid WHERE t MATCH ?1 AND d.date > ?2";
        // The value must be at least date + 1 as an eight-digit string, which equals later than
        // date for whole-number dates.
        std::string after = std::to_string(date + 1);
        qr->xap = [w, after](Xap&) {
            return Xapian::Query(Xapian::Query::OP_AND, Xapian::Query(w),
                                 Xapian::Query(Xapian::Query::OP_VALUE_GE, 0, after));
        };
        return true;
    });
    add("count only", kCount, word(kCount));
    add("ranked top 100 ids", kRanked, [&](const std::string& b, Query* qr) {
        word(kRanked)(b, qr);
        if (g.rng() % 2) {
            // Half the time the query becomes an OR with a second word; words keeps only the
            // first.
            std::string a = qr->words[0], c = g.pick(b);
            if (a == c) return false;
            qr->eng = "\\C0u " + upper(a) + " " + upper(c) + " \\C}\n";
            qr->fts = quoted({a, c}, "OR");
            qr->xap = [a, c](Xap&) { return Xapian::Query(Xapian::Query::OP_OR, Xapian::Query(a), Xapian::Query(c)); };
        }
        return true;
    });
    add("100 hits with fields", kFields, word(kFields));
    add("100 hits, fields, positions", kPositions, word(kPositions));
    // Patterns that stand for thousands of words: bands by their number.
    {
        Class c{"wildcards of thousands of words", kSet, {}, ""};
        std::vector<std::string> names;
        // Patterns that stand for at least 1000 words, at most perBand a band.
        std::vector<std::vector<std::string>> bands = g.bigPatterns(g.patternCounts(), 1000, size_t(perBand), &names);
        for (size_t k = 0; k < bands.size() && k < names.size(); k++)
            for (const std::string& glob : bands[k]) {
                Query qr;
                qr.band = names[k];
                qr.ftsSql = list;
                addPattern(&qr, glob);
                c.queries.push_back(std::move(qr));
            }
        cls.push_back(std::move(c));
    }
    return cls;
}

// Every occurrence in the text of a word of ws, as the engine places words.
Marks referenceMarks(const std::string& t, const std::vector<std::string>& ws, long offset) {
    Marks out;
    size_t visible = 0, last = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data());
    ft::forEachWord(t.data(), t.size(), [&](size_t s, size_t e) {
        // Counts visible bytes between the words, so a mark's start is a visible-byte offset, as
        // the engine places it.
        for (size_t k = last; k < s; k++) visible += ft::isVisible(p[k]);
        size_t first = s;
        while (first < e && p[first] >= 128) first++;
        last = first;
        // Compared by normal form, like the index terms.
        std::string w = normal(t.substr(s, e - s));
        if (first < e && std::find(ws.begin(), ws.end(), w) != ws.end())
            out.push_back({long(visible) + offset, long(visible + (e - first)) + offset});
    });
    return out;
}

struct Answer {
    Ids ids;
    long count = 0;
    std::vector<std::string> fields;
    std::vector<Marks> marks;
};

struct Runner {
    Engine& eng;
    Fts& fts;
    Xap* xap;
    const Corpus& c;

    std::string match(const Query& qr) { return qr.ftsMatch ? qr.ftsMatch(fts) : qr.fts; }

    void runEngine(const Class& k, const Query& qr, Answer* a) {
        // One more than the number of documents, so the set is never cut short.
        long all = long(c.docs.size()) + 1;
        switch (k.kind) {
            case kCount:
                a->count = eng.run(qr.eng, 0, true, nullptr);
                break;
            case kSet:
                eng.run(qr.eng, all, false, &a->ids, nullptr, nullptr, false);
                break;
            case kRanked:
                // Ranked runs ask for at most 100 hits, like the peers' pages.
                eng.run(qr.eng, 100, false, &a->ids);
                break;
            case kFields:
                eng.run(qr.eng, 100, false, &a->ids, &a->fields);
                break;
            case kPositions:
                eng.run(qr.eng, 100, false, &a->ids, &a->fields, &a->marks);
                break;
        }
    }

    void runFts(const Class& k, const Query& qr, Answer* a) {
        std::string m = match(qr);
        if (k.kind == kCount) {
            // The count statement's single row.
            a->count = long(fts.rows(qr.ftsSql, m)[0]);
            return;
        }
        if (k.kind == kSet || k.kind == kRanked) {
            a->ids = fts.rows(qr.ftsSql, m, qr.num);
            return;
        }
        // The page statement is wrapped in a join, so the hit order of ourbm25 is kept with the
        // documents' fields.
        sqlite3_stmt* st = fts.prep(
            "SELECT r.rowid, d.file, d.title, d.date, d.fields FROM (" + qr.ftsSql +
            ") r JOIN docs d ON d.id = r.rowid");
        sqlite3_bind_text(st, 1, m.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            long long id = sqlite3_column_int64(st, 0);
            a->ids.push_back(id);
            a->fields.push_back(std::string((const char*)sqlite3_column_text(st, 1)) + "\t" +
                                (const char*)sqlite3_column_text(st, 2) + "\t" + (const char*)sqlite3_column_text(st, 3));
            // Positions are read per hit, so their queries count in FTS5's time.
            if (k.kind == kPositions) a->marks.push_back(fts.marks(m, id));
        }
        sqlite3_finalize(st);
    }

    void runXap(const Class& k, const Query& qr, Answer* a) {
        Xapian::Query query = qr.xap(*xap);
        if (k.kind == kCount) {
            // Exact, since run asks Xapian to check every document.
            a->count = long(xap->run(query, false, 0).get_matches_estimated());
            return;
        }
        bool ranked = k.kind != kSet;
        Xapian::MSet ms = xap->run(query, ranked, ranked ? 100 : xap->db.get_doccount());
        for (auto it = ms.begin(); it != ms.end(); ++it) {
            a->ids.push_back(*it);
            if (k.kind == kSet || k.kind == kRanked) continue;
            Xapian::Document doc = it.get_document();
            std::string data = doc.get_data();
            // The data holds file, title, date and the other fields apart by 0x1f; the first three
            // are kept, tab-separated.
            size_t t1 = data.find('\x1f'), t2 = data.find('\x1f', t1 + 1), t3 = data.find('\x1f', t2 + 1);
            a->fields.push_back(data.substr(0, t1) + "\t" + data.substr(t1 + 1, t2 - t1 - 1) + "\t" +
                                data.substr(t2 + 1, t3 - t2 - 1));
            if (k.kind != kPositions) continue;
            // The text's positions of the query's words (the title's lie
            // past the map's end), placed through the stored map.
            std::vector<int> tok;
            for (const std::string& w : qr.words)
                for (auto p = xap->db.positionlist_begin(*it, w); p != xap->db.positionlist_end(*it, w); ++p)
                    tok.push_back(int(*p) - 1);
            // Sorted for marksFromMap; the words' positions come one word after the other.
            std::sort(tok.begin(), tok.end());
            a->marks.push_back(marksFromMap(doc.get_value(1), tok.data(), tok.size(), gPosOffset));
        }
    }

    // Whether a side's answer is the reference's; why not in *why.
    bool same(const Class& k, const Query& qr, const Answer& ref, const Answer& a, const std::string& m,
              std::string* why) {
        if (k.kind == kCount) {
            if (a.count == ref.count) return true;
            *why = std::to_string(a.count) + " documents instead of " + std::to_string(ref.count);
            return false;
        }
        if (k.kind == kSet) {
            Ids x = a.ids, y = ref.ids;
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            // Sets are compared as sorted ids, so their order does not matter.
            if (x == y) return true;
            Ids extra, missing;
            std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(extra));
            std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::back_inserter(missing));
            *why = std::to_string(x.size()) + " hits instead of " + std::to_string(y.size()) + " (" +
                   std::to_string(extra.size()) + " extra, " + std::to_string(missing.size()) + " missing)";
            return false;
        }
        // A page: the same number of hits whose scores under our BM25 are the
        // reference's, one by one in descending order (ties may swap hits;
        // the engine keeps scores to a thousandth).
        if (a.ids.size() != ref.ids.size()) {
            *why = std::to_string(a.ids.size()) + " hits instead of " + std::to_string(ref.ids.size());
            return false;
        }
        std::vector<double> sa, sr;
        // Both pages are scored by FTS5's ourbm25 for the same MATCH text, whichever side produced
        // them.
        for (long long id : a.ids) sa.push_back(fts.bm25(m, id));
        for (long long id : ref.ids) sr.push_back(fts.bm25(m, id));
        std::sort(sa.rbegin(), sa.rend());
        std::sort(sr.rbegin(), sr.rend());
        for (size_t i = 0; i < sa.size(); i++)
            if (!(std::fabs(sa[i] - sr[i]) <= 1e-3 + 1e-9 * std::fabs(sr[i]))) {
                char b[160];
                snprintf(b, sizeof b, "hit %zu of the page scores %.4f, the reference's %.4f", i + 1, sa[i], sr[i]);
                *why = b;
                return false;
            }
        // The page classes with fields check each hit's file, title and date against the
        // catalogue; the ranked class stops at scores.
        for (size_t i = 0; i < a.ids.size() && k.kind != kRanked; i++) {
            auto d = c.byId.find(a.ids[i]);
            if (d == c.byId.end()) {
                *why = "unknown document " + std::to_string(a.ids[i]);
                return false;
            }
            const Doc& doc = c.docs[d->second];
            char date[16];
            snprintf(date, sizeof date, "%08ld", doc.date);
            std::string want = doc.rel + "\t" + doc.title + "\t" + date;
            if (a.fields[i] != want) {
                *why = "fields of " + doc.rel + ": \"" + a.fields[i] + "\"";
                return false;
            }
            // Marks are checked against the text tokenized again, not against another side's
            // answer.
            if (k.kind == kPositions &&
                a.marks[i] != referenceMarks(c.text(doc), qr.words, gPosOffset)) {
                *why = "positions in " + doc.rel + " (" + std::to_string(a.marks[i].size()) + " marks)";
                return false;
            }
        }
        return true;
    }
};

// ---- the server: the first search of a connection and its memory ----

struct ServerFigures {
    double firstMs = 0, laterMs = 0, pssMB = 0;
};

ServerFigures measureServer(const std::string& ymsvr, const std::string& settings, const std::string& db,
                            const std::vector<std::string>& words, int rounds) {
    ServerFigures f;
    bench::Server srv;
    if (!srv.start(ymsvr, settings)) die("the server does not start");
    std::vector<double> first, later, pss;
    // Each round opens a new connection, so its first search is the first of a fresh connection
    // process.
    for (int r = 0; r < rounds; r++) {
        YmClientConn conn;
        if (!srv.open(&conn)) die("cannot log in to the server");
        const std::string& w1 = words[size_t(r) % words.size()];
        const std::string& w2 = words[size_t(r + 1) % words.size()];
        long bytes;
        double t0 = nowMs();
        bench::search(conn, db, w1, 100, false, &bytes);
        double t1 = nowMs();
        bench::search(conn, db, w2, 100, false, &bytes);
        double t2 = nowMs();
        first.push_back(t1 - t0);
        later.push_back(t2 - t1);
        // Pss of the newest child of the server, read while the connection is still open.
        pss.push_back(bench::pssMB(srv.connectionPid()));
        conn.close();
    }
    srv.stop();
    f.firstMs = pct(first, 0.5);
    f.laterMs = pct(later, 0.5);
    // Medians of the rounds.
    f.pssMB = pct(pss, 0.5);
    return f;
}

struct ScaleReport {
    int scale = 1;
    size_t docs = 0;
    double mb = 0;
    double engIndexMs = 0, ftsIndexMs = 0, xapIndexMs = 0;
    double engSize = 0, ftsSize = 0, xapSize = 0;
    ServerFigures server;
    std::vector<Result> results;
};

ScaleReport runScale(int scale, const std::string& source, const std::string& work, const std::string& ftindex,
                     const std::string& ymsvr, int perBand, int reps, bool reuse) {
    ScaleReport rep;
    rep.scale = scale;
    std::string dir = work + "/x" + std::to_string(scale);
    std::string docs = dir + "/docs", settings = dir + "/settings", name = "bench";
    std::string engPath = settings + "/" + name + ".ftdb", ftsPath = dir + "/fts5.db", xapPath = dir + "/xapian";
    sh("mkdir -p " + q(dir));
    makeCorpus(source, docs, scale);
    // Reuse needs all three indexes to exist.
    bool have = access(engPath.c_str(), F_OK) == 0 && access(ftsPath.c_str(), F_OK) == 0 &&
                access(xapPath.c_str(), F_OK) == 0;
    Corpus c;
    c.docDir = docs;
    if (!reuse || !have) {
        // The engine first: its numbers are the documents' numbers for all.
        sh("rm -rf " + q(settings) + " && mkdir -p " + q(settings));
        // Flushes earlier writes, so one side's build does not pay for what the last step left
        // dirty.
        sh("sync");
        double t0 = nowMs();
        if (sh(q(ftindex) + " -q -s " + q(settings) + " -n " + name + " -d " + q(docs) + " -c " +
               q(docs + ".catalog.tsv")) != 0)
            die("ftindex failed");
        rep.engIndexMs = nowMs() - t0;
        loadCorpus(engPath, &c);
        Fts f;
        sh("sync");
        rep.ftsIndexMs = f.build(c, ftsPath);
        Xap x;
        sh("sync");
        rep.xapIndexMs = x.build(c, xapPath);
    } else {
        loadCorpus(engPath, &c);
    }
    rep.docs = c.docs.size();
    rep.mb = c.bytes / 1e6;
    rep.engSize = fileSize(engPath);
    // The WAL file counts toward the FTS5 index's size.
    rep.ftsSize = fileSize(ftsPath) + fileSize(ftsPath + "-wal");
    rep.xapSize = dirSize(xapPath);
    fprintf(stderr, "compare_bench: %dx: %zu documents, %.1f MB; indexed in %.1f / %.1f / %.1f s\n", scale, rep.docs,
            rep.mb, rep.engIndexMs / 1000, rep.ftsIndexMs / 1000, rep.xapIndexMs / 1000);

    Engine eng;
    eng.open(settings, name);
    // Set before any peer builds marks, which add it.
    gPosOffset = eng.posOffset;
    Fts fts;
    fts.open(ftsPath);
    Xap xap;
    xap.open(xapPath);
    // A seed that depends only on the scale, so reruns draw the same queries.
    Generator gen(c, fts, 1000u + unsigned(scale));
    std::vector<Class> classes = makeClasses(gen, perBand);
    Runner run{eng, fts, &xap, c};

    for (const Class& k : classes) {
        Result res;
        res.name = k.name;
        res.queries = int(k.queries.size());
        fprintf(stderr, "compare_bench: %dx: %s (%zu queries)\n", scale, k.name.c_str(), k.queries.size());
        // The answers, checked once; this also warms each side up.
        std::vector<bool> xapOk(k.queries.size(), true), ftsOk(k.queries.size(), true);
        for (size_t i = 0; i < k.queries.size(); i++) {
            const Query& qr = k.queries[i];
            Answer ae, af, ax;
            run.runEngine(k, qr, &ae);
            run.runFts(k, qr, &af);
            run.runXap(k, qr, &ax);
            std::string m = run.match(qr), why;
            // The reference: FTS5's answer when it agrees with Xapian's on
            // a set; the positions and fields are checked against the text
            // and the catalogue as well.
            const char* label = "";
            // Comparing FTS5's answer with itself finds nothing for counts and sets, but checks a
            // page's scores, fields and marks against the catalogue and text.
            if (!run.same(k, qr, af, af, m, &why)) {
                res.fts.differ++;
                ftsOk[i] = false;
                res.diffs.push_back(std::string("FTS5 ") + qr.band + " " + qr.eng + ": " + why);
            }
            if (!run.same(k, qr, af, ax, m, &why)) {
                res.xap.differ++;
                xapOk[i] = false;
                res.diffs.push_back(std::string("Xapian ") + qr.band + " " + qr.eng + ": " + why);
            }
            if (!run.same(k, qr, af, ae, m, &why)) {
                res.eng.differ++;
                label = "engine";
                res.diffs.push_back(std::string(label) + " " + qr.band + " " + qr.eng + ": " + why);
            }
        }
        // Timed: per repetition, each query on each side, the sides' order
        // rotating from query to query.
        for (int r = 0; r < reps; r++)
            for (size_t i = 0; i < k.queries.size(); i++)
                for (int s = 0; s < 3; s++) {
                    // The order rotates with query and repetition: query 0 of repetition 0 runs
                    // engine, FTS5, Xapian, query 1 runs FTS5, Xapian, engine.
                    int side = int((i + size_t(r) + size_t(s)) % 3);
                    Answer a;
                    double t0 = nowMs();
                    if (side == 0) run.runEngine(k, k.queries[i], &a);
                    else if (side == 1) run.runFts(k, k.queries[i], &a);
                    else run.runXap(k, k.queries[i], &a);
                    double ms = nowMs() - t0;
                    (side == 0 ? res.eng : side == 1 ? res.fts : res.xap).ms.push_back(ms);
                }
        rep.results.push_back(std::move(res));
    }
    std::vector<std::string> words;
    // Eight words for the server, alternating frequent and medium.
    for (int i = 0; i < 8; i++) words.push_back(gen.pick(i % 2 ? "medium" : "frequent"));
    fts.close();
    // The engine and FTS5 handles are closed before the server runs on the same index.
    ftbhcl(eng.h, eng.base);
    ftapitrm(eng.h);
    rep.server = measureServer(ymsvr, settings, name, words, 8);
    return rep;
}

void printReport(const std::vector<ScaleReport>& reps, int perBand, int repsPerQuery) {
    printf("Comparison benchmark: our engine, SQLite FTS5 used directly (%s), Xapian %s\n", sqlite3_libversion(),
           Xapian::version_string());
    printf("%d queries a band, 3 bands a class, %d timed run%s of each; times in ms (median / p95);\n", perBand,
           repsPerQuery, repsPerQuery == 1 ? "" : "s");
    printf("ratio: our median / the better peer's median, among the peers whose answers agree.\n");
    for (const ScaleReport& r : reps) {
        printf("\n%dx corpus: %zu documents, %.1f MB of text\n\n", r.scale, r.docs, r.mb);
        printf("| class | engine | FTS5 | Xapian | ratio | answers |\n|---|---|---|---|---|---|\n");
        std::vector<const Result*> order;
        for (const Result& x : r.results) order.push_back(&x);
        auto ratio = [](const Result& x) {
            // The faster median among peers that never differed; 0 when neither qualifies.
            double best = 0;
            if (!x.fts.differ) best = pct(x.fts.ms, 0.5);
            if (!x.xap.differ && (best == 0 || pct(x.xap.ms, 0.5) < best)) best = pct(x.xap.ms, 0.5);
            return best > 0 ? pct(x.eng.ms, 0.5) / best : 0.0;
        };
        std::stable_sort(order.begin(), order.end(), [&](const Result* a, const Result* b) {
            // Classes where the engine agrees come first, then by ratio, largest first; the stable
            // sort keeps class order among ties.
            if ((a->eng.differ == 0) != (b->eng.differ == 0)) return a->eng.differ == 0;
            return ratio(*a) > ratio(*b);
        });
        for (const Result* x : order) {
            auto cell = [](const Side& s) {
                char b[64];
                snprintf(b, sizeof b, "%.3f / %.3f%s", pct(s.ms, 0.5), pct(s.ms, 0.95), s.differ ? " (differs)" : "");
                return std::string(b);
            };
            std::string answers;
            if (!x->eng.differ && !x->fts.differ && !x->xap.differ) answers = "same";
            if (x->eng.differ) answers += "ENGINE DIFFERS " + std::to_string(x->eng.differ) + "/" + std::to_string(x->queries);
            if (x->fts.differ) answers += std::string(answers.empty() ? "" : ", ") + "FTS5 differs " + std::to_string(x->fts.differ) + "/" + std::to_string(x->queries);
            if (x->xap.differ) answers += std::string(answers.empty() ? "" : ", ") + "Xapian differs " + std::to_string(x->xap.differ) + "/" + std::to_string(x->queries);
            char rt[32];
            double rr = ratio(*x);
            if (x->eng.differ) snprintf(rt, sizeof rt, "not counted");
            else if (rr == 0) snprintf(rt, sizeof rt, "no peer");
            else snprintf(rt, sizeof rt, "%.2f", rr);
            printf("| %s | %s | %s | %s | %s | %s |\n", x->name.c_str(), cell(x->eng).c_str(), cell(x->fts).c_str(),
                   cell(x->xap).c_str(), rt, answers.c_str());
        }
        printf("\n| measure | engine | FTS5 | Xapian | ratio |\n|---|---|---|---|---|\n");
        // Only when the indexes were built in this run; a reused run leaves the build times 0.
        if (r.engIndexMs > 0) {
            double e = r.mb / (r.engIndexMs / 1000), f = r.mb / (r.ftsIndexMs / 1000), x = r.mb / (r.xapIndexMs / 1000);
            printf("| indexing, MB of text/s | %.1f | %.1f | %.1f | %.2f (to FTS5) |\n", e, f, x, e / f);
        }
        printf("| index size, MB | %.1f | %.1f | %.1f | %.2f (to FTS5) |\n", r.engSize / 1e6, r.ftsSize / 1e6,
               r.xapSize / 1e6, r.engSize / r.ftsSize);
        printf("| server: first search of a connection, ms | %.2f | - | - | %.2f (to a later search, %.2f ms) |\n",
               r.server.firstMs, r.server.laterMs > 0 ? r.server.firstMs / r.server.laterMs : 0, r.server.laterMs);
        printf("| server: connection process Pss after a search, MB | %.1f | - | - | - |\n", r.server.pssMB);
    }
    if (reps.size() == 2) {
        printf("\nGrowth from %dx to %dx (median at the larger / at the smaller)\n\n", reps[0].scale, reps[1].scale);
        printf("| class | engine | FTS5 | Xapian |\n|---|---|---|---|\n");
        // Classes are paired by index, which holds since makeClasses adds them in the same order
        // at every scale.
        for (size_t i = 0; i < reps[0].results.size() && i < reps[1].results.size(); i++) {
            const Result &a = reps[0].results[i], &b = reps[1].results[i];
            auto g = [](const Side& x, const Side& y) { return pct(x.ms, 0.5) > 0 ? pct(y.ms, 0.5) / pct(x.ms, 0.5) : 0; };
            printf("| %s | %.1f | %.1f | %.1f |\n", a.name.c_str(), g(a.eng, b.eng), g(a.fts, b.fts), g(a.xap, b.xap));
        }
    }
    bool any = false;
    for (const ScaleReport& r : reps)
        for (const Result& x : r.results)
            for (size_t i = 0; i < x.diffs.size(); i++) {
                if (!any) fprintf(stderr, "\ncompare_bench: ANSWERS DIFFER:\n");
                any = true;
                // At most six lines for each class, then the number left.
                if (i < 6) fprintf(stderr, "  %dx %s: %s\n", r.scale, x.name.c_str(), x.diffs[i].c_str());
                else if (i == 6) fprintf(stderr, "  %dx %s: ... %zu more\n", r.scale, x.name.c_str(), x.diffs.size() - 6);
            }
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, work, ftindex, ymsvr, scales = "1,10";
    int perBand = 7, reps = 2;
    bool reuse = false;
    // Options come in pairs; an unknown option is skipped with its value, and a trailing lone
    // argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--source") source = argv[i + 1];
        else if (a == "--work") work = argv[i + 1];
        else if (a == "--ftindex") ftindex = argv[i + 1];
        else if (a == "--ymsvr") ymsvr = argv[i + 1];
        else if (a == "--scales") scales = argv[i + 1];
        else if (a == "--queries") perBand = std::max(1, atoi(argv[i + 1]));
        else if (a == "--reps") reps = std::max(1, atoi(argv[i + 1]));
        else if (a == "--reuse") reuse = atoi(argv[i + 1]) != 0;
    }
    if (source.empty() || work.empty() || ftindex.empty() || ymsvr.empty()) {
        fprintf(stderr,
                "usage: compare_bench --source DIR --work DIR --ftindex PATH --ymsvr PATH [--scales 1,10]"
                " [--queries N] [--reps N] [--reuse 1]\n");
        return 2;
    }
    ymPlatformInit();
    std::vector<ScaleReport> reports;
    for (size_t p = 0; p < scales.size();) {
        size_t e = scales.find(',', p);
        if (e == std::string::npos) e = scales.size();
        // Each comma-separated value is a scale; values below 1, or not numbers, are skipped.
        int scale = atoi(scales.substr(p, e - p).c_str());
        if (scale >= 1) reports.push_back(runScale(scale, source, work, ftindex, ymsvr, perBand, reps, reuse));
        p = e + 1;
    }
    printReport(reports, perBand, reps);
    return 0;
}
