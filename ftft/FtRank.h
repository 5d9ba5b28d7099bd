// The ranking of hits: BM25 with the documents' lengths held in memory,
// computed by the full-text layer's auxiliary function "ftrank", and the
// documents of the checks (FtCompile.h) that the SQL names through "ftin".
#ifndef FT_RANK_H
#define FT_RANK_H

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ft {

// The weight of a word that n of docs documents hold, and the share of a
// document of len words (the average avgLen) that holds it f times.
inline double idfOf(double docs, double n) { return log(1.0 + (docs - n + 0.5) / (n + 0.5)); }
inline double tfShare(double f, double len, double avgLen) {
    const double k1 = 1.2, b = 0.75;
    return f * (k1 + 1.0) / (f + k1 * (1 - b + b * len / avgLen));
}

// The score handed out is the rank in millionths, so that distinct
// relevance rarely prints alike.
constexpr double kScoreScale = 1e6;

// The documents a check found (FtCompile.h), by document id; for a check
// without full-text words, which the ranking cannot see, also the number of
// words each one marks.
struct DocSet {
    std::vector<uint64_t> bits;
    std::unordered_map<sqlite3_int64, uint32_t> marked;
    void add(sqlite3_int64 id) {
        if (id < 0) return;
        size_t w = size_t(id) >> 6;
        if (w >= bits.size()) bits.resize(w + 1 + w / 2, 0);
        bits[w] |= uint64_t(1) << (id & 63);
    }
    bool has(sqlite3_int64 id) const {
        size_t w = size_t(id) >> 6;
        return id >= 0 && w < bits.size() && ((bits[w] >> (id & 63)) & 1);
    }
};

const char* const kDocSetType = "ftdocset";

// The words of text and title of each document, as the ranking needs them.
// A connection's first searches read them one document a hit; once those
// reads add up to about the cost of reading them all, load() reads them all
// (and then only the new documents' each time).
struct Lengths {
    std::vector<uint32_t> byId;  // words + 1 by document id; 0: not read
    sqlite3_int64 loadedTo = 0;  // all ids up to here are read
    bool loaded = false;         // load() has run
    long looked = 0;             // documents read one at a time
    sqlite3* db = nullptr;
    sqlite3_stmt* one = nullptr;
    static constexpr sqlite3_int64 kMaxId = 64 << 20;  // beyond: read each time
    static constexpr long kLookAhead = 2000;           // reads one at a time before load()

    // The words of document id; -1 when it has no row or on an error.
    double of(sqlite3_int64 id);
    void load();
    bool wantsLoad() const { return loaded || looked >= kLookAhead; }
};

// Registers ftrank and ftin on the connection; ftrank reads lengths.
bool registerFunctions(sqlite3* db, Lengths* lengths);

}  // namespace ft

#endif
