// Base handles: opening a database's index by its settings, its document
// count, and closing it (which fails the searches that still read it).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FtRendition.h"
#include "FtSearch.h"
#include "ftft.h"

using namespace ft;

extern "C" {

FTBH ftbxop(FTAPIH h, const char* name, const char* mode) {
    ftapi_s* e = engine(h);
    if (!e) return 0;
    if (!mode || (strcmp(mode, "r") != 0 && strcmp(mode, "w") != 0)) {
        setErr(FTE_ARG, FTW_BASE);
        return 0;
    }
    if (!validName(name)) {
        setErr(FTE_NAME, FTW_BASE);
        return 0;
    }
    std::string cfg = findSettings(name);
    if (cfg.empty()) {
        setErr(FTE_NODB, FTW_BASE);
        return 0;
    }
    std::string text;
    if (!readFile(cfg, &text, 1 << 20)) {
        setErr(FTE_CFG, FTW_BASE, errno);
        return 0;
    }
    auto b = std::make_unique<Base>();
    b->name = name;
    b->cfgPath = cfg;
    b->dir = cfg.substr(0, cfg.rfind('/'));
    b->idxPath = indexPathOf(cfg, text);
    b->write = mode[0] == 'w';
    int err, sub;
    if (!b->open(&err, &sub)) {
        setErr(err, FTW_BASE, sub);
        return 0;
    }
    size_t slot = e->bases.size();
    if (slot >= e->maxBases) {
        // Reuse a closed slot only when the table is full, so that a stale
        // handle rarely names a new base.
        for (slot = 0; slot < e->bases.size() && e->bases[slot]; slot++) {
        }
        if (slot == e->bases.size()) {
            setErr(FTE_FULL, FTW_BASE);
            return 0;
        }
        e->bases[slot] = std::move(b);
    } else {
        e->bases.push_back(std::move(b));
    }
    return FTBH(slot + 1);
}

int ftbhgi(FTAPIH h, FTBH bh, int item, long* value) {
    ftapi_s* e = engine(h);
    if (!e) return FTE_ARG;
    Base* b = e->base(bh);
    if (!b || !value) {
        setErr(b ? FTE_ARG : FTE_BASE, FTW_BASE);
        return b ? FTE_ARG : FTE_BASE;
    }
    if (item == FTBI_POSOFFSET) {
        *value = kPosOffset;
        return 0;
    }
    if (item == FTBI_DOCS) {
        // A base open for writing changes under its own connection, which
        // the data version does not show: it always counts.
        sqlite3_int64 version = b->write ? -1 : b->dataVersion();
        if (version >= 0 && version == b->docsVersion) {
            *value = b->docs;
            return 0;
        }
        sqlite3_int64 n = 0;
        int rc = scalar(b->db, "SELECT count(*) FROM docs", &n);
        if (rc != SQLITE_ROW) {
            setErr(FTE_STORE, FTW_BASE, rc);
            return FTE_STORE;
        }
        b->docs = long(n);
        b->docsVersion = version;
        *value = b->docs;
        return 0;
    }
    setErr(FTE_ARG, FTW_BASE);
    return FTE_ARG;
}

int ftbhtext(FTAPIH h, FTBH bh, long id, _FTTEXT* out) {
    ftapi_s* e = engine(h);
    if (!e) return FTE_ARG;
    Base* b = e->base(bh);
    if (!b || !out) {
        setErr(b ? FTE_ARG : FTE_BASE, FTW_BASE);
        return b ? FTE_ARG : FTE_BASE;
    }
    *out = _FTTEXT();
    // A large text is not kept for the next call: each connection has a
    // process of its own, and memory is most of its cost.
    b->textFile.clear();
    if (b->textBuf.capacity() > (size_t(1) << 20)) std::string().swap(b->textBuf);
    b->textBuf.clear();
    sqlite3_stmt* st = b->takeStatement("SELECT file, type, size, mtime, mtimens FROM docs WHERE id = ?");
    if (!st) {
        setErr(FTE_STORE, FTW_BASE, sqlite3_errcode(b->db));
        return FTE_STORE;
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        b->giveStatement(st);
        int err = rc == SQLITE_DONE ? FTE_NODOC : FTE_STORE;
        setErr(err, FTW_BASE, rc == SQLITE_DONE ? 0 : rc);
        return err;
    }
    const unsigned char* f = sqlite3_column_text(st, 0);
    if (f) b->textFile.assign(reinterpret_cast<const char*>(f), size_t(sqlite3_column_bytes(st, 0)));
    out->type = sqlite3_column_int(st, 1);
    out->size = sqlite3_column_int64(st, 2);
    out->mtime = sqlite3_column_int64(st, 3);
    out->mtimens = long(sqlite3_column_int64(st, 4));
    b->giveStatement(st);
    out->file = b->textFile.c_str();
    // An index made before texts were kept has no table for them.
    st = b->takeStatement("SELECT len, z FROM rendition WHERE id = ?");
    if (!st) return 0;
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW &&
        unpackRendition(sqlite3_column_blob(st, 1), size_t(sqlite3_column_bytes(st, 1)), sqlite3_column_int64(st, 0),
                        &b->textBuf)) {
        out->text = b->textBuf.data();
        out->len = long(b->textBuf.size());
    }
    b->giveStatement(st);
    return 0;
}

int ftbhcl(FTAPIH h, FTBH bh) {
    ftapi_s* e = engine(h);
    if (!e) return FTE_ARG;
    if (bh == 0 || bh > e->bases.size() || !e->bases[bh - 1]) {
        setErr(FTE_BASE, FTW_BASE);
        return FTE_BASE;
    }
    // Searches on this base fail from now on: their statements go first.
    for (ftsrch_s* s : e->searches)
        if (s->phase != ftsrch_s::Done && s->phase != ftsrch_s::Failed && s->cur < s->bases.size() &&
            s->bases[s->cur].handle == bh)
            s->fail(FTE_BASE, FTW_SEARCH, 0, s->bases[s->cur].vecIndex);
    e->bases[bh - 1].reset();
    return 0;
}

}  // extern "C"
