// What the engine's C interface files share: the last error, the engine
// handle, and an open base (its connection, the documents' lengths, kept
// statements, the snapshot that searches read, the thesaurus).
#ifndef FT_BASE_H
#define FT_BASE_H

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FtCompile.h"
#include "FtRank.h"
#include "FtStore.h"
#include "FtText.h"
#include "FtVocab.h"
#include "ftft.h"

struct ftsrch_s;

namespace ft {

// The last error of the process (ftegerr, ftegsub, ftegwho).
void setErr(int err, int who, int sub = 0);
void clearErr();

// The process id without a system call per use (kept up to date in forked
// children).
pid_t currentPid();

struct Base {
    std::string name, cfgPath, dir, idxPath;
    bool write = false;
    sqlite3* db = nullptr;
    pid_t pid = 0;
    sqlite3_stmt* fieldsSt = nullptr;
    sqlite3_stmt* mapSt = nullptr;
    sqlite3_stmt* termSt = nullptr;
    TermCache terms;  // the words of the base, as positions need them
    // Match positions' working memory, kept from search to search: fresh
    // memory for every search costs more than the work itself. idClass holds,
    // by word number, the serial of the search that classified the word (high
    // half) and the word's class in that search (low half).
    struct {
        std::vector<uint32_t> idClass;
        uint16_t serial = 0;              // the last search's
        std::vector<uint32_t> text, title;  // the classes of the hit's words
        std::vector<MapWord> placed;      // the hit's text words of a class, index in id
        std::vector<uint32_t> classed;    // their indices
        std::vector<uint32_t> marked;
    } pos;
    std::unique_ptr<Normalizer> text;  // the index's word rules
    std::string thesPath;
    time_t thesTime = -1;
    Thesaurus thes;
    int readers = 0;  // searches that hold the read transaction
    // Search statements kept prepared by their SQL: preparing costs more
    // than a whole search of a rare word. A search takes its statement out
    // and gives it back reset, so two running searches never share one.
    std::vector<std::pair<std::string, sqlite3_stmt*>> idle;
    static constexpr size_t kIdleMax = 16;

    sqlite3_stmt* takeStatement(const std::string& sql) {
        for (size_t i = idle.size(); i-- > 0;)
            if (idle[i].first == sql) {
                sqlite3_stmt* st = idle[i].second;
                idle.erase(idle.begin() + long(i));
                return st;
            }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
        return st;
    }
    void giveStatement(sqlite3_stmt* st) {
        if (!st) return;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (idle.size() == kIdleMax) {
            sqlite3_finalize(idle.front().second);
            idle.erase(idle.begin());
        }
        idle.emplace_back(sqlite3_sql(st), st);
    }
    // ftbhtext's answer: the file name and the text it points at.
    std::string textFile, textBuf;
    Lengths lengths;  // words of text and title, by document id, for ranking
    // The number of documents, counted again only once another connection
    // has changed the base (counting reads the whole catalogue, and the
    // server asks before every search).
    long docs = 0;
    sqlite3_int64 docsVersion = -1;  // the data version counted; -1: none

    // Every document's number as bits, for the answers that are all
    // documents but some; read again once another connection has changed
    // the base (always for a base open for writing, whose own changes the
    // data version does not show). Null when the storage fails (*rc).
    DocSet everyDoc;
    sqlite3_int64 everyDocVersion = -1;
    const DocSet* everyDocument(int* rc) {
        sqlite3_int64 version = write ? -1 : dataVersion();
        if (version >= 0 && version == everyDocVersion) return &everyDoc;
        everyDoc = DocSet();
        sqlite3_stmt* st = nullptr;
        *rc = sqlite3_prepare_v2(db, "SELECT id FROM docs", -1, &st, nullptr);
        if (*rc == SQLITE_OK) {
            while ((*rc = sqlite3_step(st)) == SQLITE_ROW) everyDoc.add(sqlite3_column_int64(st, 0));
        }
        sqlite3_finalize(st);
        if (*rc != SQLITE_DONE) {
            everyDocVersion = -1;
            return nullptr;
        }
        everyDocVersion = version;
        return &everyDoc;
    }

    // A number that changes whenever another connection commits a change;
    // -1 when unknown.
    sqlite3_int64 dataVersion() {
        sqlite3_int64 v = -1;
        scalar(db, "PRAGMA data_version", &v);
        return v;
    }

    // A search reads one snapshot from its start to its release, so that its
    // hits, fields and positions all belong to the same version of the base.
    // BEGIN and COMMIT are kept prepared: parsing them again costs more
    // than a search that finds nothing.
    void beginRead() {
        if (readers++ == 0) runKept(&beginSt, "BEGIN");
    }
    void endRead() {
        if (readers > 0 && --readers == 0) runKept(&commitSt, "COMMIT");
    }
    // A search that reads the lists of thousands of words reads the file
    // through a mapping, in place of copying each page into the small page
    // cache again and again. The mapping is kept for the connection's later
    // searches (made again, each search would fault its pages in afresh);
    // a connection that never searches so widely never maps the file, and
    // its memory stays its page cache alone.
    bool mapped = false;
    void mapForSearch() {
        if (mapped) return;
        exec(db, "PRAGMA mmap_size=1099511627776");
        mapped = true;
    }
    sqlite3_stmt *beginSt = nullptr, *commitSt = nullptr;
    void runKept(sqlite3_stmt** st, const char* sql) {
        if (!*st && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(*st);
            *st = nullptr;
            exec(db, sql);
            return;
        }
        sqlite3_step(*st);
        sqlite3_reset(*st);
    }

    void finalize() {
        sqlite3_finalize(fieldsSt);
        sqlite3_finalize(mapSt);
        sqlite3_finalize(termSt);
        sqlite3_finalize(lengths.one);
        sqlite3_finalize(beginSt);
        sqlite3_finalize(commitSt);
        fieldsSt = mapSt = termSt = lengths.one = beginSt = commitSt = nullptr;
        for (auto& x : idle) sqlite3_finalize(x.second);
        idle.clear();
    }
    ~Base() {
        // A connection inherited through fork() belongs to the parent: its
        // locks and files are left alone.
        if (pid == currentPid()) {
            finalize();
            sqlite3_close_v2(db);
        }
    }

    bool open(int* err, int* sub) {
        db = openIndex(idxPath, write, err, sub);
        if (!db) return false;
        pid = currentPid();
        TextRules rules;
        if (!readTextRules(db, &rules) || !(text = std::make_unique<Normalizer>(rules))->ok() ||
            !registerFunctions(db, &lengths)) {
            sqlite3_close_v2(db);
            db = nullptr;
            *err = FTE_OPEN;
            *sub = SQLITE_ERROR;
            return false;
        }
        return true;
    }

    // The thesaurus file of the settings directory, read again when it changes.
    const Thesaurus* thesaurus(const std::string& fileName) {
        if (fileName.empty() || fileName.find('/') != std::string::npos || fileName[0] == '.') return nullptr;
        std::string path = dir + "/" + fileName;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return nullptr;
        if (path != thesPath || st.st_mtime != thesTime) {
            std::string text;
            if (!readFile(path, &text, 16 << 20)) return nullptr;
            thes = parseThesaurus(text, this->text.get());
            thesPath = path;
            thesTime = st.st_mtime;
        }
        return &thes;
    }
};

}  // namespace ft

struct ftapi_s {
    std::vector<std::unique_ptr<ft::Base>> bases;  // handle = index + 1
    std::set<ftsrch_s*> searches;
    long pool = 256000;
    size_t maxBases = 256;
    std::string lastValue;

    ft::Base* base(FTBH h) {
        if (h == 0 || h > bases.size() || !bases[h - 1]) return nullptr;
        ft::Base* b = bases[h - 1].get();
        if (b->pid != ft::currentPid()) {
            // Opened before a fork(): open a connection of our own.
            b->db = nullptr;
            b->fieldsSt = b->mapSt = b->termSt = b->beginSt = b->commitSt = nullptr;
            b->idle.clear();
            b->readers = 0;
            b->lengths = ft::Lengths();  // its statement is the parent's
            // Data versions are the connection's own count: the parent's say
            // nothing about the new connection's.
            b->docsVersion = b->everyDocVersion = -1;
            b->mapped = false;
            b->terms.clear();  // the file at the path may be another one now
            b->pos.idClass.clear();
            int err, sub;
            if (!b->open(&err, &sub)) return nullptr;
        }
        return b;
    }
};

namespace ft {

// The engine of a handle; null (error FTE_ARG) for one not handed out.
ftapi_s* engine(FTAPIH h);

}  // namespace ft

#endif
