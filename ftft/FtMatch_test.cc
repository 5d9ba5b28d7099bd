// Which words of a text a query's tree marks: items, phrases, proximity
// groups, AND, NOT, OR, and matches found in the title only.
#include "FtMatch.h"

#include <gtest/gtest.h>

#include "FtText.h"

namespace {

using ft::MatchNode;
using ft::MatchPtr;
using ft::Phrase;

// "a b" is the phrase a b; "a*" the prefix a.
Phrase ph(const std::string& text) {
    // The prefix flag applies to the phrase's last word only, since HitMatcher::intern passes it
    // just for the last token; a trailing '*' on the whole text is what sets it.
    Phrase p;
    p.toks = ft::words(text);
    // The empty check keeps back() from being called on an empty string.
    p.prefix = !text.empty() && text.back() == '*';
    return p;
}
// Builds one item with a single phrase; titleOnly left false lets the item match in the text first
// and in the title after.
MatchPtr word(const std::string& w, bool titleOnly = false) { return MatchNode::item({ph(w)}, titleOnly); }
// Puts several phrases into one item as alternatives, so the item holds where any of them occurs
// and every occurrence of each is marked.
MatchPtr anyOf(std::initializer_list<const char*> ws) {
    std::vector<Phrase> alts;
    for (const char* w : ws) alts.push_back(ph(w));
    return MatchNode::item(alts, false);
}
// Each string becomes its own item with one phrase; MatchNode::near turns a negative distance into
// 0.
MatchPtr near(std::initializer_list<const char*> items, int distance) {
    std::vector<std::vector<Phrase>> v;
    for (const char* i : items) v.push_back({ph(i)});
    return MatchNode::near(v, distance, false);
}

// The marked words of text, as their indices joined by blanks.
std::string marked(const std::vector<MatchPtr>& parts, const std::string& text, const std::string& title = "") {
    // A fresh matcher per call, so pattern numbers and classes from one case never carry into the
    // next.
    ft::HitMatcher m(parts);
    std::vector<uint32_t> cls, classed, titleCls, out;
    // Text words are classified in order, so cls[i] is the class of word i.
    for (const std::string& w : ft::words(text)) {
        cls.push_back(m.classify(w));
        // classed gets the index of each word of nonzero class, ascending as marks requires; load
        // then places patterns from these positions only.
        if (cls.back()) classed.push_back(uint32_t(cls.size() - 1));
    }
    // The title gets classes only: marks loads it with no classed list and looks at every
    // position, and none of its words are marked.
    for (const std::string& w : ft::words(title)) titleCls.push_back(m.classify(w));
    m.marks(cls, classed, titleCls, &out);
    std::string s;
    // No marked words gives the empty string, which is what the cases that expect nothing compare
    // against.
    for (uint32_t i : out) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

// Each case builds a matcher from its parts and compares the joined indices of the marked text
// words with want.
TEST(HitMatcher, MarksTheWordsThatMakeTheMatch) {
    struct Case {
        const char* name;
        std::vector<MatchPtr> parts;
        std::string text, title, want;
    } cases[] = {
        {"every occurrence of a word", {word("fox")}, "fox a fox b Fox", "", "0 2 4"},
        {"a word absent", {word("cat")}, "fox a fox", "", ""},
        {"expansions of a wildcard", {anyOf({"fox", "foxes"})}, "foxes fox foxy", "", "0 1"},
        {"a prefix", {word("fo*")}, "fox f foxes of", "", "0 2"},
        {"a phrase only where it stands", {word("quick brown")}, "quick fox brown quick brown", "", "3 4"},
        {"a phrase ending in a prefix", {word("brown fo*")}, "brown fox brown cat", "", "0 1"},
        {"a phrase overlapping itself", {word("a a")}, "a a a b a", "", "0 1 2"},
        {"adjacent in either order", {near({"alpha", "beta"}, 0)}, "beta alpha x alpha", "", "0 1"},
        {"one word between allowed", {near({"alpha", "gamma"}, 1)}, "alpha beta gamma", "", "0 2"},
        {"too far apart", {near({"alpha", "gamma"}, 0)}, "alpha beta gamma", "", ""},
        {"only the occurrences within the distance",
         {near({"a", "b"}, 1)},
         "a x x x b x x a b x x a",
         "",
         "7 8"},
        {"distance counted from a phrase's end",
         {near({"a b", "c"}, 1)},
         "a b x c",
         "",
         "0 1 3"},
        {"three items", {near({"a", "b", "c"}, 1)}, "c a b x x x c", "", "0 1 2"},
        // One occurrence per item: a repeated item is another word, and
        // only occurrences of some choice that holds are marked.
        {"a run of one item bridges nothing", {near({"a", "b", "c"}, 0)}, "a b b b c", "", ""},
        {"repeats between count as words", {near({"a", "b", "c"}, 1)}, "a b b b c", "", "0 2 4"},
        {"the occurrence within reach only",
         {near({"gnu", "license"}, 1)},
         "gnu general public license this license the gnu",
         "",
         "5 7"},
        {"a condition that does not hold marks nothing",
         {MatchNode::andOf({word("a"), MatchNode::condition(0)}, {})},
         "a b",
         "",
         ""},
        {"three items, each within the distance of the next", {near({"a", "b", "c"}, 1)}, "c x a b", "", "0 2 3"},
        {"three items, one too far", {near({"a", "b", "c"}, 1)}, "c x x a b", "", ""},
        {"three items next to each other", {near({"alpha", "beta", "gamma"}, 0)}, "alpha beta gamma", "", "0 1 2"},
        {"three items, the middle one's words not counted", {near({"a", "b c d", "e"}, 0)}, "e b c d a", "", "0 1 2 3 4"},
        {"three items with a word between two", {near({"a", "b", "c"}, 0)}, "a b x c", "", ""},
        {"wildcards in a phrase", {MatchNode::item({Phrase{{"gr?y", "c*t"}, false}}, false)}, "gray cat grey coat",
         "", "0 1 2 3"},
        {"a wildcard needs its letters", {MatchNode::item({Phrase{{"gr?y"}, false}}, false)}, "gry greey", "", ""},
        {"a bare star is one word", {MatchNode::item({Phrase{{"alpha", "*"}, false}}, false)}, "x alpha beta alpha", "",
         "1 2"},
        {"a wildcard item in a group", {MatchNode::near({{Phrase{{"c?t"}, false}}, {ph("dog")}}, 0, false)},
         "cat dog x cut", "", "0 1"},
        {"and: both there", {MatchNode::andOf({word("fox"), word("dog")}, {})}, "dog fox", "", "0 1"},
        {"and: one missing", {MatchNode::andOf({word("fox"), word("cat")}, {})}, "dog fox", "", ""},
        {"and: one found in the title", {MatchNode::andOf({word("fox"), word("story")}, {})}, "a fox", "Story", "1"},
        {"and not: the other absent", {MatchNode::andOf({word("fox")}, {word("cat")})}, "fox dog", "", "0"},
        {"and not: the other present", {MatchNode::andOf({word("fox")}, {word("dog")})}, "fox dog", "", ""},
        {"and not: the other in the title", {MatchNode::andOf({word("fox")}, {word("dog")})}, "fox", "Dog", ""},
        {"or: the branches that match",
         {MatchNode::orOf({MatchNode::andOf({word("fox"), word("cat")}, {}), word("dog")})},
         "fox dog",
         "",
         "1"},
        {"a title-only item marks nothing",
         {MatchNode::andOf({word("fox", true), word("dog")}, {})},
         "fox dog",
         "fox",
         "1"},
        {"a title-only item not in the title", {MatchNode::andOf({word("fox", true), word("dog")}, {})}, "fox dog", "",
         ""},
        {"a group satisfied in the title only",
         {MatchNode::andOf({near({"a", "b"}, 0), word("c")}, {})},
         "a x b c",
         "b a",
         "3"},
        {"any of several parts", {word("cat"), word("dog"), word("fox")}, "fox dog", "", "0 1"},
    };
    // For example, "only the occurrences within the distance" has a at 0, 7 and 11 and b at 4 and
    // 8; only a at 7 and b at 8 are 0 apart, while the other pairs are 3 or 2 apart, more than 1,
    // so the result is "7 8".
    for (const Case& c : cases) EXPECT_EQ(marked(c.parts, c.text, c.title), c.want) << c.name;
}

TEST(HitMatcher, ClassesNameTheQuerysWords) {
    // The query names three patterns: fox exactly, the prefix fo, and dog exactly.
    ft::HitMatcher m({MatchNode::orOf({word("fox"), word("fo*"), word("dog")})});
    // A word that matches no pattern gets class 0.
    EXPECT_EQ(m.classify("cat"), 0u);
    EXPECT_NE(m.classify("fox"), 0u);
    // "fox" is of both the exact pattern fox and the prefix fo, while "foxes" is of the prefix
    // alone, so their sorted pattern lists differ.
    EXPECT_NE(m.classify("fox"), m.classify("foxes")) << "a word and a prefix against a prefix alone";
    // Both words are of the prefix fo alone, so they share one class, found again through single_.
    EXPECT_EQ(m.classify("foxes"), m.classify("fog"));
    // "dog" is of the exact pattern dog alone, a different single pattern from fo.
    EXPECT_NE(m.classify("dog"), m.classify("fog"));
    auto pats = m.patterns();
    // patterns() lists the exact words, then the prefixes, then the wildcards, which here gives
    // two exact words and one prefix.
    EXPECT_EQ(pats.size(), 3u);
}

}  // namespace
