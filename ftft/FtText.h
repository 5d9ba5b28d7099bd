// Words of a text as the engine sees them, the normal form in which they are
// indexed and searched, and the per-document map from a word's number to
// where the client highlights it.
//
// The word rule: letters, combining marks and digits of any script (Unicode
// categories L, M and N) are word characters, and so is every byte that is
// not part of valid UTF-8 (a text in an 8-bit code keeps its words); all
// else (spaces, punctuation, dashes, quotes, symbols, control characters)
// separates words. A Han, Hiragana or Katakana character is a word of its
// own, as those scripts put nothing between words. Format characters (soft
// hyphen, zero-width joiners) continue a word but start none. In formatter
// output, a word that the formatter hyphenated at a line end ("termi-",
// newline, indent, "nate") is one word in two parts.
//
// The normal form of a word: Unicode case folding and canonical composition,
// ignorable characters dropped; with the base's FOLDACCENTS setting also the
// combining accents that letters decompose into. With STEM, every word is
// indexed a second time, at the same position, under its stem key (kStemMark
// and the Snowball stem of its normal form), and plain query words search
// that key. The same Normalizer serves texts and queries, so both always
// agree.
#ifndef FT_TEXT_H
#define FT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sb_stemmer;

namespace ft {

// What a character is to the word rule.
enum class CharKind : unsigned char { Sep, Digit, Letter, Mark, Ideo, Join };

// The kind of the character at p (p[0] >= 0x80) and its length in bytes.
CharKind wideKind(const unsigned char* p, size_t left, size_t* n);

inline CharKind charKind(const unsigned char* p, size_t left, size_t* n) {
    unsigned char c = *p;
    if (c < 0x80) {
        *n = 1;
        if (unsigned((c | 0x20) - 'a') < 26) return CharKind::Letter;
        return unsigned(c - '0') < 10 ? CharKind::Digit : CharKind::Sep;
    }
    return wideKind(p, left, n);
}

// What the client counts: bytes 33 to 126.
inline bool isVisible(unsigned char c) { return c >= 33 && c <= 126; }

// A word of a text: [start, end), and for a word hyphenated at a line end
// its second part [start2, end2) (the hyphen lies at end).
struct WordSpan {
    size_t start, end;
    size_t start2 = 0, end2 = 0;
    bool joined() const { return end2 > start2; }
};

// Where the second part of a word hyphenated at a line end begins, when the
// hyphen at p[at] is one: blanks, a newline, blanks, then a lower-case
// letter. 0 when it is not.
size_t hyphenContinuation(const unsigned char* p, size_t len, size_t at);

// Calls fn(const WordSpan&) for each word of [text, text + len), in order.
// joinHyphens: the text is formatter output, whose line-end hyphens join.
template <class Fn>
void scanWords(const char* text, size_t len, bool joinHyphens, Fn fn) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0, n;
    auto runEnd = [&](size_t j, CharKind* last) {
        while (j < len) {
            CharKind k = charKind(p + j, len - j, &n);
            if (k == CharKind::Sep || k == CharKind::Ideo) break;
            if (k != CharKind::Join) *last = k;
            j += n;
        }
        return j;
    };
    while (i < len) {
        CharKind k = charKind(p + i, len - i, &n);
        if (k == CharKind::Sep || k == CharKind::Join) {
            i += n;
            continue;
        }
        WordSpan w{i, i + n};
        i += n;
        if (k == CharKind::Ideo) {
            // Marks of the character belong to it (decomposed kana).
            while (i < len && charKind(p + i, len - i, &n) == CharKind::Mark) i += n;
            w.end = i;
            fn(w);
            continue;
        }
        CharKind last = k;
        i = w.end = runEnd(i, &last);
        if (joinHyphens && i < len && p[i] == '-' && last != CharKind::Digit) {
            if (size_t s2 = hyphenContinuation(p, len, i)) {
                w.start2 = s2;
                i = w.end2 = runEnd(s2, &last);
            }
        }
        fn(w);
    }
}

// Calls fn(start, end) for each word of a text that is not formatter output.
template <class Fn>
void forEachWord(const char* text, size_t len, Fn fn) {
    scanWords(text, len, false, [&](const WordSpan& w) { fn(w.start, w.end); });
}

// The prefix of a stem key; no word holds it (it is a control character).
constexpr char kStemMark = '\x1f';

// A base's settings for its words, fixed when the index is created.
struct TextRules {
    bool foldAccents = false;  // FOLDACCENTS: cafe finds café
    std::string stem;          // STEM: a Snowball language ("" none)
    bool operator==(const TextRules& o) const { return foldAccents == o.foldAccents && stem == o.stem; }
    bool operator!=(const TextRules& o) const { return !(*this == o); }
};

// The rules a settings text asks for (keys FOLDACCENTS, 1/yes/on or
// 0/no/off, and STEM, a language or none). false with *why on a value that
// is not one of those.
bool textRulesFromSettings(const std::string& settingsText, TextRules* rules, std::string* why);

// The languages the stemmer knows.
std::vector<std::string> stemLanguages();

// Puts words into their normal form under one base's rules. Not for two
// threads at once (the stemmer keeps state).
class Normalizer {
public:
    explicit Normalizer(const TextRules& rules = TextRules());
    ~Normalizer();
    Normalizer(const Normalizer&) = delete;
    Normalizer& operator=(const Normalizer&) = delete;

    // False when the rules name a language the stemmer does not know.
    bool ok() const { return ok_; }
    const TextRules& rules() const { return rules_; }
    bool stems() const { return stemmer_ != nullptr; }

    // Appends the normal form of the characters [p, p + n) to *out.
    void fold(const char* p, size_t n, std::string* out) const;
    std::string fold(std::string_view s) const {
        std::string out;
        fold(s.data(), s.size(), &out);
        return out;
    }
    // Appends the stem key of a word in normal form to *out.
    void stemKey(const char* p, size_t n, std::string* out);
    static bool isStemKey(std::string_view w) { return !w.empty() && w[0] == kStemMark; }
    // The name a plain query word searches: its normal form, or its stem
    // key when the base stems; "" when it has no normal form.
    std::string key(std::string_view word);
    // The words of a text that is not formatter output, in normal form.
    std::vector<std::string> words(std::string_view text) const;

private:
    TextRules rules_;
    bool ok_ = true;
    ::sb_stemmer* stemmer_ = nullptr;
};

// The words of a text under the default rules, in normal form.
std::vector<std::string> words(const std::string& text);

// The full-text layer's side of the word rule: a splitter named "ftword"
// for the connection, which takes the arguments that splitterArgs writes
// into a table's definition. In a document it yields each word's normal
// form (and its stem key at the same position); in a query, each
// blank-separated piece as the engine wrote it, folded (the engine writes
// normal forms and stem keys itself). Registering it again does nothing.
bool registerSplitter(sqlite3* db);
std::string splitterArgs(const TextRules& rules);

// The parts of a query word: runs of word characters and of the wildcard
// bytes any and one, an ideograph a part of its own; other characters
// separate parts.
std::vector<std::string> queryParts(const std::string& word, char any, char one);

// The position map of a body text: for word n, its start in visible
// characters (counted from 0), its highlight length in bytes, and its number
// in the base's word list. The start is the first visible byte of the word
// (a UTF-8 lead does not count) and the length runs from there to the
// word's end; a word without visible bytes has no place (length 0). The
// second part of a hyphenated word follows its word as an entry of number
// 0 with a place of its own (the first part's place then takes in the
// hyphen); it has no entry without a place. The word numbers let the word
// sequence be rebuilt when the document leaves the index.
//
// Stored form: per entry three varints: the start's growth since the
// previous placed entry, the length, the word number.
inline void putVarint(std::string* out, uint32_t v) {
    while (v >= 0x80) {
        out->push_back(char(v | 0x80));
        v >>= 7;
    }
    out->push_back(char(v));
}
// Reads one varint from [*p, end); false when it runs past the end or over
// 32 bits.
bool getVarint(const unsigned char** p, const unsigned char* end, uint32_t* v);

// Writes one varint at p, which has room for 5 bytes; returns the end.
inline unsigned char* putVarintRaw(unsigned char* p, uint32_t v) {
    while (v >= 0x80) {
        *p++ = (unsigned char)(v | 0x80);
        v >>= 7;
    }
    *p++ = (unsigned char)v;
    return p;
}

// idOf(const WordSpan&) gives the word number of a word of the text, never
// 0, or 0 to leave the word out (it has no normal form). The map is
// appended to *out; *nwords counts the words in it.
template <class IdOf>
void buildPosMap(const char* text, size_t len, bool joinHyphens, IdOf idOf, std::string* out,
                 size_t* nwords = nullptr) {
    // An entry takes at most three 5-byte varints, a word two entries; the
    // buffer grows ahead of that so that the loop writes without checks of
    // its own.
    constexpr size_t kWordMax = 30;
    size_t used = out->size();
    out->resize(used + len / 2 + 64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t visible = 0;  // visible bytes before position at
    size_t at = 0;
    uint32_t last = 0;
    size_t n = 0;
    auto advance = [&](size_t to) {
        for (; at < to; at++) visible += isVisible(p[at]);
    };
    // One entry for [s, e), its length running to stop; false when the part
    // has no visible byte (nothing is written).
    auto place = [&](unsigned char*& w, size_t s, size_t e, size_t stop, uint32_t id) {
        advance(s);
        size_t k = s;
        while (k < e && !isVisible(p[k])) k++;
        if (k == e) return false;
        advance(k);
        uint32_t start = visible;
        w = putVarintRaw(w, start - last);
        w = putVarintRaw(w, uint32_t(stop - k));
        w = putVarintRaw(w, id);
        last = start;
        return true;
    };
    scanWords(text, len, joinHyphens, [&](const WordSpan& sp) {
        uint32_t id = idOf(sp);
        if (!id) return;
        if (out->size() - used < kWordMax) out->resize(out->size() * 2 + kWordMax);
        unsigned char* w = reinterpret_cast<unsigned char*>(&(*out)[used]);
        unsigned char* e = w;
        if (!place(e, sp.start, sp.end, sp.joined() ? sp.end + 1 : sp.end, id)) {
            *e++ = 0;
            *e++ = 0;
            e = putVarintRaw(e, id);
        }
        if (sp.joined()) place(e, sp.start2, sp.end2, sp.end2, 0);
        used += size_t(e - w);
        n++;
    });
    out->resize(used);
    if (nwords) *nwords = n;
}

// One entry of a map: its place (length 0: none) and its number (0: the
// second part of the word before).
struct MapWord {
    uint32_t start, len, id;
};

// Reads a map entry by entry, in text order.
class PosMapReader {
public:
    PosMapReader(const unsigned char* map, size_t len) : p_(map), end_(map + len) {}
    bool done() const { return p_ == end_; }
    // The next entry; false when the map is malformed.
    bool next(MapWord* w) {
        uint32_t d;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Nearly every word has a one-byte gap and length and a number of
        // at most four bytes: read as one 8-byte value, with no branch on
        // the number's length (which no predictor guesses).
        if (size_t(end_ - p_) >= 8) {
            uint64_t x;
            memcpy(&x, p_, 8);
            uint64_t stops = ~x & (uint64_t(0x80808080) << 16);  // ends among bytes 2 to 5
            if (!(x & 0x8080) && stops) {
                unsigned last = unsigned(__builtin_ctzll(stops)) >> 3;
                uint64_t y = (x >> 16) & ((uint64_t(1) << (8 * (last - 1))) - 1);
                w->id = uint32_t((y & 0x7f) | ((y >> 1) & (uint64_t(0x7f) << 7)) |
                                 ((y >> 2) & (uint64_t(0x7f) << 14)) | ((y >> 3) & (uint64_t(0x7f) << 21)));
                w->len = uint32_t(x >> 8) & 0x7f;
                start_ += uint32_t(x) & 0x7f;
                w->start = start_;
                p_ += last + 1;
                return true;
            }
        }
#endif
        if (!get(&d) || !get(&w->len) || !get(&w->id)) return false;
        start_ += d;
        w->start = start_;
        return true;
    }
    // Most words need far fewer bytes than the most three numbers take.
    static size_t maxWords(size_t mapLen) { return mapLen / 3; }

private:
    // Inline, so that the reader's state stays in registers over a map.
    bool get(uint32_t* v) {
        uint32_t r = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (p_ == end_) return false;
            unsigned char b = *p_++;
            r |= uint32_t(b & 0x7f) << shift;
            if (!(b & 0x80)) {
                *v = r;
                return true;
            }
        }
        return false;
    }
    const unsigned char* p_;
    const unsigned char* end_;
    uint32_t start_ = 0;
};

// Decodes a whole map, entries in text order; false on a malformed map.
bool readPosMap(const unsigned char* map, size_t mapLen, std::vector<MapWord>* out);

// The word numbers of a map, in text order (second parts left out); false
// on a malformed map.
bool readWordIds(const unsigned char* map, size_t mapLen, std::vector<uint32_t>* ids);

}  // namespace ft

#endif
