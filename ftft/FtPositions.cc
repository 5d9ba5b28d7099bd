// Match positions: computed only for the hit the caller asks for, from the
// document's stored position map alone (its words by number and where each
// one stands) and the query's text side (FtMatch.h), so that a hit costs the
// same however many documents match. The checks use the same classifying of
// a document's words.
#include <algorithm>

#include "FtSearch.h"
#include "ftft.h"

using namespace ft;

namespace ft {

// Finds the numbers of the words that the query may name: a wildcard's
// words from its expansion, the others through the letter triples of the
// word or prefix (which all its words hold, and some others: those are told
// apart when a text has them). When a word or prefix has no triple (one or
// two letters), ps->filtered stays false and every word of a text is
// looked at. false with *rc on a storage error.
static bool findWords(Base* b, const SearchBase& sb, PosState* ps, int* rc) {
    *rc = SQLITE_OK;
    std::vector<uint32_t> ids, found;
    for (const HitMatcher::Pattern& p : ps->matcher.patterns()) {
        if (p.glob) {
            auto g = sb.globIds.find(p.word);
            if (g == sb.globIds.end()) return true;  // a bare star: any word
            found.insert(found.end(), g->second.begin(), g->second.end());
            continue;
        }
        // Words of a stem differ from it in any letter: no triple finds them.
        if (Normalizer::isStemKey(p.word)) return true;
        auto known = p.prefix ? sb.wordIds.end() : sb.wordIds.find(p.word);
        if (known != sb.wordIds.end()) {
            found.push_back(known->second);
            continue;
        }
        std::vector<std::string> triples = patternTriples(p.word);
        if (triples.empty()) return true;
        if (!tripleCandidates(b->db, triples, &ids, rc)) return false;
        found.insert(found.end(), ids.begin(), ids.end());
    }
    for (uint32_t id : found) {
        if (ps->maybe.size() <= size_t(id >> 6)) ps->maybe.resize(size_t(id >> 6) + 1, 0);
        ps->maybe[id >> 6] |= uint64_t(1) << (id & 63);
    }
    ps->filtered = true;
    return true;
}

// A matcher for the parts, with the words it may name found.
std::unique_ptr<PosState> newPosState(Base* b, const SearchBase& sb, const std::vector<MatchPtr>& parts, int* rc) {
    auto& w = b->pos;
    if (++w.serial == 0) {
        // The serials start again: no word's class from before may look like one of the new search.
        std::fill(w.idClass.begin(), w.idClass.end(), 0);
        w.serial = 1;
    }
    auto ps = std::make_unique<PosState>(parts, w.serial);
    if (!findWords(b, sb, ps.get(), rc)) return nullptr;
    return ps;
}

// Reads the word map and title of document id into b->pos: the classes of
// its words under ps's matcher, and the places of the text words that have
// one. *gone: the document has left the base (nothing read). false with *rc
// on a storage error or a broken map.
bool classifyDoc(Base* b, PosState& ps, sqlite3_int64 docId, bool* gone, int* rc) {
    *gone = false;
    *rc = SQLITE_OK;
    if (!b->mapSt && sqlite3_prepare_v2(b->db,
                                        "SELECT p.map, d.title FROM docs d LEFT JOIN posmap p ON p.id = d.id"
                                        " WHERE d.id = ?",
                                        -1, &b->mapSt, nullptr) != SQLITE_OK) {
        *rc = sqlite3_errcode(b->db);
        return false;
    }
    auto& w = b->pos;
    sqlite3_bind_int64(b->mapSt, 1, docId);
    int rc2 = sqlite3_step(b->mapSt);
    if (rc2 != SQLITE_ROW) {
        sqlite3_reset(b->mapSt);
        *gone = rc2 == SQLITE_DONE;
        *rc = rc2;
        return *gone;
    }
    // One pass over the map: each word's class, and the place of each word
    // that has one (only those can be marked). A word number's class is
    // found once per search; larger numbers than any base has (only a broken
    // map holds them) and classes past 16 bits are not kept.
    constexpr uint32_t kMaxKept = 1u << 24;
    const uint32_t mine = uint32_t(ps.serial) << 16;
    PosMapReader map(static_cast<const unsigned char*>(sqlite3_column_blob(b->mapSt, 0)),
                     size_t(sqlite3_column_bytes(b->mapSt, 0)));
    // Words of no class are most of a text: the classes start out 0 and
    // only the others are written.
    w.text.assign(PosMapReader::maxWords(size_t(sqlite3_column_bytes(b->mapSt, 0))), 0);
    w.placed.clear();
    w.classed.clear();
    MapWord m;
    bool ok = true;
    size_t n = 0;
    // Kept in registers over the loop, which is most of the time here.
    const size_t cap = w.text.size();
    const bool filtered = ps.filtered;
    const uint64_t* maybe = ps.maybe.data();
    const size_t maybeWords = ps.maybe.size();
    const bool stems = b->text->stems();
    std::string key;
    for (; !map.done(); n++) {
        if (n == cap || !map.next(&m)) {
            rc2 = SQLITE_CORRUPT;
            ok = false;
            break;
        }
        uint32_t id = m.id, cls = 0;
        if (id == 0) {
            // The second part of a hyphenated word: marked with its word,
            // and no word of its own (n stays; the wrap is undone by n++).
            if (m.len && n > 0 && !w.placed.empty() && w.placed.back().id == n - 1)
                w.placed.push_back({m.start, m.len, uint32_t(n - 1)});
            n--;
            continue;
        }
        if (filtered && (size_t(id >> 6) >= maybeWords || !((maybe[id >> 6] >> (id & 63)) & 1))) continue;
        if (id < kMaxKept && id >= w.idClass.size())
            w.idClass.resize(std::min<size_t>(kMaxKept, std::max<size_t>(id + 1, w.idClass.size() * 2)), 0);
        uint32_t known = id < kMaxKept ? w.idClass[id] : 0;
        if ((known & 0xffff0000u) == mine) {
            cls = known & 0xffff;
        } else {
            std::string_view word;
            if (!(ok = b->terms.word(b->db, &b->termSt, id, &word, &rc2))) break;
            key.clear();
            if (stems) b->text->stemKey(word.data(), word.size(), &key);
            cls = ps.matcher.classify(word, key);
            if (id < kMaxKept && cls <= 0xffff) w.idClass[id] = mine | cls;
        }
        if (!cls) continue;
        w.placed.push_back({m.start, m.len, uint32_t(n)});
        w.classed.push_back(uint32_t(n));
        w.text[n] = cls;
    }
    w.text.resize(n);
    std::string title;
    if (const unsigned char* t = sqlite3_column_text(b->mapSt, 1))
        title.assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(b->mapSt, 1)));
    sqlite3_reset(b->mapSt);
    if (!ok) {
        *rc = rc2;
        return false;
    }
    w.title.clear();
    for (const std::string& t : b->text->words(title)) {
        key.clear();
        if (stems) b->text->stemKey(t.data(), t.size(), &key);
        w.title.push_back(ps.matcher.classify(t, key));
    }
    return true;
}

// The values of the plan's condition leaves for document id: one
// statement, asked only for queries that mix the words with other fields.
static bool condValues(Base* b, SearchBase& sb, sqlite3_int64 id, std::vector<char>* out, int* rc) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < sb.plan.conds.size(); i++) sql += (i ? ", (" : "(") + sb.plan.conds[i].cond + ")";
    sql += " FROM docs d WHERE d.id = ?";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(b->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        *rc = sqlite3_errcode(b->db);
        sqlite3_finalize(st);
        return false;
    }
    int at = 1;
    for (const CondLeaf& c : sb.plan.conds)
        for (const Bind& x : c.binds) {
            if (x.check >= 0 && size_t(x.check) < sb.sets.size())
                sqlite3_bind_pointer(st, at, &sb.sets[size_t(x.check)], kDocSetType, nullptr);
            else if (x.isText) sqlite3_bind_text(st, at, x.text.c_str(), int(x.text.size()), SQLITE_STATIC);
            else sqlite3_bind_int64(st, at, x.num);
            at++;
        }
    sqlite3_bind_int64(st, at, id);
    out->assign(sb.plan.conds.size(), 0);
    *rc = sqlite3_step(st);
    if (*rc == SQLITE_ROW)
        for (size_t i = 0; i < out->size(); i++) (*out)[i] = sqlite3_column_int(st, int(i)) != 0;
    sqlite3_finalize(st);
    if (*rc != SQLITE_ROW && *rc != SQLITE_DONE) return false;
    *rc = SQLITE_OK;
    return true;
}

}  // namespace ft

extern "C" {

int ftshgf(FTAPIH h, FTSH sh, long hit, int* nmatch) {
    ftsrch_s* s = search(h, sh);
    if (!s) return 0;
    s->marks.clear();
    s->markIdx = 0;
    if (nmatch) *nmatch = 0;
    if (s->phase != ftsrch_s::Done || hit < 0 || hit >= long(s->hits.size())) {
        setErr(FTE_ARG, FTW_SEARCH);
        return 0;
    }
    const Hit& ht = s->hits[size_t(hit)];
    SearchBase& sb = s->bases[size_t(ht.sb)];
    Base* b = s->eng->base(sb.handle);
    if (!b) {
        setErr(FTE_BASE, FTW_SEARCH);
        return 0;
    }
    if (sb.plan.posParts.empty()) return 1;
    int rc;
    if (!sb.pos && !(sb.pos = newPosState(b, sb, sb.plan.posParts, &rc))) {
        setErr(FTE_STORE, FTW_SEARCH, rc);
        return 0;
    }
    bool gone;
    if (!classifyDoc(b, *sb.pos, ht.id, &gone, &rc)) {
        setErr(FTE_STORE, FTW_SEARCH, rc);
        return 0;
    }
    if (gone) return 1;  // removed since the search started
    auto& w = b->pos;
    std::vector<char> conds;
    if (!sb.plan.conds.empty() && !condValues(b, sb, ht.id, &conds, &rc)) {
        setErr(FTE_STORE, FTW_SEARCH, rc);
        return 0;
    }
    sb.pos->matcher.marks(w.text, w.classed, w.title, &w.marked, &conds);
    // Both lists ascend by word index; a hyphenated word has two places.
    auto at = w.placed.begin();
    for (uint32_t i : w.marked) {
        while (at != w.placed.end() && at->id < i) ++at;
        for (; at != w.placed.end() && at->id == i; ++at)
            if (at->len > 0)
                s->marks.push_back({long(at->start) + kPosOffset, long(at->start) + kPosOffset + long(at->len)});
    }
    // Word numbers ascend, and so do their places; equal starts collapse.
    s->marks.erase(std::unique(s->marks.begin(), s->marks.end(),
                               [](const std::pair<long, long>& a, const std::pair<long, long>& b2) {
                                   return a.first == b2.first;
                               }),
                   s->marks.end());
    if (nmatch) *nmatch = int(s->marks.size());
    return 1;
}

FTVCC ftshrd(FTAPIH h, FTSH sh, FTVCC* end) {
    ftsrch_s* s = search(h, sh);
    if (!s) return -1;
    if (s->markIdx >= s->marks.size()) {
        if (end) *end = FTVCC_END;
        return FTVCC_END;
    }
    const auto& m = s->marks[s->markIdx++];
    if (end) *end = m.second;
    return m.first;
}

}  // extern "C"
