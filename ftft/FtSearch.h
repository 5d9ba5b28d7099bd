// A running search: its per-base plans, the state machine that ftshresm
// steps (expand wildcards, build the plan, run the checks, read the rows),
// and the hit list it leaves for fields and positions.
#ifndef FT_SEARCH_H
#define FT_SEARCH_H

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FtBase.h"
#include "FtMatch.h"
#include "FtQuery.h"

namespace ft {

struct Hit {
    double rank;  // BM25, 0 for a part without full-text words
    int sb;       // index into the search's bases
    sqlite3_int64 id;
};

// a before b in the hit list: by rank, then base, then document number.
inline bool better(const Hit& a, const Hit& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.sb != b.sb) return a.sb < b.sb;
    return a.id < b.id;
}

// What a search keeps for the match positions of its hits in one base.
struct PosState {
    PosState(const std::vector<MatchPtr>& parts, uint16_t serial) : matcher(parts), serial(serial) {}
    HitMatcher matcher;
    uint16_t serial;  // never 0, which marks a word no search has classified
    // When every word the query names can be found by number: a bit for
    // each number that may be one of them. The words of a text without the
    // bit are of no class and need no look-up.
    bool filtered = false;
    std::vector<uint64_t> maybe;
};

struct SearchBase {
    int vecIndex;
    FTBH handle;
    Plan plan;
    std::unique_ptr<PosState> pos;  // made at the first hit's positions
    std::unordered_map<std::string, uint32_t> wordIds;  // the words that wildcards stand for, with their numbers
    std::map<std::string, std::vector<uint32_t>> globIds;  // each pattern's word numbers
    std::vector<DocSet> sets;  // by check of the plan: the documents it found
    double docs = 0, avgLen = 1;  // for the ranking of checks (when one needs it)
};

}  // namespace ft

struct ftsrch_s {
    ftapi_s* eng = nullptr;
    ft::QOptions opts;
    std::unique_ptr<ft::QNode> root;
    long maxHits = FTS_DEFMAXHITS;
    bool countOnly = false;
    bool ranked = true;  // false: hits by base and document number, no ranking
    sqlite3_stmt* runSt = nullptr;  // the search statement, the base's to keep
    int rowsPerStep = 16;     // rows of the search statement read in one step
    bool listOrdered = true;  // unranked hits came in ascending order so far
    std::vector<ft::SearchBase> bases;
    size_t cur = 0;
    enum Phase { Collect, Expand, Build, Check, Run, Done, Failed } phase = Collect;
    bool planned = false;  // the first base's plan was made by ftshstrt
    std::vector<std::string> patterns;
    size_t patIdx = 0;
    std::map<std::string, std::vector<std::string>> expansions;
    std::vector<uint32_t> candidates;  // words that may match the pattern
    size_t candIdx = 0;
    bool candidatesRead = false;
    size_t checkIdx = 0;                 // the plan's check being run
    size_t partIdx = 0;                  // its part being read
    size_t setWord = 0;                  // the next word of bits of the answer's set
    const ft::DocSet* every = nullptr;   // a negated answer's every document
    std::unique_ptr<ft::PosState> checkPos;  // its matcher
    sqlite3_stmt* st = nullptr;
    long matches = 0;
    std::vector<ft::Hit> heap;
    std::vector<ft::Hit> hits;
    int failErr = 0, failSub = 0, failWho = 0, failIndex = -1;
    std::vector<std::pair<long, long>> marks;
    size_t markIdx = 0;
    ft::Base* base = nullptr;  // of bases[cur], looked up once per slice and base

    bool released = true;  // no snapshot taken yet

    ~ftsrch_s() {
        sqlite3_finalize(st);
        dropRun();
        release();
    }

    // Hands the search statement back to its base (when it is still open).
    void dropRun() {
        if (!runSt) return;
        ft::Base* b = cur < bases.size() ? eng->base(bases[cur].handle) : nullptr;
        if (b && b->db == sqlite3_db_handle(runSt)) b->giveStatement(runSt);
        else sqlite3_finalize(runSt);
        runSt = nullptr;
    }

    // Gives up the snapshot. Done early when nothing is left to read (a
    // failed or empty search), since callers may forget such a handle
    // without closing it, and a snapshot held for ever would keep the
    // base's log from being folded back.
    void release() {
        if (released) return;
        released = true;
        for (const ft::SearchBase& sb : bases)
            if (ft::Base* b = eng->base(sb.handle)) b->endRead();
    }

    void fail(int err, int who, int sub, int index) {
        sqlite3_finalize(st);
        st = nullptr;
        dropRun();
        phase = Failed;
        failErr = err;
        failWho = who;
        failSub = sub;
        failIndex = index;
    }

    void addHit(const ft::Hit& h) {
        if (long(heap.size()) < maxHits) {
            heap.push_back(h);
            std::push_heap(heap.begin(), heap.end(), ft::better);
        } else if (ft::better(h, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), ft::better);
            heap.back() = h;
            std::push_heap(heap.begin(), heap.end(), ft::better);
        }
    }

    // Unranked: the first maxHits hits by base and document number. The
    // storage gives them in that order, so once the list is full the rest
    // are only counted; a row out of order keeps every hit for finish().
    void addListed(const ft::Hit& h) {
        if (!heap.empty() && listOrdered && !byPlace(heap.back(), h)) listOrdered = false;
        if (long(heap.size()) < maxHits || !listOrdered) heap.push_back(h);
    }
    static bool byPlace(const ft::Hit& a, const ft::Hit& b) { return a.sb != b.sb ? a.sb < b.sb : a.id < b.id; }

    void finish() {
        hits.swap(heap);
        heap.clear();
        if (ranked) {
            std::sort(hits.begin(), hits.end(), ft::better);
        } else if (!listOrdered) {
            std::sort(hits.begin(), hits.end(), byPlace);
            if (long(hits.size()) > maxHits) hits.resize(size_t(maxHits));
        }
        phase = Done;
    }

    // One step of work; false when the slice should end (done or failed).
    bool step();

    // The base's plan is made: on to its checks.
    bool startChecks(ft::SearchBase& sb) {
        sb.sets.assign(sb.plan.checks.size(), ft::DocSet());
        checkIdx = 0;
        phase = Check;
        return true;
    }

    // On to the next base once this one's rows are read; false when none is left.
    bool nextBase() {
        cur++;
        base = nullptr;
        phase = Collect;
        if (cur == bases.size()) {
            finish();
            return false;
        }
        return true;
    }
};

namespace ft {

// The search of a handle; null (error FTE_GONE) for one not live.
ftsrch_s* search(FTAPIH h, FTSH sh);

// The BM25 share of the checks that the full-text ranking cannot see.
double checkRank(const SearchBase& sb, Base& b, sqlite3_int64 id);

// Match positions (FtPositions.cc): a matcher for the parts with the words
// it may name found; and a document's words classified under it, into b->pos.
std::unique_ptr<PosState> newPosState(Base* b, const SearchBase& sb, const std::vector<MatchPtr>& parts, int* rc);
bool classifyDoc(Base* b, PosState& ps, sqlite3_int64 id, bool* gone, int* rc);

}  // namespace ft

#endif
