// A finished search's hits handed out: their document numbers in one call
// (ftshids), or their catalogue fields, score and code (ftshcfld).
#include <cmath>
#include <cstring>

#include "FtDate.h"
#include "FtSearch.h"
#include "ftft.h"

using namespace ft;

extern "C" {

// Only a finished search is read. The count is clamped to the hits left after first: with 10 hits,
// first 8 and n 5, avail is 2 and 2 ids are written. A first past the end returns 0.
long ftshids(FTAPIH h, FTSH sh, long first, long n, long* ids, int* vecIndex) {
    ftsrch_s* s = search(h, sh);
    if (!s) return -1;
    if (s->phase != ftsrch_s::Done || first < 0 || n < 0 || (n > 0 && !ids)) {
        setErr(FTE_ARG, FTW_SEARCH);
        return -1;
    }
    long avail = long(s->hits.size()) - first;
    if (n > avail) n = std::max(0L, avail);
    const Hit* hit = s->hits.data() + first;
    for (long i = 0; i < n; i++) {
        ids[i] = long(hit[i].id);
        if (vecIndex) vecIndex[i] = s->bases[size_t(hit[i].sb)].vecIndex;
    }
    return n;
}

// info[0] names the asked fields, and each returned hit's info entry is then overwritten, so info
// needs room for *count entries.
int ftshcfld(FTAPIH h, FTSH sh, long first, _FTCINFO* info, long, char* buf, long bufsz, int, long* count) {
    ftsrch_s* s = search(h, sh);
    if (!s) return FTE_GONE;
    if (!info || !buf || bufsz <= 0 || !count || first < 0 || info[0].cinflds < 0 ||
        (info[0].cinflds > 0 && !info[0].cicflds) || info[0].cinflds > 64) {
        setErr(FTE_ARG, FTW_SEARCH);
        return FTE_ARG;
    }
    if (s->phase != ftsrch_s::Done) {
        setErr(FTE_ARG, FTW_SEARCH);
        return FTE_ARG;
    }
    // *count is cleared before any return, so nothing asked or nothing left returns 0 with a count
    // of 0.
    long want = std::min<long>(*count, FTCF_MAXHITS);
    long avail = long(s->hits.size()) - first;
    if (want > avail) want = avail;
    *count = 0;
    if (want <= 0) return 0;
    int nf = info[0].cinflds;
    // The asked fields are copied before the loop, because the first hit's entry is info[0] itself
    // and would overwrite cinflds and cicflds.
    std::vector<_FTCFLDS> asked(info[0].cicflds, info[0].cicflds + nf);

    char* p = buf;
    char* end = buf + bufsz;
    long done = 0;
    for (; done < want; done++) {
        const Hit& hit = s->hits[size_t(first + done)];
        _FTCINFO& ci = info[done];
        // The field table, aligned, then the values.
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        size_t pad = (alignof(_FTCFLDS) - a % alignof(_FTCFLDS)) % alignof(_FTCFLDS);
        size_t tableSize = sizeof(_FTCFLDS) * size_t(nf);
        // The aligned table must fit, plus one byte per field for its NUL; otherwise no more hits
        // go into this buffer.
        if (pad + tableSize + size_t(nf) > size_t(end - p)) break;
        _FTCFLDS* flds = reinterpret_cast<_FTCFLDS*>(p + pad);
        char* v = p + pad + tableSize;

        std::vector<std::string> values(static_cast<size_t>(nf));
        unsigned status = 0;
        Base* b = s->eng->base(s->bases[size_t(hit.sb)].handle);
        if (!b) {
            setErr(FTE_BASE, FTW_SEARCH);
            // When the base is gone, the hits already written are still returned with success.
            return done ? (*count = done, 0) : FTE_BASE;
        }
        // The statement is prepared once per base and cached in fieldsSt; it is reset after each
        // hit so the next can bind its id.
        if (!b->fieldsSt &&
            sqlite3_prepare_v2(b->db,
                               "SELECT file, type, title, date, mdate, owner, security, comps FROM docs WHERE id=?",
                               -1, &b->fieldsSt, nullptr) != SQLITE_OK) {
            setErr(FTE_STORE, FTW_SEARCH, sqlite3_errcode(b->db));
            return FTE_STORE;
        }
        sqlite3_stmt* q = b->fieldsSt;
        sqlite3_bind_int64(q, 1, hit.id);
        int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) {
            auto text = [&](int col) {
                const unsigned char* t = sqlite3_column_text(q, col);
                return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(q, col)))
                         : std::string();
            };
            for (int f = 0; f < nf; f++) {
                std::string& out = values[size_t(f)];
                switch (asked[size_t(f)].cffldid) {
                    case FTF_TITLE: out = text(2); break;
                    case FTF_CODE: out = b->name + " " + std::to_string(hit.id); break;
                    case FTF_DATE: out = printDate(sqlite3_column_int64(q, 3)); break;
                    case FTF_MODIFIED: out = printDate(sqlite3_column_int64(q, 4)); break;
                    // The score is the rank times kScoreScale, rounded to an integer.
                    case FTF_SCORE: out = std::to_string(std::llround(hit.rank * kScoreScale)); break;
                    case FTF_OWNER: out = text(5); break;
                    case FTF_TYPE: out = std::to_string(sqlite3_column_int64(q, 1)); break;
                    case FTF_FILE: out = text(0); break;
                    case FTF_SECURITY: out = std::to_string(sqlite3_column_int64(q, 6)); break;
                    case FTF_COMPONENTS: out = text(7); break;
                    default: break;
                }
            }
        } else if (rc == SQLITE_DONE) {
            // A document no longer in docs gets FTCS_GONE and zero fields, though empty values are
            // still laid out.
            status = FTCS_GONE;
        } else {
            sqlite3_reset(q);
            setErr(FTE_STORE, FTW_SEARCH, rc);
            // A store error after at least one hit ends the call with the hits done; on the first
            // hit it returns FTE_STORE.
            if (done) break;
            return FTE_STORE;
        }
        sqlite3_reset(q);
        size_t need = 0;
        for (const std::string& x : values) need += x.size() + 1;
        size_t room = size_t(end - v);
        // Only the first hit of a call is truncated to fit; a later one that does not fit is left
        // whole for the next call.
        if (need > room && done > 0) break;  // the next call gets it whole
        for (int f = 0; f < nf; f++) {
            std::string& x = values[size_t(f)];
            size_t left = size_t(end - v);
            // A byte is kept back for the NUL of this field and of every later one. With 10 bytes
            // left and 3 fields to go, at most 7 are copied, which leaves 2 bytes for the last two
            // NULs.
            size_t keep = std::min(x.size(), left - size_t(nf - f));  // a NUL for every field to come
            memcpy(v, x.data(), keep);
            v[keep] = '\0';
            flds[f].cffldid = asked[size_t(f)].cffldid;
            flds[f].cffmt = asked[size_t(f)].cffmt;
            flds[f].cffldln = long(keep);
            flds[f].cfbuf = v;
            v += keep + 1;
        }
        ci.cistatus = status;
        ci.cinflds = status ? 0 : nf;
        ci.cicflds = flds;
        ci.cicsdoc = nullptr;
        p = v;
    }
    // No hit written means not even the first hit's field table fitted in the buffer.
    if (done == 0) {
        setErr(FTE_ARG, FTW_SEARCH);
        return FTE_ARG;
    }
    *count = done;
    return 0;
}

}  // extern "C"
