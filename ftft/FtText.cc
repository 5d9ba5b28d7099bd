// The word rule, normal forms, the full-text layer's splitter and the
// position map; see FtText.h.
#include "FtText.h"

#include <libstemmer.h>
#include <sqlite3.h>
#include <utf8proc.h>

#include <cctype>

#include "FtStore.h"

namespace ft {

namespace {

// Scripts that write no spaces between words: Han, Hiragana, Katakana.
bool ideographic(utf8proc_int32_t c) {
    // Each match makes wideKind return Ideo rather than Letter, so scanWords and queryParts treat
    // the character, with any marks after it, as a word on its own.
    return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0x3400 && c <= 0x4dbf) ||
           (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff66 && c <= 0xff9f) ||
           (c >= 0x20000 && c <= 0x3ffff);
}

// The combining accents that FOLDACCENTS drops: the diacritical mark blocks
// (marks of other kinds, such as Indic vowel signs, spell the word).
bool accent(utf8proc_int32_t c) {
    // Only applied to decomposed code points: "café" decomposes to c, a, f, e, U+0301, and U+0301
    // falls in the first range, so dropping it leaves "cafe".
    return (c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) ||
           (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
}

// Only the appended bytes are touched, so what *out already held stays as it was; bytes of 0x80
// and above pass through unchanged, which keeps 8-bit text intact.
void foldAscii(const char* p, size_t n, std::string* out) {
    size_t at = out->size();
    out->append(p, n);
    for (size_t i = at; i < out->size(); i++) {
        char c = (*out)[i];
        if (c >= 'A' && c <= 'Z') (*out)[i] = char(c - 'A' + 'a');
    }
}

// An empty range counts as valid; any byte sequence that utf8proc_iterate rejects makes the whole
// range invalid.
bool validUtf8(const char* p, size_t n) {
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(p);
    utf8proc_int32_t c;
    for (size_t i = 0; i < n;) {
        utf8proc_ssize_t k = utf8proc_iterate(s + i, utf8proc_ssize_t(n - i), &c);
        if (k <= 0) return false;
        i += size_t(k);
    }
    return true;
}

}  // namespace

CharKind wideKind(const unsigned char* p, size_t left, size_t* n) {
    utf8proc_int32_t c;
    // A UTF-8 character takes at most four bytes, so no more are offered even when more text is
    // left.
    utf8proc_ssize_t k = utf8proc_iterate(p, utf8proc_ssize_t(left < 4 ? left : 4), &c);
    if (k <= 0) {
        *n = 1;  // a byte of no UTF-8 character: kept inside words
        return CharKind::Letter;
    }
    *n = size_t(k);
    // L categories give Letter, or Ideo inside the ideographic ranges; M categories give Mark; Nd
    // and No give Digit; Cf gives Join; every other category separates words.
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL:
            if (ideographic(c)) return CharKind::Ideo;
            return CharKind::Letter;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            return CharKind::Mark;
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NO:
            return CharKind::Digit;
        case UTF8PROC_CATEGORY_CF:
            // The zero-width space is a space that shows none.
            return c == 0x200b ? CharKind::Sep : CharKind::Join;
        default:
            return CharKind::Sep;
    }
}

// Example: "termi-\n   nate" with the hyphen at 5 steps to the newline at 6, skips the spaces and
// returns 10, the 'n'. A valid result is at least at + 2, so 0 can safely mean "no continuation".
size_t hyphenContinuation(const unsigned char* p, size_t len, size_t at) {
    size_t j = at + 1;
    while (j < len && (p[j] == ' ' || p[j] == '\t' || p[j] == '\r')) j++;
    // A carriage return is allowed before the newline (CRLF line ends), but only spaces and tabs
    // after it.
    if (j == len || p[j] != '\n') return 0;
    j++;
    while (j < len && (p[j] == ' ' || p[j] == '\t')) j++;
    if (j == len) return 0;
    // An ASCII continuation must be a-z, so "New-\nYork" stays two words; a non-ASCII one must be
    // in category Ll.
    if (p[j] < 0x80) return p[j] >= 'a' && p[j] <= 'z' ? j : 0;
    utf8proc_int32_t c;
    utf8proc_ssize_t k = utf8proc_iterate(p + j, utf8proc_ssize_t(len - j < 4 ? len - j : 4), &c);
    return k > 0 && utf8proc_category(c) == UTF8PROC_CATEGORY_LL ? j : 0;
}

std::vector<std::string> stemLanguages() {
    std::vector<std::string> out;
    for (const char** l = sb_stemmer_list(); l && *l; l++) out.push_back(*l);
    return out;
}

// Values are compared in lower case, and an empty value means off. On a STEM failure, rules may
// already have foldAccents set, so callers should go by the return value alone.
bool textRulesFromSettings(const std::string& text, TextRules* rules, std::string* why) {
    *rules = TextRules();
    std::string a = settingsValue(text, "FOLDACCENTS");
    for (char& c : a) c = char(tolower((unsigned char)c));
    if (a == "1" || a == "yes" || a == "on") {
        rules->foldAccents = true;
    } else if (!(a.empty() || a == "0" || a == "no" || a == "off")) {
        *why = "FOLDACCENTS=" + a + ": use 1 or 0";
        return false;
    }
    std::string s = settingsValue(text, "STEM");
    for (char& c : s) c = char(tolower((unsigned char)c));
    if (s.empty() || s == "none" || s == "no" || s == "off") return true;
    std::string known;
    for (const std::string& l : stemLanguages()) {
        if (l == s) {
            rules->stem = s;
            return true;
        }
        // Every language is collected so that the error message can list all the choices.
        known += " " + l;
    }
    *why = "STEM=" + s + ": not a language the stemmer knows (none" + known + ")";
    return false;
}

// The stemmer exists only when a language is named; an unknown name leaves ok_ false and stems()
// false.
Normalizer::Normalizer(const TextRules& rules) : rules_(rules) {
    if (rules_.stem.empty()) return;
    stemmer_ = sb_stemmer_new(rules_.stem.c_str(), "UTF_8");
    ok_ = stemmer_ != nullptr;
}

Normalizer::~Normalizer() {
    if (stemmer_) sb_stemmer_delete(stemmer_);
}

void Normalizer::fold(const char* p, size_t n, std::string* out) const {
    size_t i = 0;
    while (i < n && (unsigned char)p[i] < 0x80) i++;
    if (i == n) {
        foldAscii(p, n, out);
        return;
    }
    // Case folded and decomposed, accents dropped if asked, composed again.
    const utf8proc_option_t decompose =
        utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(p);
    utf8proc_int32_t small[64];
    std::vector<utf8proc_int32_t> big;
    utf8proc_int32_t* buf = small;
    // One entry is kept free: the UTF-8 written back may need it.
    utf8proc_ssize_t r = utf8proc_decompose(s, utf8proc_ssize_t(n), buf, 63, decompose);
    // A result above 63 is the length that was needed; the second pass gets exactly r entries, in
    // a buffer of r + 1 so the free slot remains.
    if (r > 63) {
        big.resize(size_t(r) + 1);
        buf = big.data();
        r = utf8proc_decompose(s, utf8proc_ssize_t(n), buf, r, decompose);
    }
    if (r < 0) {
        // Not UTF-8 (an 8-bit code): only its ASCII letters fold.
        foldAscii(p, n, out);
        return;
    }
    if (rules_.foldAccents) {
        // Filtering in place is sound because m never passes k, so no entry is overwritten before
        // it is read.
        utf8proc_ssize_t m = 0;
        for (utf8proc_ssize_t k = 0; k < r; k++)
            if (!accent(buf[k])) buf[m++] = buf[k];
        r = m;
    }
    // utf8proc_reencode composes and writes UTF-8 over buf itself and returns the byte count,
    // which is why buf is appended as chars.
    utf8proc_ssize_t b = utf8proc_reencode(buf, r, utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (b < 0) {
        foldAscii(p, n, out);
        return;
    }
    out->append(reinterpret_cast<const char*>(buf), size_t(b));
}

void Normalizer::stemKey(const char* p, size_t n, std::string* out) {
    // The mark is written even with no stemmer or a refused word, so a stem key can never equal a
    // plain normal form.
    out->push_back(kStemMark);
    // The stemmer is given only UTF-8 of a sensible length; other words are
    // their own stems.
    if (stemmer_ && n > 0 && n <= 256 && validUtf8(p, n)) {
        const sb_symbol* st = sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(p), int(n));
        if (st) {
            // The stem lives in the stemmer's own buffer until its next call, so it is copied at
            // once; a null result falls through to the word itself.
            out->append(reinterpret_cast<const char*>(st), size_t(sb_stemmer_length(stemmer_)));
            return;
        }
    }
    out->append(p, n);
}

// An empty normal form comes back as "" without kStemMark, so callers can see that the word has no
// normal form at all.
std::string Normalizer::key(std::string_view word) {
    std::string f = fold(word);
    if (f.empty() || !stemmer_) return f;
    std::string k;
    stemKey(f.data(), f.size(), &k);
    return k;
}

// Words whose normal form is empty, such as ones made only of ignorable characters, are dropped.
std::vector<std::string> Normalizer::words(std::string_view text) const {
    std::vector<std::string> out;
    std::string w;
    forEachWord(text.data(), text.size(), [&](size_t s, size_t e) {
        w.clear();
        fold(text.data() + s, e - s, &w);
        if (!w.empty()) out.push_back(w);
    });
    return out;
}

std::vector<std::string> words(const std::string& text) { return Normalizer().words(text); }

// Example: "foo-b*r" with any '*' gives "foo" and "b*r", because wildcard bytes are checked before
// charKind, which would otherwise call '*' a separator.
std::vector<std::string> queryParts(const std::string& word, char any, char one) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(word.data());
    size_t len = word.size(), n;
    for (size_t i = 0; i < len; i += n) {
        if (word[i] == any || word[i] == one) {
            n = 1;
            cur.push_back(word[i]);
            continue;
        }
        CharKind k = charKind(p + i, len - i, &n);
        // A format character only continues a part that has already started, as in scanWords.
        if (k == CharKind::Sep || (k == CharKind::Join && cur.empty())) {
            flush();
        } else if (k == CharKind::Ideo) {
            flush();
            // The ideograph keeps the marks that follow it (decomposed kana), matching scanWords.
            size_t e = i + n, m;
            while (e < len && charKind(p + e, len - e, &m) == CharKind::Mark) e += m;
            out.push_back(word.substr(i, e - i));
            n = e - i;
        } else {
            cur.append(word, i, n);
        }
    }
    flush();
    return out;
}

// ---- the full-text layer's splitter ----

namespace {

// Each tokenizer instance has its own Normalizer and scratch strings, which are reused for every
// token.
struct Splitter {
    Normalizer norm;
    std::string word, key;
    explicit Splitter(const TextRules& r) : norm(r) {}
};

int splitterCreate(void*, const char** args, int nArgs, Fts5Tokenizer** out) {
    TextRules r;
    for (int i = 0; i < nArgs; i++) {
        // Only the pairs that splitterArgs writes are accepted; any other argument, or "stem" with
        // no language after it, fails the create.
        if (strcmp(args[i], "accents") == 0 && i + 1 < nArgs && strcmp(args[i + 1], "fold") == 0) {
            r.foldAccents = true;
            i++;
        } else if (strcmp(args[i], "stem") == 0 && i + 1 < nArgs) {
            r.stem = args[++i];
        } else {
            return SQLITE_ERROR;
        }
    }
    auto* s = new Splitter(r);
    // An unknown stem language makes the Normalizer fail, so the create fails too and the object
    // is freed.
    if (!s->norm.ok()) {
        delete s;
        return SQLITE_ERROR;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(s);
    return SQLITE_OK;
}

void splitterDelete(Fts5Tokenizer* t) { delete reinterpret_cast<Splitter*>(t); }

int splitterTokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int len,
                     int (*token)(void*, int, const char*, int, int, int)) {
    auto* s = reinterpret_cast<Splitter*>(t);
    if (!text || len <= 0) return SQLITE_OK;
    int rc = SQLITE_OK;
    // Query text is split on ASCII blanks only; stem keys go through unchanged and other pieces
    // are folded, with b and i as byte offsets.
    if (flags & FTS5_TOKENIZE_QUERY) {
        // The engine's own query words: normal forms and stem keys already.
        for (int i = 0; i < len && rc == SQLITE_OK;) {
            while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
            int b = i;
            while (i < len && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
            if (i == b) break;
            std::string_view piece(text + b, size_t(i - b));
            if (Normalizer::isStemKey(piece)) {
                rc = token(ctx, 0, piece.data(), int(piece.size()), b, i);
                continue;
            }
            s->word.clear();
            s->norm.fold(piece.data(), piece.size(), &s->word);
            if (!s->word.empty()) rc = token(ctx, 0, s->word.data(), int(s->word.size()), b, i);
        }
        return rc;
    }
    forEachWord(text, size_t(len), [&](size_t b, size_t e) {
        // forEachWord cannot be stopped, so after the first failed callback the remaining words
        // are skipped here.
        if (rc != SQLITE_OK) return;
        s->word.clear();
        s->norm.fold(text + b, e - b, &s->word);
        if (s->word.empty()) return;
        rc = token(ctx, 0, s->word.data(), int(s->word.size()), int(b), int(e));
        // Example: "Running" under STEM=english yields "running" and then a colocated "\x1frun" at
        // the same offsets, so word positions do not shift.
        if (rc == SQLITE_OK && s->norm.stems()) {
            s->key.clear();
            s->norm.stemKey(s->word.data(), s->word.size(), &s->key);
            rc = token(ctx, FTS5_TOKEN_COLOCATED, s->key.data(), int(s->key.size()), int(b), int(e));
        }
    });
    return rc;
}

}  // namespace

bool registerSplitter(sqlite3* db) {
    fts5_api* api = fts5Api(db);
    if (!api) return false;
    void* data = nullptr;
    fts5_tokenizer tok;
    // Finding "ftword" already registered counts as success, which makes repeated calls harmless.
    if (api->xFindTokenizer(api, "ftword", &data, &tok) == SQLITE_OK) return true;
    fts5_tokenizer mine = {splitterCreate, splitterDelete, splitterTokenize};
    return api->xCreateTokenizer(api, "ftword", nullptr, &mine, nullptr) == SQLITE_OK;
}

// Example: foldAccents with stem "english" gives "ftword accents fold stem english", exactly what
// splitterCreate parses.
std::string splitterArgs(const TextRules& rules) {
    std::string s = "ftword";
    if (rules.foldAccents) s += " accents fold";
    if (!rules.stem.empty()) s += " stem " + rules.stem;
    return s;
}

// ---- the position map ----

bool getVarint(const unsigned char** p, const unsigned char* end, uint32_t* v) {
    uint32_t r = 0;
    // At most five bytes are read; example: 0xAC 0x02 gives 0x2C | (2 << 7) = 300.
    for (int shift = 0; shift < 35; shift += 7) {
        if (*p == end) return false;
        unsigned char b = *(*p)++;
        r |= uint32_t(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            *v = r;
            return true;
        }
    }
    return false;
}

bool readPosMap(const unsigned char* map, size_t mapLen, std::vector<MapWord>* out) {
    // The reader adds up the start gaps, so the entries must be decoded in order from the
    // beginning; on failure *out keeps the entries read so far.
    out->clear();
    PosMapReader r(map, mapLen);
    MapWord w;
    while (!r.done()) {
        if (!r.next(&w)) return false;
        out->push_back(w);
    }
    return true;
}

bool readWordIds(const unsigned char* map, size_t mapLen, std::vector<uint32_t>* ids) {
    ids->clear();
    std::vector<MapWord> all;
    if (!readPosMap(map, mapLen, &all)) return false;
    // Second-part entries carry id 0 and are skipped: for "termi-", "nate", "next" the ids are [A,
    // B] from three entries.
    for (const MapWord& w : all)
        if (w.id) ids->push_back(w.id);
    return true;
}

}  // namespace ft
