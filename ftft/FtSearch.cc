// The search: ftshstrt compiles the query, ftshresm runs it in slices of
// about the asked-for amount of work (reading the vocabulary for wildcards,
// then the checks, then stepping the search statement of each base) and
// returns; the statement stays open between calls, so the search sees one
// snapshot of each base. Ranked hits are kept in a bounded heap by score;
// unranked ones in the storage's order, the first maximum hits only.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "FtSearch.h"
#include "ftft.h"

using namespace ft;

namespace {

// A GLOB pattern's statement: the word index answers a literal start; the
// letter-triple index a run of three literal letters; else a scan.
// Whether a pattern's words can be found through the letter triples; a
// pattern without a run of three letters is matched against the whole list.
bool byTriples(const std::string& glob) { return !patternTriples(glob).empty(); }

// What every word that a GLOB pattern matches shares: its first byte when
// the pattern starts with a literal, and its length in bytes (at least one
// byte a literal or '?', at most four a '?' when there is no '*').
struct GlobShape {
    explicit GlobShape(const std::string& g) {
        if (!g.empty() && g[0] != '*' && g[0] != '?' && g[0] != '[') first = int(static_cast<unsigned char>(g[0]));
        for (char c : g) {
            if (c == '*' || c == '[') open = true;  // a class: no bound on the length
            if (c != '*') minLen++;
            maxLen += c == '?' ? 4 : 1;
        }
        if (g.find('[') != std::string::npos) minLen = 0;
    }
    bool mayMatch(const char* w, size_t n) const {
        if (first >= 0 && (n == 0 || static_cast<unsigned char>(w[0]) != first)) return false;
        return n >= minLen && (open || n <= maxLen);
    }
    int first = -1;
    bool open = false;
    size_t minLen = 0, maxLen = 0;
};

// sets: the documents of the plan's checks, which must outlive st.
void bindAll(sqlite3_stmt* st, const std::vector<Bind>& binds, std::vector<DocSet>& sets) {
    int i = 1;
    for (const Bind& b : binds) {
        if (b.check >= 0 && size_t(b.check) < sets.size())
            sqlite3_bind_pointer(st, i, &sets[size_t(b.check)], kDocSetType, nullptr);
        else if (b.isText) sqlite3_bind_text(st, i, b.text.c_str(), int(b.text.size()), SQLITE_TRANSIENT);
        else sqlite3_bind_int64(st, i, b.num);
        i++;
    }
}

// The hit list of the last search closed, kept for the next one: a list of
// thousands of hits allocated afresh each time costs more in page faults
// than the search itself. Kept up to 16,384 hits (384 KB).
std::vector<Hit>& spareHits() {
    static thread_local std::vector<Hit> spare;
    return spare;
}
constexpr size_t kKeptHits = 16384;

long long nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

namespace ft {

std::set<ftsrch_s*>* liveSearches(ftapi_s* e) { return &e->searches; }

ftsrch_s* search(FTAPIH h, FTSH sh) {
    ftapi_s* e = engine(h);
    if (!e) return nullptr;
    if (!sh || !liveSearches(e)->count(sh)) {
        setErr(FTE_GONE, FTW_SEARCH);
        return nullptr;
    }
    return sh;
}

}  // namespace ft

bool ftsrch_s::step() {
    if (phase == Done || phase == Failed) return false;
    if (cur >= bases.size()) {
        finish();
        return false;
    }
    SearchBase& sb = bases[cur];
    if (!base) base = eng->base(sb.handle);
    Base* b = base;
    if (!b) {
        fail(FTE_BASE, FTW_SEARCH, 0, sb.vecIndex);
        return false;
    }
    switch (phase) {
        case Collect: {
            if (planned) {
                planned = false;
                return startChecks(sb);
            }
            patterns.clear();
            expansions.clear();
            patIdx = 0;
            Expander collect = [this](const std::string& g) -> const std::vector<std::string>* {
                if (std::find(patterns.begin(), patterns.end(), g) == patterns.end()) patterns.push_back(g);
                return nullptr;
            };
            std::string why;
            Plan p;
            int err = FTE_QUERY;
            opts.text = b->text.get();
            if (!compilePlan(*root, opts, opts.thesaurus ? b->thesaurus(opts.thesName) : nullptr, collect, &p, &why,
                             &err)) {
                fail(err, FTW_QUERY, 0, -1);
                return false;
            }
            if (!patterns.empty()) {
                phase = Expand;
                return true;
            }
            // Nothing to expand: this plan is the search's (Build would
            // compile the same one again).
            sb.plan = std::move(p);
            return startChecks(sb);
        }
        case Expand: {
            // A bounded number of words is looked at per step, so that a
            // cancel lands soon even for a pattern that many words contain.
            const std::string& g = patterns[patIdx];
            std::vector<std::string>& found = expansions[g];
            std::vector<uint32_t>& foundIds = sb.globIds[g];
            if (byTriples(g)) {
                if (!candidatesRead) {
                    int rc;
                    if (!tripleCandidates(b->db, patternTriples(g), &candidates, &rc)) {
                        fail(FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                        return false;
                    }
                    candidatesRead = true;
                    candIdx = 0;
                    return true;
                }
                // Up to 128 candidates a step, each word read through the
                // connection's word cache (whole rows of the list, kept).
                const GlobShape shape(g);
                for (int n = 0; n < 128 && candIdx < candidates.size(); n++) {
                    uint32_t id = candidates[candIdx++];
                    std::string_view w;
                    int rc;
                    if (!b->terms.word(b->db, &b->termSt, id, &w, &rc)) {
                        fail(FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                        return false;
                    }
                    // The cache's words end in a NUL, as the matcher needs.
                    if (!w.empty() && shape.mayMatch(w.data(), w.size()) && sqlite3_strglob(g.c_str(), w.data()) == 0) {
                        found.emplace_back(w);
                        foundIds.push_back(id);
                        sb.wordIds.emplace(found.back(), id);
                    }
                }
                if (candIdx < candidates.size()) return true;
            } else {
                // No run of three letters: every block of the list, one a step.
                if (!st && sqlite3_prepare_v2(b->db, "SELECT block, words FROM terms ORDER BY block", -1, &st,
                                              nullptr) != SQLITE_OK) {
                    fail(FTE_STORE, FTW_SEARCH, sqlite3_errcode(b->db), sb.vecIndex);
                    return false;
                }
                int rc = sqlite3_step(st);
                if (rc == SQLITE_ROW) {
                    // The block's words are NUL-terminated: each is tried
                    // where it lies, and a word whose first byte or length
                    // cannot fit the pattern is passed over without the
                    // pattern matcher.
                    const char* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
                    const char* end = p + sqlite3_column_bytes(st, 1);
                    sqlite3_int64 id = sqlite3_column_int64(st, 0) * kTermsPerBlock + 1;
                    const GlobShape shape(g);
                    size_t k = 0;
                    for (; p < end; id++, k++) {
                        const char* z = static_cast<const char*>(memchr(p, '\0', size_t(end - p)));
                        if (!z || k == kTermsPerBlock) {
                            fail(FTE_STORE, FTW_SEARCH, SQLITE_CORRUPT, sb.vecIndex);
                            return false;
                        }
                        if (shape.mayMatch(p, size_t(z - p)) && sqlite3_strglob(g.c_str(), p) == 0) {
                            found.emplace_back(p, size_t(z - p));
                            foundIds.push_back(uint32_t(id));
                            sb.wordIds.emplace(found.back(), uint32_t(id));
                        }
                        p = z + 1;
                    }
                    return true;
                }
                if (rc != SQLITE_DONE) {
                    fail(FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                    return false;
                }
            }
            sqlite3_finalize(st);
            st = nullptr;
            candidates.clear();
            candidatesRead = false;
            if (++patIdx == patterns.size()) phase = Build;
            return true;
        }
        case Build: {
            Expander lookup = [this](const std::string& g) -> const std::vector<std::string>* {
                auto it = expansions.find(g);
                return it == expansions.end() ? nullptr : &it->second;
            };
            std::string why;
            int err = FTE_QUERY;
            opts.text = b->text.get();
            if (!compilePlan(*root, opts, opts.thesaurus ? b->thesaurus(opts.thesName) : nullptr, lookup, &sb.plan, &why,
                             &err)) {
                fail(err, FTW_QUERY, 0, -1);
                return false;
            }
            return startChecks(sb);
        }
        case Check: {
            // The documents of each check, one document a step; then the
            // search itself, which names them.
            int rc;
            if (checkIdx == sb.plan.checks.size()) {
                if (!countOnly && ranked && b->lengths.wantsLoad()) b->lengths.load();
                if (sb.plan.onlyCheck >= 0) {
                    // The answer is the check's set (or every document but
                    // those): read straight from it.
                    setWord = 0;
                    every = nullptr;
                    if (sb.plan.negated && !(every = b->everyDocument(&rc))) {
                        fail(FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                        return false;
                    }
                    phase = Run;
                    return true;
                }
                const std::string& sql = countOnly ? sb.plan.countSql : ranked ? sb.plan.sql : sb.plan.listSql;
                if (!(runSt = b->takeStatement(sql))) {
                    fail(FTE_STORE, FTW_SEARCH, sqlite3_errcode(b->db), sb.vecIndex);
                    return false;
                }
                bindAll(runSt, sb.plan.binds, sb.sets);
                phase = Run;
                return true;
            }
            const ft::Check& c = sb.plan.checks[checkIdx];
            const bool ranks = ranked && !countOnly && c.fts.empty();
            // The check's statement has run out: on to the next check, unless
            // it failed.
            auto endCheck = [&]() {
                sqlite3_finalize(st);
                st = nullptr;
                checkPos.reset();
                if (rc != SQLITE_DONE) {
                    fail(rc == SQLITE_ERROR ? FTE_QUERY : FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                    return false;
                }
                checkIdx++;
                return true;
            };
            if (!c.parts.empty() && (!c.match || !ranks)) {
                // The union of the parts' rows, a few hundred rows a step.
                if (!st) {
                    if (c.parts.size() > 1) b->mapForSearch();
                    std::string sql = std::string("SELECT rowid FROM ") + c.table + " WHERE " + c.table + " MATCH ?";
                    if (sqlite3_prepare_v2(b->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                        fail(FTE_STORE, FTW_SEARCH, sqlite3_errcode(b->db), sb.vecIndex);
                        return false;
                    }
                    partIdx = 0;
                    sqlite3_bind_text(st, 1, c.parts[0].c_str(), int(c.parts[0].size()), SQLITE_STATIC);
                }
                DocSet& set = sb.sets[checkIdx];
                for (int n = 0; n < 256; n++) {
                    rc = sqlite3_step(st);
                    if (rc != SQLITE_ROW) break;
                    set.add(sqlite3_column_int64(st, 0));
                }
                if (rc == SQLITE_ROW) return true;
                if (rc == SQLITE_DONE && ++partIdx < c.parts.size()) {
                    sqlite3_reset(st);
                    sqlite3_bind_text(st, 1, c.parts[partIdx].c_str(), int(c.parts[partIdx].size()), SQLITE_STATIC);
                    return true;
                }
                return endCheck();
            }
            if (c.column) {
                // A catalogue field's check: its words, read from docs.
                if (!checkPos) {
                    checkPos = std::make_unique<PosState>(std::vector<MatchPtr>{c.match}, uint16_t(1));
                    std::string col = c.column;
                    col = col == "fname" ? "d.file" : col == "code" ? "?2 || ' ' || d.id" : "d." + col;
                    std::string sql = c.fts.empty() ? "SELECT d.id, " + col + " FROM docs d"
                                                    : "SELECT d.id, " + col +
                                                          " FROM meta JOIN docs d ON d.id = meta.rowid WHERE meta MATCH ?1";
                    if (sqlite3_prepare_v2(b->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                        fail(FTE_STORE, FTW_SEARCH, sqlite3_errcode(b->db), sb.vecIndex);
                        return false;
                    }
                    if (!c.fts.empty()) sqlite3_bind_text(st, 1, c.fts.c_str(), int(c.fts.size()), SQLITE_TRANSIENT);
                    if (std::string(c.column) == "code")
                        sqlite3_bind_text(st, 2, b->name.c_str(), int(b->name.size()), SQLITE_TRANSIENT);
                    return true;
                }
                rc = sqlite3_step(st);
                if (rc == SQLITE_ROW) {
                    std::string value;
                    if (const unsigned char* t = sqlite3_column_text(st, 1))
                        value.assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, 1)));
                    std::vector<uint32_t> cls, classed;
                    std::string key;
                    for (const std::string& word : b->text->words(value)) {
                        key.clear();
                        if (b->text->stems()) b->text->stemKey(word.data(), word.size(), &key);
                        cls.push_back(checkPos->matcher.classify(word, key));
                        if (cls.back()) classed.push_back(uint32_t(cls.size() - 1));
                    }
                    if (checkPos->matcher.test(cls, classed, {})) sb.sets[checkIdx].add(sqlite3_column_int64(st, 0));
                    return true;
                }
                return endCheck();
            }
            if (ranks && sb.docs == 0) {
                sqlite3_stmt* n = nullptr;
                if (sqlite3_prepare_v2(b->db, "SELECT count(*), avg(ntok) FROM docs", -1, &n, nullptr) == SQLITE_OK &&
                    sqlite3_step(n) == SQLITE_ROW) {
                    sb.docs = std::max(1.0, sqlite3_column_double(n, 0));
                    sb.avgLen = std::max(1.0, sqlite3_column_double(n, 1));
                }
                sqlite3_finalize(n);
            }
            if (!checkPos) {
                checkPos = newPosState(b, sb, {c.match}, &rc);
                const char* sql = c.fts.empty() ? "SELECT id FROM docs" : "SELECT rowid FROM body WHERE body MATCH ?";
                if (!checkPos || sqlite3_prepare_v2(b->db, sql, -1, &st, nullptr) != SQLITE_OK) {
                    fail(FTE_STORE, FTW_SEARCH, checkPos ? sqlite3_errcode(b->db) : rc, sb.vecIndex);
                    return false;
                }
                if (!c.fts.empty()) sqlite3_bind_text(st, 1, c.fts.c_str(), int(c.fts.size()), SQLITE_TRANSIENT);
                return true;
            }
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                sqlite3_int64 id = sqlite3_column_int64(st, 0);
                bool gone;
                if (!classifyDoc(b, *checkPos, id, &gone, &rc)) {
                    fail(FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                    return false;
                }
                auto& w = b->pos;
                if (!gone && checkPos->matcher.test(w.text, w.classed, w.title)) {
                    sb.sets[checkIdx].add(id);
                    if (ranks) {
                        checkPos->matcher.marks(w.text, w.classed, w.title, &w.marked);
                        sb.sets[checkIdx].marked[id] = uint32_t(std::max<size_t>(1, w.marked.size()));
                    }
                }
                return true;
            }
            return endCheck();
        }
        case Run: {
            if (sb.plan.onlyCheck >= 0) {
                // Up to 64 words of the answer's bits a step, ids ascending.
                const std::vector<uint64_t>& bits = sb.sets[size_t(sb.plan.onlyCheck)].bits;
                const size_t words = every ? every->bits.size() : bits.size();
                size_t end = std::min(words, setWord + 64);
                for (; setWord < end; setWord++) {
                    uint64_t w = bits.size() > setWord ? bits[setWord] : 0;
                    if (every) w = every->bits[setWord] & ~w;
                    if (countOnly) {
                        matches += __builtin_popcountll(w);
                        continue;
                    }
                    while (w) {
                        Hit h;
                        h.id = sqlite3_int64(setWord * 64 + size_t(__builtin_ctzll(w)));
                        w &= w - 1;
                        h.sb = int(cur);
                        matches++;
                        if (!ranked) {
                            h.rank = 0;
                            addListed(h);
                            continue;
                        }
                        h.rank = checkRank(sb, *b, h.id);
                        addHit(h);
                    }
                }
                if (setWord < words) return true;
                return nextBase();
            }
            // Rows are read 16 a step (one in the smallest slices): a row
            // costs far less than a step's bookkeeping, and a slice still
            // ends soon after its time.
            int rc = SQLITE_ROW;
            for (int n = 0; n < rowsPerStep && (rc = sqlite3_step(runSt)) == SQLITE_ROW; n++) {
                if (countOnly) {
                    // The storage counts without handing out each row.
                    matches += long(sqlite3_column_int64(runSt, 0));
                    continue;
                }
                matches++;
                Hit h;
                h.id = sqlite3_column_int64(runSt, 0);
                h.sb = int(cur);
                if (!ranked) {
                    h.rank = 0;
                    addListed(h);
                    continue;
                }
                // The storage's rank is negative, lower is better.
                h.rank = sqlite3_column_type(runSt, 1) == SQLITE_NULL ? 0.0 : -sqlite3_column_double(runSt, 1);
                if (!sb.sets.empty()) h.rank += checkRank(sb, *b, h.id);
                addHit(h);
            }
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) {
                fail(rc == SQLITE_ERROR ? FTE_QUERY : FTE_STORE, FTW_SEARCH, rc, sb.vecIndex);
                return false;
            }
            dropRun();
            return nextBase();
        }
        default:
            return false;
    }
}

extern "C" {

int ftshstrt(FTAPIH h, FTBH* vec, int nbases, long maxhits, long flags, const char* query, long, long, FTSH* sh) {
    clearErr();
    ftapi_s* e = engine(h);
    if (!e) return -1;
    if (!sh) {
        setErr(FTE_ARG, FTW_SEARCH);
        return -1;
    }
    *sh = nullptr;
    if (!vec || nbases <= 0 || !query) {
        setErr(FTE_ARG, FTW_SEARCH);
        return -1;
    }
    auto s = std::make_unique<ftsrch_s>();
    s->eng = e;
    std::set<FTBH> seen;
    for (int i = 0; i < nbases; i++) {
        if (!e->base(vec[i])) {
            setErr(FTE_BASE, FTW_SEARCH, i);
            return -1;
        }
        if (seen.insert(vec[i]).second) s->bases.push_back(SearchBase{i, vec[i], Plan(), nullptr, {}, {}, {}});
    }
    for (const SearchBase& sb : s->bases) e->base(sb.handle)->beginRead();
    s->released = false;
    int err;
    std::string why;
    s->root = parseQuery(query, &s->opts, &err, &why);
    if (!s->root) {
        setErr(err, FTW_QUERY);
        return -1;
    }
    // Compile now, under the first base's rules, so that a query the engine
    // cannot answer fails here; a plan that needs no word list is that
    // base's plan.
    Plan p;
    bool patterns = false;
    Expander collect = [&patterns](const std::string&) -> const std::vector<std::string>* {
        patterns = true;
        return nullptr;
    };
    Base* first = e->base(s->bases[0].handle);
    s->opts.text = first->text.get();
    if (!compilePlan(*s->root, s->opts, s->opts.thesaurus ? first->thesaurus(s->opts.thesName) : nullptr, collect, &p,
                     &why, &err)) {
        setErr(err, FTW_QUERY);
        return -1;
    }
    if (!patterns) {
        s->bases[0].plan = std::move(p);
        s->planned = true;
    }
    s->maxHits = maxhits > 0 ? maxhits : FTS_DEFMAXHITS;
    s->heap.swap(spareHits());
    s->heap.clear();
    s->countOnly = (flags & FTSS_COUNT) != 0;
    s->ranked = (flags & FTSS_RANKED) != 0;
    *sh = s.get();
    e->searches.insert(s.release());
    return 0;
}

int ftshresm(FTAPIH h, FTSH sh, long amount, int cancel, _FTSDATA* sd) {
    if (sd) {
        sd->sflags = 0;
        sd->sndocs = 0;
        sd->scndx = -1;
    }
    ftsrch_s* s = search(h, sh);
    if (!s) return -1;
    if (cancel && s->phase != ftsrch_s::Done && s->phase != ftsrch_s::Failed)
        s->fail(FTE_CANCEL, FTW_SEARCH, 0, -1);
    if (s->phase != ftsrch_s::Done && s->phase != ftsrch_s::Failed) {
        // A unit is about five microseconds of work; with no amount, a slice
        // is the smallest step count between clock checks.
        long long budget = std::min(1000000000LL, std::max(0L, amount) * 5000LL);
        long long deadline = nowNs() + budget;
        s->base = nullptr;  // looked up again: the base may have been closed
        s->rowsPerStep = amount > 0 ? 16 : 1;
        for (unsigned n = 1;; n++) {
            if (!s->step()) break;
            // A run step reads many rows: the clock is asked after each.
            if (((n & 63) == 0 || s->phase == ftsrch_s::Run) && nowNs() >= deadline) break;
        }
    }
    if (sd) {
        sd->sndocs = s->matches;
        sd->scndx = s->failIndex;
    }
    if (s->phase == ftsrch_s::Failed) {
        s->release();
        setErr(s->failErr, s->failWho, s->failSub);
        return -1;
    }
    if (s->phase == ftsrch_s::Done) {
        if (s->hits.empty()) s->release();
        return 1;
    }
    if (sd) sd->sflags |= FTSF_WAIT;
    return 0;
}

int ftusleep(FTAPIH, long usec) {
    if (usec <= 0) return 0;
    if (usec > 1000000) usec = 1000000;
    struct timespec ts = {usec / 1000000, (usec % 1000000) * 1000};
    nanosleep(&ts, nullptr);
    return 0;
}

int ftshgi(FTAPIH h, FTSH sh, int item, long* value) {
    ftsrch_s* s = search(h, sh);
    if (!s) return FTE_GONE;
    if (!value || (item != FTSI_HITS && item != FTSI_MATCHES)) {
        setErr(FTE_ARG, FTW_SEARCH);
        return FTE_ARG;
    }
    *value = item == FTSI_HITS ? long(s->hits.size()) : s->matches;
    return 0;
}

int ftshcl(FTAPIH h, FTSH sh, int) {
    ftsrch_s* s = search(h, sh);
    if (!s) return FTE_GONE;
    s->eng->searches.erase(s);
    std::vector<Hit>& spare = s->hits.capacity() >= s->heap.capacity() ? s->hits : s->heap;
    if (spare.capacity() > spareHits().capacity() && spare.capacity() <= kKeptHits) spareHits().swap(spare);
    delete s;
    return 0;
}

}  // extern "C"
