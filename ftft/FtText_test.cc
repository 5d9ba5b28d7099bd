// Word splitting, normal forms and the position map.
#include "FtText.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

namespace {

using Places = std::vector<std::pair<uint32_t, uint32_t>>;

// The places of a map's entries; a second part of a hyphenated word is
// written with a "+" length.
struct Entry {
    // start counts the visible characters before the word, len is the length of its mark, and
    // second is set for an entry whose number is 0. In these tests only a joined word's second
    // part has 0, since every word is given 7.
    uint32_t start, len;
    bool second;
    bool operator==(const Entry& o) const { return start == o.start && len == o.len && second == o.second; }
};
// Prints an entry as {start,len} or {start,+len}, e.g. {7,+4}, so a failing comparison shows which
// entry is a second part.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.start << "," << (e.second ? "+" : "") << e.len << "}";
}

// Builds the map of text with every word numbered 7 and reads it back. It checks that the word
// count buildPosMap reports equals the entries that are not second parts, so a joined word counts
// once.
std::vector<Entry> entriesOf(const std::string& text, bool join = false) {
    size_t n = 0;
    std::string map;
    // Any nonzero number works here: a word given 0 takes no entry, as
    // ReadsWordsAndRefusesBrokenMaps shows.
    ft::buildPosMap(text.data(), text.size(), join, [](const ft::WordSpan&) { return 7u; }, &map, &n);
    std::vector<ft::MapWord> out;
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function that returns a
    // value; a broken map then shows as a failure and an empty list.
    EXPECT_TRUE(ft::readPosMap(reinterpret_cast<const unsigned char*>(map.data()), map.size(), &out));
    std::vector<Entry> e;
    for (const ft::MapWord& x : out) e.push_back({x.start, x.len, x.id == 0});
    size_t words = 0;
    for (const Entry& x : e) words += !x.second;
    EXPECT_EQ(words, n);
    return e;
}

// The places alone, for texts read without joining.
Places placesOf(const std::string& text) {
    Places p;
    for (const Entry& e : entriesOf(text)) p.push_back({e.start, e.len});
    return p;
}

// In "x-y, (z)" the hyphen, comma and parenthesis are visible and counted: x is at 0, y at 2 after
// x and -, and z at 5 after x, -, y, the comma and (. Blanks and non-ASCII bytes are not counted,
// so "café au" places au at 3.
TEST(PosMap, StartsCountVisibleCharacters) {
    struct Case {
        const char* name;
        std::string text;
        Places want;
    } cases[] = {
        {"plain", "ab cd", {{0, 2}, {2, 2}}},
        {"blanks, tabs and newlines are not counted", "  a\tb\n\nc", {{0, 1}, {1, 1}, {2, 1}}},
        {"punctuation is counted", "x-y, (z)", {{0, 1}, {2, 1}, {5, 1}}},
        {"UTF-8 inside a word", "caf\xc3\xa9 au", {{0, 5}, {3, 2}}},
        {"UTF-8 lead: the mark starts at the first visible byte", "\xc3\xa9lan x", {{0, 3}, {3, 1}}},
        {"a word without visible bytes has no place", "\xd0\xb4\xd0\xb0 ok", {{0, 0}, {0, 2}}},
        {"control characters separate", "a\x01" "b", {{0, 1}, {1, 1}}},
        // Typographic quotes and dashes are not visible: the word's mark
        // covers the word alone.
        {"glued to typographic quotes", "\xe2\x80\x9cword\xe2\x80\x9d next", {{0, 4}, {4, 4}}},
        {"glued to an em dash", "one\xe2\x80\x94two", {{0, 3}, {3, 3}}},
        {"glued to ideographs, each a word", "\xe6\x97\xa5\xe6\x9c\xac" "Linux", {{0, 0}, {0, 0}, {0, 5}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(placesOf(c.text), c.want) << c.name;
}

// A word the formatter hyphenated at a line end is one word with a place for
// each part; the first part's takes in the hyphen.
TEST(PosMap, HyphenatedLineEndsOfFormattedTextJoin) {
    using E = std::vector<Entry>;
    // In the first case A is at 0 and termi- starts at 1, its mark of 6 taking in the hyphen.
    // nate, the second part, starts at 7 after those seven visible characters, and end starts at
    // 11. In an unjoined break such as "termi-\n\nnate", nate is at 6 because the hyphen is
    // counted.
    struct Case {
        const char* name;
        std::string text;
        E want;
    } cases[] = {
        {"joined", "A termi-\n       nate end", {{0, 1, false}, {1, 6, false}, {7, 4, true}, {11, 3, false}}},
        {"blanks before the newline", "termi-  \n nate", {{0, 6, false}, {6, 4, true}}},
        {"a blank line between", "termi-\n\nnate", {{0, 5, false}, {6, 4, false}}},
        {"capital after the break", "termi-\n  Nate", {{0, 5, false}, {6, 4, false}}},
        {"digits before the hyphen", "x86-\n  bit", {{0, 3, false}, {4, 3, false}}},
        {"a dash after a blank", "word -\n next", {{0, 4, false}, {5, 4, false}}},
        {"UTF-8 second part", "caf-\n \xc3\xa9s", {{0, 4, false}, {4, 1, true}}},
    };
    // Joining is asked for in every case; the check below gives a joinable text without it.
    for (const Case& c : cases) EXPECT_EQ(entriesOf(c.text, true), c.want) << c.name;
    // Other texts keep the two words.
    EXPECT_EQ(entriesOf("termi-\n nate", false), (E{{0, 5, false}, {6, 4, false}}));
}

TEST(PosMap, ReadsWordsAndRefusesBrokenMaps) {
    std::string text;
    // Three hundred words, each numbered by its byte offset plus one, so the numbers read back can
    // be checked against the text.
    for (int i = 0; i < 300; i++) text += "word" + std::to_string(i) + " ";
    std::string map;
    ft::buildPosMap(text.data(), text.size(), false, [](const ft::WordSpan& w) { return uint32_t(w.start + 1); },
                    &map);
    auto m = reinterpret_cast<const unsigned char*>(map.data());
    std::vector<ft::MapWord> out;
    ASSERT_TRUE(ft::readPosMap(m, map.size(), &out));
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(out[2].start, 10u);  // word0 word1 -> 5 + 5 visible before word2
    EXPECT_EQ(out[2].id, 13u);
    EXPECT_EQ(out[299].len, 7u);  // word299
    std::vector<uint32_t> ids;
    ASSERT_TRUE(ft::readWordIds(m, map.size(), &ids));
    ASSERT_EQ(ids.size(), 300u);
    EXPECT_EQ(ids[2], 13u);  // the word's byte offset plus one, as given
    // Short words with long numbers: the map outgrows the text it maps, and
    // a second map appended to the first leaves that one intact.
    std::string many(4000, 'x');
    // Every second byte is a blank: 2000 one-letter words, each numbered near the top of the
    // 32-bit range.
    for (size_t i = 1; i < many.size(); i += 2) many[i] = ' ';
    std::string two = "kept";
    // buildPosMap appends to two, so the map is read from byte 4 on.
    ft::buildPosMap(many.data(), many.size(), false, [](const ft::WordSpan&) { return 0xfffffff0u; }, &two);
    ASSERT_EQ(two.compare(0, 4, "kept"), 0);
    ASSERT_TRUE(ft::readWordIds(reinterpret_cast<const unsigned char*>(two.data()) + 4, two.size() - 4, &ids));
    EXPECT_EQ(ids, std::vector<uint32_t>(2000, 0xfffffff0u));
    // A word left out (number 0) takes no entry; a second part is no word.
    std::string hy = "gone termi-\n nate";
    std::string hmap;
    size_t n = 0;
    // Only gone, at byte 0, is given 0. termi-nate is joined and numbered 5 once, so n counts the
    // one word that got a number, and the map holds that number alone.
    ft::buildPosMap(hy.data(), hy.size(), true, [](const ft::WordSpan& w) { return w.start ? 5u : 0u; }, &hmap, &n);
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(ft::readWordIds(reinterpret_cast<const unsigned char*>(hmap.data()), hmap.size(), &ids));
    EXPECT_EQ(ids, std::vector<uint32_t>{5u});
    // A map cut inside a number.
    std::string cut = "\x80\x80";
    EXPECT_FALSE(ft::readPosMap(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), &out));
}

// Accent folding is off unless a case asks for it; the other cases use default rules.
TEST(Words, UnicodeRuleAndNormalForms) {
    using W = std::vector<std::string>;
    ft::TextRules accents;
    accents.foldAccents = true;
    struct Case {
        const char* name;
        std::string text;
        bool foldAccents;
        W want;
    } cases[] = {
        {"ASCII", "Hello, WORLD-x _under_", false, {"hello", "world", "x", "under"}},
        {"Unicode case", "\xc3\x9c" "BER \xc3\xbc" "ber CAF\xc3\x89", false,
         {"\xc3\xbc" "ber", "\xc3\xbc" "ber", "caf\xc3\xa9"}},
        {"full case folding", "STRA\xc3\x9f" "E \xce\xa3\xce\x99\xce\xa3", false, {"strasse", "\xcf\x83\xce\xb9\xcf\x83"}},
        {"decomposed accents compose", "cafe\xcc\x81", false, {"caf\xc3\xa9"}},
        {"accents kept by default", "na\xc3\xafve", false, {"na\xc3\xafve"}},
        {"accents folded when asked", "Na\xc3\xafve CAF\xc3\x89 cafe\xcc\x81", true, {"naive", "cafe", "cafe"}},
        {"typographic quotes, dashes, ellipsis separate",
         "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\x98it\xe2\x80\x99s\xe2\x80\x94" "dash\xe2\x80\xa6" "end", false,
         {"quoted", "it", "s", "dash", "end"}},
        {"no-break and ideographic spaces separate", "a\xc2\xa0" "b\xe3\x80\x80" "c", false, {"a", "b", "c"}},
        {"ideographs are words of their own", "\xe6\x97\xa5\xe6\x9c\xac" "Linux\xe3\x80\x82", false,
         {"\xe6\x97\xa5", "\xe6\x9c\xac", "linux"}},
        {"letters and digits of other scripts", "\xd0\x9c\xd0\xb8\xd1\x80 \xd9\xa3\xd9\xa4", false,
         {"\xd0\xbc\xd0\xb8\xd1\x80", "\xd9\xa3\xd9\xa4"}},
        {"a soft hyphen joins", "termi\xc2\xad" "nate", false, {"terminate"}},
        {"bytes of no UTF-8 stay in words", "Caf\xe9 \xff", false, {"caf\xe9", "\xff"}},
        {"a lone accent has no normal form without accents", "a \xcc\x81 b", true, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // A fresh Normalizer for each case, built from the rules the case asks for. words() gives
        // normal forms in text order; the soft hyphen case shows a joining character dropped, and
        // in the invalid-bytes case Caf still becomes caf.
        ft::Normalizer n(c.foldAccents ? accents : ft::TextRules());
        EXPECT_EQ(n.words(c.text), c.want) << c.name;
    }
}

// The full-text layer splits the words of a document leaving the index from
// their normal forms: a normal form must be one word, and its own normal
// form, for every character of a word.
TEST(Words, NormalFormsAreStableWords) {
    // For each code point from 0x80 up to 0x30000, under both rules, the word a followed by that
    // character is folded. words() on the result must give back exactly that one string, so a
    // normal form may not split, vanish or change again when the index splits it.
    for (bool accents : {false, true}) {
        ft::TextRules r;
        r.foldAccents = accents;
        ft::Normalizer n(r);
        for (utf8proc_int32_t c = 0x80; c < 0x30000; c++) {
            utf8proc_uint8_t buf[8];
            utf8proc_ssize_t len = utf8proc_encode_char(c, buf);
            // Code points the encoder gives no bytes for are skipped.
            if (len <= 0) continue;
            // The leading a gives a combining mark a base, since a mark alone makes no word when
            // accents fold.
            std::string w = "a" + std::string(reinterpret_cast<char*>(buf), size_t(len));
            size_t k;
            ft::CharKind kind = ft::charKind(buf, size_t(len), &k);
            // Separators and ideographs split words by rule, so a followed by one of them would
            // not be one word.
            if (kind == ft::CharKind::Sep || kind == ft::CharKind::Ideo) continue;
            std::string f = n.fold(w);
            ASSERT_EQ(n.words(f), std::vector<std::string>{f}) << "U+" << std::hex << c;
        }
    }
}

TEST(Words, StemKeysNameAWordsForms) {
    ft::TextRules r;
    r.stem = "english";
    ft::Normalizer n(r);
    ASSERT_TRUE(n.ok());
    // Different forms of one word share a stem key, while unrelated words with a shared start do
    // not. Without stemming, key() gives the plain normal form, as the default Normalizer below
    // shows.
    EXPECT_EQ(n.key("LICENSES"), n.key("license"));
    EXPECT_EQ(n.key("Licensed"), n.key("licensing"));
    EXPECT_NE(n.key("license"), n.key("lichen"));
    EXPECT_TRUE(ft::Normalizer::isStemKey(n.key("license")));
    EXPECT_EQ(ft::Normalizer().key("LICENSES"), "licenses") << "no stemming by default";
    r.stem = "klingon";
    EXPECT_FALSE(ft::Normalizer(r).ok());
}

TEST(Words, QueryPartsAndSettings) {
    using W = std::vector<std::string>;
    // The two marker bytes stay inside parts and case is kept: parts are split at - but not
    // folded. Typographic quotes are dropped and ideographs stand alone.
    EXPECT_EQ(ft::queryParts("GR\x02Y-\x01RA", '\x01', '\x02'), (W{"GR\x02Y", "\x01RA"}));
    EXPECT_EQ(ft::queryParts("\xe2\x80\x9cWORD\xe2\x80\x9d", '\x01', '\x02'), (W{"WORD"}));
    EXPECT_EQ(ft::queryParts("\xe6\x97\xa5\xe6\x9c\xac" "X", '\x01', '\x02'), (W{"\xe6\x97\xa5", "\xe6\x9c\xac", "X"}));

    // Unknown keys such as PTH are passed over, and blanks around = are allowed. The language is
    // lowercased and none means no stemming. An unreadable FOLDACCENTS value or an unknown
    // language fails with a reason.
    struct Case {
        const char* text;
        bool ok, foldAccents;
        const char* stem;
    } cases[] = {
        {"PTH=/d/\n", true, false, ""},
        {"FOLDACCENTS=1\nSTEM=English\n", true, true, "english"},
        {"FOLDACCENTS = no\nSTEM=none\n", true, false, ""},
        {"FOLDACCENTS=maybe\n", false, false, ""},
        {"STEM=klingon\n", false, false, ""},
    };
    for (const Case& c : cases) {
        ft::TextRules r;
        std::string why;
        EXPECT_EQ(ft::textRulesFromSettings(c.text, &r, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(r.foldAccents, c.foldAccents) << c.text;
        EXPECT_EQ(r.stem, c.stem) << c.text;
    }
}

}  // namespace
