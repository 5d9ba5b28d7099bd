// Index changes; see FtWriter.h.
#include "FtWriter.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "FtFormat.h"
#include "FtRendition.h"
#include "FtStore.h"
#include "FtText.h"
#include "FtVocab.h"

namespace ft {

// The splitter that the full-text tables of a writing connection are
// given, in place of the base's "ftword" (FtText.h): it hands the layer the words
// of an armed text as index() found them, and passes everything else to the
// original.
struct Replay {
    // orig and origData are the splitter registered as ftword before this one, which every text
    // that is not armed goes to. armed is set by store() only while the body row is inserted.
    fts5_tokenizer orig;
    void* origData = nullptr;
    const Writer::Indexed* armed = nullptr;  // the next text's words
    size_t armedLen = 0;                      // and its length, to know it
};

namespace {

// Binds with SQLITE_STATIC, so SQLite keeps the pointer without copying: s must stay alive and
// unchanged until the statement has run and been reset.
void bindText(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC);
}

// One per table that uses the splitter: the shared Replay and the instance of the original
// splitter made for that table.
struct ReplayTok {
    Replay* r;
    Fts5Tokenizer* orig;
};

// The original's instance is made first; if that fails, its code is returned and nothing of ours
// is allocated.
int replayCreate(void* data, const char** args, int nArgs, Fts5Tokenizer** out) {
    auto* r = static_cast<Replay*>(data);
    Fts5Tokenizer* orig = nullptr;
    int rc = r->orig.xCreate(r->origData, args, nArgs, &orig);
    if (rc != SQLITE_OK) return rc;
    *out = reinterpret_cast<Fts5Tokenizer*>(new ReplayTok{r, orig});
    return SQLITE_OK;
}

// Deletes the original's instance before the pair that holds it.
void replayDelete(Fts5Tokenizer* t) {
    auto* rt = reinterpret_cast<ReplayTok*>(t);
    rt->r->orig.xDelete(rt->orig);
    delete rt;
}

// Replayed words carry offsets into x->folded, not into text: word i spans folded[bounds[2i],
// bounds[2i+1]). With stemming, its stem key follows as a colocated token at the same offsets.
int replayTokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int len,
                   int (*token)(void*, int, const char*, int, int, int)) {
    auto* rt = reinterpret_cast<ReplayTok*>(t);
    Replay* r = rt->r;
    // The armed text is the first one the layer splits after store() arms
    // it: the body column, before the title.
    if (r->armed && (flags & FTS5_TOKENIZE_DOCUMENT) && size_t(len) == r->armedLen) {
        const Writer::Indexed* x = r->armed;
        // Disarmed at once, so the title and any later text of the same length go to the original
        // splitter.
        r->armed = nullptr;
        const char* f = x->folded.data();
        const char* k = x->stems.data();
        // Stem keys are replayed only when there is a pair of bounds per word; without stemming
        // index() leaves stemBounds empty.
        bool stems = x->stemBounds.size() == x->bounds.size();
        for (size_t i = 0; i + 1 < x->bounds.size(); i += 2) {
            int s = int(x->bounds[i]), e = int(x->bounds[i + 1]);
            // A nonzero code from the layer stops the replay and is returned as it is.
            if (int rc = token(ctx, 0, f + s, e - s, s, e)) return rc;
            if (!stems) continue;
            int ks = int(x->stemBounds[i]), ke = int(x->stemBounds[i + 1]);
            if (int rc = token(ctx, FTS5_TOKEN_COLOCATED, k + ks, ke - ks, s, e)) return rc;
        }
        return SQLITE_OK;
    }
    return r->orig.xTokenize(rt->orig, ctx, flags, text, len, token);
}

// Frees the Replay when the layer lets go of the splitter registered with it.
void replayDestroy(void* data) { delete static_cast<Replay*>(data); }

// The connection's Replay, if useWordReplay installed one.
Replay* replayOf(sqlite3* db) {
    fts5_api* api = fts5Api(db);
    void* data = nullptr;
    fts5_tokenizer tok;
    // The splitter now named ftword is ours exactly when its tokenize function is replayTokenize;
    // its data is then the Replay.
    if (!api || api->xFindTokenizer(api, "ftword", &data, &tok) != SQLITE_OK || tok.xTokenize != replayTokenize)
        return nullptr;
    return static_cast<Replay*>(data);
}

}  // namespace

// Folds the word's case into a buffer (fold_ when it is long) while hashing
// it; the hash is never 0, so that a slot of 0 is empty.
const char* Writer::TermSet::fold(const char* p, size_t n, uint32_t* hash) {
    // Words up to the size of small_ are folded there without allocating, longer ones in fold_.
    // The pointer returned holds only until the next fold.
    char* f = n <= sizeof small_ ? small_ : (fold_.resize(n), &fold_[0]);
    // 32-bit FNV-1a over the folded bytes; only ASCII capitals are lowered, other bytes pass
    // unchanged.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        f[i] = c;
        h = (h ^ (unsigned char)c) * 16777619u;
    }
    *hash = h | 1;
    return f;
}

bool useWordReplay(sqlite3* db, std::string* why) {
    fts5_api* api = fts5Api(db);
    // Calling it again is harmless: an installed Replay is found and kept.
    if (replayOf(db)) return true;
    auto* r = new Replay;
    // A splitter registered under a known name takes the place of the
    // earlier one for this connection.
    if (!api || !registerSplitter(db) || api->xFindTokenizer(api, "ftword", &r->origData, &r->orig) != SQLITE_OK) {
        delete r;
        *why = "the full-text layer has no \"ftword\" splitter";
        return false;
    }
    // Registered under the same name, so tables that name ftword get the replaying splitter, which
    // on success frees r through replayDestroy.
    fts5_tokenizer mine = {replayCreate, replayDelete, replayTokenize};
    if (api->xCreateTokenizer(api, "ftword", r, &mine, replayDestroy) != SQLITE_OK) {
        delete r;
        *why = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Linear probing from hash & mask. A slot holds the hash in its upper 32 bits and the word's
// number in the lower, and word id's bytes run from offs_[id - 1] to offs_[id] in arena_. On a
// miss, *slot is the empty slot where the word belongs and 0 is returned, as numbers start at 1.
uint32_t Writer::TermSet::find(const char* folded, size_t n, uint32_t hash, size_t* slot) const {
    size_t mask = slots_.size() - 1;
    size_t k = hash & mask;
    const char* arena = arena_.data();
    // Ends on an empty slot, which addFolded and load keep by growing the table before it is half
    // full.
    while (uint64_t v = slots_[k]) {
        uint32_t id = uint32_t(v);
        if (uint32_t(v >> 32) == hash && offs_[id] - offs_[id - 1] == n &&
            memcmp(arena + offs_[id - 1], folded, n) == 0)
            return id;
        k = (k + 1) & mask;
    }
    *slot = k;
    return 0;
}

// Sizes stay powers of two, 4096 and then doubled, so hash & mask picks a slot. Entries move by
// their stored hash without reading the words.
void Writer::TermSet::grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 4096 : old.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (uint64_t v : old) {
        if (!v) continue;
        size_t k = uint32_t(v >> 32) & mask;
        while (slots_[k]) k = (k + 1) & mask;
        slots_[k] = v;
    }
}

// The same hash as fold(), for text already folded; the two must agree, since words from both
// paths share one table.
uint32_t Writer::TermSet::hashOf(const char* f, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)f[i]) * 16777619u;
    return h | 1;
}

uint32_t Writer::TermSet::add(const char* p, size_t n) {
    uint32_t h;
    const char* f = fold(p, n, &h);
    return addFolded(f, n, h);
}

uint32_t Writer::TermSet::addFolded(const char* f, size_t n, uint32_t h) {
    // Grows before find(), since a later grow would leave the slot it returned pointing into the
    // old table. At 2047 words in 4096 slots, 2048 * 2 = 4096 makes the table grow to 8192.
    if ((size() + 1) * 2 >= slots_.size()) grow();
    size_t slot;
    if (uint32_t id = find(f, n, h, &slot)) return id;
    arena_.append(f, n);
    offs_.push_back(uint32_t(arena_.size()));
    // The new word's number is the count of words, so numbers run 1, 2, ... in order of adding.
    uint32_t id = uint32_t(size());
    slots_[slot] = (uint64_t(h) << 32) | id;
    return id;
}

// Each stored word is appended even when it repeats, so numbers follow the stored order without
// gaps. A repeat gets its own number but stays out of the table, which keeps finding the first.
void Writer::TermSet::load(const char* p, size_t n) {
    if ((size() + 1) * 2 >= slots_.size()) grow();
    uint32_t h;
    const char* f = fold(p, n, &h);
    size_t slot;
    uint32_t id = find(f, n, h, &slot);
    arena_.append(f, n);
    offs_.push_back(uint32_t(arena_.size()));
    if (!id) slots_[slot] = (uint64_t(h) << 32) | uint32_t(size());
}

std::string_view Writer::TermSet::view(uint32_t id) const {
    // An empty view stands for 0 or a number past the list; remove() takes it as a broken map.
    if (id == 0 || id > size()) return {};
    return std::string_view(arena_).substr(offs_[id - 1], offs_[id] - offs_[id - 1]);
}

Writer::~Writer() {
    // sqlite3_finalize on a statement never prepared (null) does nothing.
    for (sqlite3_stmt* s : {insDoc_, insBody_, insMeta_, insMap_, insRend_, getOld_, delBody_, delMeta_, del_[0],
                            del_[1], del_[2]})
        sqlite3_finalize(s);
}

bool Writer::prepare(sqlite3_stmt** st, const char* sql, std::string* why) {
    // A statement prepared before is reset and its bindings are cleared, so no value of the last
    // call carries over. Statements held in a local start null; their caller finalizes them.
    if (*st) {
        sqlite3_reset(*st);
        sqlite3_clear_bindings(*st);
        return true;
    }
    if (sqlite3_prepare_v2(db_, sql, -1, st, nullptr) != SQLITE_OK) {
        *why = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool Writer::run(sqlite3_stmt* st, std::string* why) {
    // For statements that return no rows: anything but SQLITE_DONE, a row included, is a failure.
    // The reset happens either way, so the statement can run again.
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        *why = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// The word list is numbered 1, 2, ... without gaps: the numbers are ours.
bool Writer::loadTerms(std::string* why) {
    if (termsLoaded_) return true;
    TextRules rules;
    if (!readTextRules(db_, &rules)) {
        *why = std::string("cannot read the word rules: ") + sqlite3_errmsg(db_);
        return false;
    }
    // The Normalizer follows the rules read from the database, so words are folded and stemmed as
    // in earlier runs.
    norm_ = std::make_unique<Normalizer>(rules);
    if (!norm_->ok()) {
        *why = "the stemmer knows no language \"" + rules.stem + "\"";
        return false;
    }
    sqlite3_stmt* st = nullptr;
    if (!prepare(&st, "SELECT block, words FROM terms ORDER BY block", why)) return false;
    int rc;
    std::vector<std::string> words;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Blocks must come numbered 0, 1, 2, ..., each but the last holding kTermsPerBlock words.
        // Block b is accepted only when b * kTermsPerBlock words were loaded before it, so a
        // missing, repeated or short block fails.
        if (sqlite3_column_int64(st, 0) * kTermsPerBlock != (sqlite3_int64)terms_.size() ||
            !splitTermBlock(sqlite3_column_blob(st, 1), sqlite3_column_bytes(st, 1), &words)) {
            *why = "the word list is broken";
            sqlite3_finalize(st);
            return false;
        }
        for (const std::string& w : words) terms_.load(w.data(), w.size());
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *why = sqlite3_errmsg(db_);
        return false;
    }
    // Everything loaded is already stored; flushTerms writes from here on.
    flushedTerms_ = terms_.size();
    termsLoaded_ = true;
    return true;
}

void Writer::normal(const char* p, size_t n, std::string* out) {
    out->clear();
    norm_->fold(p, n, out);
}

void Writer::index(const DocRecord& d, Indexed* x) {
    // Fills x for one document: the body's normal forms one after another in folded, a start and
    // end per word in bounds, the same for stem keys in stems and stemBounds, and the position
    // map. x's buffers are cleared but keep their memory between documents.
    size_t bodyWords = 0, titleWords = 0;
    const char* text = d.body.data();
    size_t len = d.body.size();
    x->folded.clear();
    x->folded.reserve(len);
    x->bounds.clear();
    x->stems.clear();
    x->stemBounds.clear();
    x->map.clear();
    // 8192 slots, a power of two for the mask.
    if (seen_.empty()) seen_.resize(8192);
    if (++seenGen_ == 0) {  // the generations went round: forget them all
        for (Seen& e : seen_) e.gen = 0;
        seenGen_ = 1;
    }
    size_t mask = seen_.size() - 1, used = 0;
    const bool stems = norm_->stems();
    // A per-document cache in front of terms_. Its entries point at bytes of x->folded and hold
    // only for this call, so each call starts a new generation instead of clearing the table; an
    // entry of another generation counts as empty.
    auto numberOf = [&](size_t s, size_t n) -> uint32_t {
        const char* f = x->folded.data();
        uint32_t h = TermSet::hashOf(f + s, n);
        for (size_t k = h & mask;; k = (k + 1) & mask) {
            Seen& e = seen_[k];
            if (e.gen != seenGen_) {
                uint32_t id = terms_.addFolded(f + s, n, h);
                // Past half full, a word is still numbered but no longer cached, so the probe
                // always meets an entry of another generation. off is stored in 32 bits, hence the
                // bound on s.
                if (used * 2 < seen_.size() && s <= UINT32_MAX) {  // kept at most half full
                    e = Seen{h, seenGen_, id, uint32_t(s), uint32_t(n)};
                    used++;
                }
                return id;
            }
            if (e.hash == h && e.len == n && memcmp(f + e.off, f + s, n) == 0) return e.id;
        }
    };
    buildPosMap(
        text, len, formatterOutput(d.type),
        [&](const WordSpan& w) -> uint32_t {
            // s is where this word's normal form starts in x->folded.
            size_t s = x->folded.size();
            size_t i = w.start;
            while (i < w.end && !(text[i] & 0x80)) i++;
            if (i == w.end && !w.joined()) {
                // Most words are ASCII: folded here, without a call.
                x->folded.append(text + w.start, w.end - w.start);
                for (char* c = &x->folded[s]; c != x->folded.data() + x->folded.size(); c++)
                    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
            } else {
                norm_->fold(text + w.start, w.end - w.start, &x->folded);
                // A joined word's two parts are folded one after the other into a single normal
                // form.
                if (w.joined()) norm_->fold(text + w.start2, w.end2 - w.start2, &x->folded);
            }
            size_t n = x->folded.size() - s;
            // A word whose normal form is empty, such as a lone accent when accents fold, gets
            // number 0 and so no entry in the map.
            if (n == 0) return 0;
            x->bounds.push_back(uint32_t(s));
            x->bounds.push_back(uint32_t(s + n));
            uint32_t id = numberOf(s, n);
            if (stems) {
                // A word's stem key is made once, then kept by its number.
                if (id >= stemOf_.size()) stemOf_.resize(size_t(id) + 1 + size_t(id) / 2, 0);
                if (!stemOf_[id]) {
                    stemOf_[id] = uint32_t(stemArena_.size()) + 1;
                    norm_->stemKey(x->folded.data() + s, n, &stemArena_);
                    stemArena_.push_back('\0');  // words hold no NUL
                }
                // The NUL ends the key, so += reads it as a C string.
                const char* k = stemArena_.data() + stemOf_[id] - 1;
                x->stemBounds.push_back(uint32_t(x->stems.size()));
                x->stems += k;
                x->stemBounds.push_back(uint32_t(x->stems.size()));
            }
            return id;
        },
        &x->map, &bodyWords);
    // The title, owner, comps and file words join the word list too. Only the title's count toward
    // ntok, added to the body words that buildPosMap counted.
    for (const std::string* s : std::initializer_list<const std::string*>{&d.title, &d.owner, &d.comps, &d.file})
        forEachWord(s->data(), s->size(), [&](size_t b, size_t e) {
            normal(s->data() + b, e - b, &word_);
            if (word_.empty()) return;
            terms_.addFolded(word_.data(), word_.size(), TermSet::hashOf(word_.data(), word_.size()));
            if (s == &d.title) titleWords++;
        });
    x->ntok = bodyWords + titleWords;
    // A rendition is kept only when renditions are on, the type has text and packRendition
    // succeeds.
    x->hasRendition = renditions_ && hasText(d.type) && packRendition(d.body, &x->rendition);
}

bool Writer::insert(const DocRecord& d, std::string* why) {
    if (!loadTerms(why)) return false;
    // Works on the Writer's own scratch_, whose buffers are reused from one document to the next.
    index(d, &scratch_);
    return store(d, scratch_, why);
}

bool Writer::store(const DocRecord& d, const Indexed& x, std::string* why) {
    if (!loadTerms(why)) return false;  // done already when index runs beside it
    if (!prepare(&insDoc_,
                 "INSERT INTO docs(file, type, title, date, mdate, owner, security, comps, size, mtime, mtimens,"
                 " catsig, ntok) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 why))
        return false;
    bindText(insDoc_, 1, d.file);
    sqlite3_bind_int(insDoc_, 2, d.type);
    bindText(insDoc_, 3, d.title);
    sqlite3_bind_int64(insDoc_, 4, d.date);
    sqlite3_bind_int64(insDoc_, 5, d.mdate);
    bindText(insDoc_, 6, d.owner);
    sqlite3_bind_int64(insDoc_, 7, d.security);
    bindText(insDoc_, 8, d.comps);
    sqlite3_bind_int64(insDoc_, 9, d.size);
    sqlite3_bind_int64(insDoc_, 10, d.mtime);
    sqlite3_bind_int64(insDoc_, 11, d.mtimens);
    bindText(insDoc_, 12, d.catsig);
    sqlite3_bind_int64(insDoc_, 13, (sqlite3_int64)x.ntok);
    if (!run(insDoc_, why)) return false;
    // The docs row gives the document its number; the body, meta, posmap and rendition rows all
    // take it as their key.
    sqlite3_int64 id = sqlite3_last_insert_rowid(db_);

    if (!prepare(&insBody_, "INSERT INTO body(rowid, text, title) VALUES(?,?,?)", why)) return false;
    sqlite3_bind_int64(insBody_, 1, id);
    // The Replay is looked up once per Writer and kept, so useWordReplay must have run on the
    // connection before the first store() for replay to be used.
    if (!replayChecked_) {
        replay_ = replayOf(db_);
        replayChecked_ = true;
    }
    // Word offsets are 32 bits wide; the layer takes no text that long anyway.
    bool replayed = replay_ && d.body.size() <= UINT32_MAX;
    std::string words;
    if (!replayed && formatterOutput(d.type)) {
        // The layer's splitter cannot join hyphenated words: it is given
        // the normal forms, which it splits as they are.
        for (size_t i = 0; i + 1 < x.bounds.size(); i += 2)
            words.append(x.folded, x.bounds[i], x.bounds[i + 1] - x.bounds[i]).push_back(' ');
        bindText(insBody_, 2, words);
    } else if (memchr(d.body.data(), '\0', d.body.size())) {
        // The full-text layer wants a terminated text: a text bound with its
        // length is copied first, a terminated one (std::string ends in a
        // NUL) is read in place. A text with a NUL inside keeps its length.
        bindText(insBody_, 2, d.body);
    } else {
        sqlite3_bind_text(insBody_, 2, d.body.c_str(), -1, SQLITE_STATIC);
    }
    bindText(insBody_, 3, d.title);
    // Armed only for this insert: the replaying splitter takes the first document text of this
    // length. Disarming right after, even on failure, keeps a later text from taking x's words.
    if (replayed) {
        replay_->armed = &x;
        replay_->armedLen = d.body.size();
    }
    bool ok = run(insBody_, why);
    if (replay_) replay_->armed = nullptr;
    if (!ok) return false;

    // The code is the Writer's name, a blank and the number, e.g. "NAME 42" for document 42.
    std::string code = name_ + " " + std::to_string(id);
    codeIds_.push_back(id);  // its words join the word list at flushTerms
    if (!prepare(&insMeta_, "INSERT INTO meta(rowid, owner, code, comps, fname) VALUES(?,?,?,?,?)", why))
        return false;
    sqlite3_bind_int64(insMeta_, 1, id);
    bindText(insMeta_, 2, d.owner);
    bindText(insMeta_, 3, code);
    bindText(insMeta_, 4, d.comps);
    bindText(insMeta_, 5, d.file);
    if (!run(insMeta_, why)) return false;

    if (!prepare(&insMap_, "INSERT INTO posmap(id, map) VALUES(?,?)", why)) return false;
    sqlite3_bind_int64(insMap_, 1, id);
    // The map is bound in place; x must stay alive until run() returns.
    sqlite3_bind_blob(insMap_, 2, x.map.data(), int(x.map.size()), SQLITE_STATIC);
    if (!run(insMap_, why)) return false;

    if (!x.hasRendition) return true;
    // INSERT OR REPLACE, so a rendition row already under this number is overwritten.
    if (!prepare(&insRend_, "INSERT OR REPLACE INTO rendition(id, len, z) VALUES(?,?,?)", why)) return false;
    sqlite3_bind_int64(insRend_, 1, id);
    sqlite3_bind_int64(insRend_, 2, (sqlite3_int64)d.body.size());
    sqlite3_bind_blob64(insRend_, 3, x.rendition.data(), x.rendition.size(), SQLITE_STATIC);
    return run(insRend_, why);
}

bool Writer::remove(long long id, std::string* why) {
    if (!loadTerms(why)) return false;
    // The words of the text, in order, from the position map.
    if (!prepare(&getOld_,
                 "SELECT p.map, d.title, d.owner, d.comps, d.file FROM docs d LEFT JOIN posmap p ON p.id = d.id"
                 " WHERE d.id = ?",
                 why))
        return false;
    sqlite3_bind_int64(getOld_, 1, id);
    int rc = sqlite3_step(getOld_);
    if (rc == SQLITE_ROW) {
        std::vector<uint32_t> ids;
        // The blob and the text columns are read before the reset, which frees their memory in
        // SQLite.
        bool ok = readWordIds(static_cast<const unsigned char*>(sqlite3_column_blob(getOld_, 0)),
                              size_t(sqlite3_column_bytes(getOld_, 0)), &ids);
        auto column = [&](int c) {
            const unsigned char* t = sqlite3_column_text(getOld_, c);
            return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(getOld_, c)))
                     : std::string();
        };
        std::string title = column(1), owner = column(2), comps = column(3), file = column(4);
        sqlite3_reset(getOld_);
        std::string text;
        // The layer's 'delete' command is given the words of the map in order, each followed by a
        // blank, with the stored title.
        for (uint32_t w : ids) {
            std::string_view word = terms_.view(w);
            if (word.empty()) ok = false;
            text += word;
            text += ' ';
        }
        if (!ok) {
            *why = "document " + std::to_string(id) + " has a broken position map";
            return false;
        }
        if (!prepare(&delBody_, "INSERT INTO body(body, rowid, text, title) VALUES('delete', ?, ?, ?)", why))
            return false;
        sqlite3_bind_int64(delBody_, 1, id);
        bindText(delBody_, 2, text);
        bindText(delBody_, 3, title);
        if (!run(delBody_, why)) return false;
        std::string code = name_ + " " + std::to_string(id);
        if (!prepare(&delMeta_,
                     "INSERT INTO meta(meta, rowid, owner, code, comps, fname) VALUES('delete', ?, ?, ?, ?, ?)", why))
            return false;
        sqlite3_bind_int64(delMeta_, 1, id);
        bindText(delMeta_, 2, owner);
        bindText(delMeta_, 3, code);
        bindText(delMeta_, 4, comps);
        bindText(delMeta_, 5, file);
        if (!run(delMeta_, why)) return false;
    } else {
        // Without a docs row nothing is taken out of the full-text tables, but the three plain
        // deletes below still run.
        sqlite3_reset(getOld_);
        if (rc != SQLITE_DONE) {
            *why = sqlite3_errmsg(db_);
            return false;
        }
    }
    static const char* const kSql[3] = {"DELETE FROM docs WHERE id = ?", "DELETE FROM posmap WHERE id = ?",
                                        "DELETE FROM rendition WHERE id = ?"};
    // Deleting a row that does not exist changes nothing, so a document without a rendition needs
    // no other path.
    for (int i = 0; i < 3; i++) {
        if (!prepare(&del_[i], kSql[i], why)) return false;
        sqlite3_bind_int64(del_[i], 1, id);
        if (!run(del_[i], why)) return false;
    }
    return true;
}

bool Writer::flushTerms(std::string* why) {
    // The words of the codes ("NAME id") of the documents stored since the
    // last flush: numbered here, as store() may run beside index().
    if (!codeIds_.empty()) {
        // The name's words are added once per flush, then each stored document's number as a word
        // of its own.
        forEachWord(name_.data(), name_.size(), [&](size_t b, size_t e) {
            normal(name_.data() + b, e - b, &word_);
            if (!word_.empty()) terms_.addFolded(word_.data(), word_.size(), TermSet::hashOf(word_.data(), word_.size()));
        });
        for (long long id : codeIds_) {
            std::string n = std::to_string(id);
            terms_.add(n.data(), n.size());
        }
        codeIds_.clear();
    }
    // Nothing is written before the list was loaded, or when no word came since the last flush.
    if (!termsLoaded_ || flushedTerms_ == terms_.size()) return true;
    sqlite3_stmt* put = nullptr;
    // Prepared for this call and finalized below, not cached.
    if (!prepare(&put, "INSERT OR REPLACE INTO terms(block, words) VALUES(?, ?)", why)) return false;
    bool ok = true;
    // From the block that holds the first new word, every block is written
    // whole (the first may have been written partly before).
    std::string blob;
    for (size_t first = flushedTerms_ / kTermsPerBlock * kTermsPerBlock; ok && first < terms_.size();
         first += kTermsPerBlock) {
        blob.clear();
        // E.g. with flushedTerms_ at 2.5 * kTermsPerBlock, writing starts at block 2 with word 2 *
        // kTermsPerBlock + 1. Each word is followed by a NUL.
        for (size_t id = first + 1; id <= terms_.size() && id <= first + kTermsPerBlock; id++) {
            blob += terms_.view(uint32_t(id));
            blob.push_back('\0');
        }
        sqlite3_bind_int64(put, 1, (sqlite3_int64)(first / kTermsPerBlock));
        sqlite3_bind_blob(put, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
        ok = run(put, why);
    }
    sqlite3_finalize(put);
    // tripled_ moves to the end even when a write fails, but flushedTerms_ moves only on success.
    // gatherTriples restarts from flushedTerms_, so the words of a failed flush are gathered again
    // next time.
    gatherTriples();
    if (ok) ok = triples_.write(db_, why);
    tripled_ = terms_.size();
    if (ok) flushedTerms_ = terms_.size();
    return ok;
}

// Hands triples_ each word numbered after the last one gathered, never starting below
// flushedTerms_.
void Writer::gatherTriples() {
    if (tripled_ < flushedTerms_) tripled_ = flushedTerms_;
    for (size_t id = tripled_ + 1; id <= terms_.size(); id++) triples_.add(uint32_t(id), terms_.view(uint32_t(id)));
    tripled_ = terms_.size();
}

bool Writer::setSecurity(const std::string& file, long value, bool* found, std::string* why) {
    // Prepared and finalized on each call.
    sqlite3_stmt* st = nullptr;
    if (!prepare(&st, "UPDATE docs SET security = ? WHERE file = ?", why)) return false;
    sqlite3_bind_int64(st, 1, value);
    bindText(st, 2, file);
    bool ok = run(st, why);
    *found = ok && sqlite3_changes(db_) > 0;
    sqlite3_finalize(st);
    return ok;
}

}  // namespace ft
