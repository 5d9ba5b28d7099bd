// Ranking: the full-text layer's auxiliary function "ftrank" (BM25 as the
// layer computes it, with each document's length taken from memory instead
// of a lookup per row, and a word weight that stays above 0 however many
// documents hold the word), "ftin" for the documents of a check, and the
// BM25 share of checks, which the layer's ranking cannot see.
#include "FtRank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "FtSearch.h"
#include "FtStore.h"

namespace ft {

namespace {

// BM25 as the full-text layer computes it (k1 1.2, b 0.75, the arguments as
// column weights, negated so that lower is better), with each document's
// length taken from memory instead of a lookup per row, and a word weight
// that stays above 0 however many documents hold the word:
// idf = log(1 + (N - n + 0.5) / (n + 0.5)). (The layer's own weight is
// floored near 0 for a word in more than half the documents, which ranks
// them all alike.)
struct RankData {
    int nPhrase = 0;
    double avgdl = 1;
    std::vector<double> idf, freq;
};


int countHits(const Fts5ExtensionApi*, Fts5Context*, void* n) {
    ++*static_cast<sqlite3_int64*>(n);
    return SQLITE_OK;
}

void freeRankData(void* p) { delete static_cast<RankData*>(p); }

void ftrankFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal,
                    sqlite3_value** vals) {
    auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    if (!data) {
        data = new RankData;
        sqlite3_int64 nRow = 0, nTok = 0;
        if (api->xRowCount(fts, &nRow) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &nTok) != SQLITE_OK) {
            delete data;
            sqlite3_result_error(ctx, "ftrank: no statistics", -1);
            return;
        }
        data->avgdl = nRow > 0 ? double(nTok) / double(nRow) : 1;
        if (data->avgdl <= 0) data->avgdl = 1;
        data->nPhrase = api->xPhraseCount(fts);
        for (int i = 0; i < data->nPhrase; i++) {
            sqlite3_int64 hits = 0;
            api->xQueryPhrase(fts, i, &hits, countHits);
            data->idf.push_back(idfOf(double(nRow), double(hits)));
        }
        data->freq.assign(size_t(data->nPhrase), 0.0);
        if (api->xSetAuxdata(fts, data, freeRankData) != SQLITE_OK) {
            sqlite3_result_error(ctx, "ftrank: no memory", -1);
            return;
        }
    }
    std::fill(data->freq.begin(), data->freq.end(), 0.0);
    int nInst = 0;
    api->xInstCount(fts, &nInst);
    for (int i = 0; i < nInst; i++) {
        int ip, ic, io;
        if (api->xInst(fts, i, &ip, &ic, &io) != SQLITE_OK || ip < 0 || ip >= data->nPhrase) continue;
        data->freq[size_t(ip)] += nVal > ic ? sqlite3_value_double(vals[ic]) : 1.0;
    }
    auto* lengths = static_cast<Lengths*>(api->xUserData(fts));
    double len = lengths ? lengths->of(api->xRowid(fts)) : -1;
    if (len < 0) {
        int n = 0;
        api->xColumnSize(fts, -1, &n);
        len = n;
    }
    double score = 0;
    for (int i = 0; i < data->nPhrase; i++)
        score += data->idf[size_t(i)] * tfShare(data->freq[size_t(i)], len, data->avgdl);
    sqlite3_result_double(ctx, -score);
}

// ftin(set, id): whether the check's set (bound as a pointer) holds id.
void ftinFunction(sqlite3_context* ctx, int, sqlite3_value** v) {
    const auto* set = static_cast<const DocSet*>(sqlite3_value_pointer(v[0], kDocSetType));
    sqlite3_result_int(ctx, set && set->has(sqlite3_value_int64(v[1])));
}

}  // namespace

// Prepares sql ("%s" where the table's name ends) to read through the key
// of lengths, or the table itself in an index made before that key.
static bool prepareByLength(sqlite3* db, const char* sql, unsigned flags, sqlite3_stmt** st) {
    char text[160];
    for (const char* by : {" INDEXED BY docs_len", ""}) {
        snprintf(text, sizeof text, sql, by);
        if (sqlite3_prepare_v3(db, text, -1, flags, st, nullptr) == SQLITE_OK) return true;
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    return false;
}

double Lengths::of(sqlite3_int64 id) {
    if (id >= 0 && size_t(id) < byId.size() && byId[size_t(id)] != 0) return double(byId[size_t(id)] - 1);
    if (!one && !prepareByLength(db, "SELECT ntok FROM docs%s WHERE id = ?", SQLITE_PREPARE_PERSISTENT, &one))
        return -1;
    sqlite3_bind_int64(one, 1, id);
    double len = -1;
    if (sqlite3_step(one) == SQLITE_ROW) {
        sqlite3_int64 n = sqlite3_column_int64(one, 0);
        len = double(n);
        looked++;
        if (id >= 0 && id < kMaxId) {
            if (size_t(id) >= byId.size()) byId.resize(size_t(id) + 1 + size_t(id) / 2, 0);
            byId[size_t(id)] = uint32_t(n) + 1;
        }
    }
    sqlite3_reset(one);
    return len;
}

// Documents only ever gain ids, so the table grows by the new ones.
void Lengths::load() {
    loaded = true;
    sqlite3_stmt* st = nullptr;
    if (!prepareByLength(db, "SELECT id, ntok FROM docs%s WHERE id > ? ORDER BY id", 0, &st)) return;
    sqlite3_bind_int64(st, 1, loadedTo);
    while (sqlite3_step(st) == SQLITE_ROW) {
        sqlite3_int64 id = sqlite3_column_int64(st, 0);
        if (id >= kMaxId) break;  // the rest is read row by row
        if (size_t(id) >= byId.size()) byId.resize(size_t(id) + 1 + size_t(id) / 2, 0);
        byId[size_t(id)] = uint32_t(sqlite3_column_int64(st, 1)) + 1;  // 0: unknown
        loadedTo = id;
    }
    sqlite3_finalize(st);
}

bool registerFunctions(sqlite3* db, Lengths* lengths) {
    lengths->db = db;
    fts5_api* api = fts5Api(db);
    if (!api) return false;
    return api->xCreateFunction(api, "ftrank", lengths, ftrankFunction, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "ftin", 2, SQLITE_UTF8, nullptr, ftinFunction, nullptr, nullptr) == SQLITE_OK;
}

// Each check counts as a single term whose frequency is the words it marks in the document.
double checkRank(const SearchBase& sb, Base& b, sqlite3_int64 id) {
    double r = 0;
    for (size_t k = 0; k < sb.sets.size(); k++) {
        const DocSet& set = sb.sets[k];
        auto it = set.marked.find(id);
        if (it == set.marked.end()) continue;
        double n = double(set.marked.size()), f = it->second;
        double len = b.lengths.of(id);
        if (len < 0) len = f;
        r += idfOf(sb.docs, n) * tfShare(f, len, sb.avgLen);
    }
    return r;
}

}  // namespace ft
