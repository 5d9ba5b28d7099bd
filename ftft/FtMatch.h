// Which words of a hit's text make it match: the text side of a query as a
// tree of phrases, proximity groups, AND and OR, evaluated over the
// document's word sequence (read from its position map) and its title.
//
// The full-text layer is asked only which documents match. Asking it again
// per hit for the matching words costs the whole query each time (all the
// words a wildcard stands for, every prefix's word lists), however little
// of it the hit holds; the tree costs only the length of the hit's text.
//
// The tree says what the query means: an item matches where one of its
// phrases occurs; a proximity group where one occurrence of each item can be
// chosen so that, in text order, each starts at most `distance` words after
// the end of the one before (in any order of the items; every word between
// them counts, a second occurrence of an item too); phrases and groups lie
// within one column (text or title). A condition leaf stands for a part that
// the words cannot decide (a catalogue field, a number, a date): its value
// for the document is given. Only text words are marked, and only those of
// the branches that hold: all occurrences of a matching item, and for a
// group the occurrences that take part in some choice that holds. Where the
// full-text layer cannot say exactly this (a group of three or more, a
// wildcard for very many words), a document's match is decided here.
#ifndef FT_MATCH_H
#define FT_MATCH_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ft {

// Words in a row, lower-case; the last one a prefix when prefix is set. A
// word holding '*' (any run of characters, none included) or '?' (one
// character) is a wildcard pattern; "*" alone stands for any one word.
struct Phrase {
    std::vector<std::string> toks;
    bool prefix = false;
};

// The most items of a proximity group (the matcher's work grows as two to
// the power of their number).
constexpr size_t kMaxNearItems = 12;

struct MatchNode;
using MatchPtr = std::shared_ptr<const MatchNode>;

struct MatchNode {
    enum Kind { Item, Near, And, Or, Cond };
    Kind kind = Item;
    bool titleOnly = false;                  // Item, Near: searched in the title only
    std::vector<std::vector<Phrase>> items;  // Item: one; Near: each item's phrases
    int distance = 0;                        // Near
    std::vector<MatchPtr> kids;              // And, Or
    size_t positive = 0;                     // And: kids before this must match, the others must not
    int cond = -1;                           // Cond: the index of its value

    static MatchPtr item(std::vector<Phrase> phrases, bool titleOnly);
    static MatchPtr near(std::vector<std::vector<Phrase>> items, int distance, bool titleOnly);
    static MatchPtr andOf(std::vector<MatchPtr> must, const std::vector<MatchPtr>& mustNot);
    static MatchPtr orOf(std::vector<MatchPtr> any);
    static MatchPtr condition(int index);
    // An And of nothing always holds; an Or of nothing never does.
    static MatchPtr always() { return andOf({}, {}); }
    static MatchPtr never() { return orOf({}); }
};

// Evaluates the parts of one query (a document matches where any part
// does) over documents, one after the other. Words are first turned into
// classes (which of the query's words and prefixes they are), which the
// caller may keep per word.
class HitMatcher {
public:
    explicit HitMatcher(const std::vector<MatchPtr>& parts);

    // The class of a word in normal form; 0 for a word the query does not
    // name. stemKey: the word's stem key when the base stems, a second name
    // of the word that the query's plain words use (FtText.h).
    uint32_t classify(std::string_view word, std::string_view stemKey = {});

    // The words and prefixes the query names.
    struct Pattern {
        std::string word;
        bool prefix;
        bool glob;  // word is a wildcard pattern
    };
    std::vector<Pattern> patterns() const;

    // The indices of the text words to mark, ascending, each once, given the
    // classes of the text's words and of the title's words, in order, and
    // the indices of the text words of a class other than 0, ascending.
    // conds: the values of the condition leaves for this document (a leaf
    // past its end does not hold).
    void marks(const std::vector<uint32_t>& text, const std::vector<uint32_t>& textClassed,
               const std::vector<uint32_t>& title, std::vector<uint32_t>* out,
               const std::vector<char>* conds = nullptr);

    // Whether the document matches at all (same arguments as marks).
    bool test(const std::vector<uint32_t>& text, const std::vector<uint32_t>& textClassed,
              const std::vector<uint32_t>& title, const std::vector<char>* conds = nullptr);

private:
    // A phrase as pattern numbers: word i must be of pattern pats[i].
    using Pats = std::vector<uint32_t>;
    struct Node {
        MatchNode::Kind kind;
        bool titleOnly;
        std::vector<std::vector<Pats>> items;
        int distance;
        std::vector<Node> kids;
        size_t positive;
        int cond;
    };
    // One column of the current document: its words' classes, and where
    // each pattern occurs.
    struct Column {
        const std::vector<uint32_t>* cls = nullptr;
        std::vector<std::vector<uint32_t>> at;  // by pattern
        std::vector<uint32_t> used;             // patterns with places in at
    };
    struct Occ {
        uint32_t start, len;
    };

    Node intern(const MatchNode& n);
    uint32_t pattern(const std::string& word, bool prefix);
    void load(Column* c, const std::vector<uint32_t>* cls, const std::vector<uint32_t>* classed);
    bool has(const Column& c, size_t pos, uint32_t pat) const;
    void occurrences(const Column& c, const std::vector<Pats>& phrases, std::vector<Occ>* out) const;
    bool eval(const Node& n, std::vector<uint32_t>* out);
    bool item(const Node& n, std::vector<uint32_t>* out);
    bool near(const Node& n, const Column& c, std::vector<uint32_t>* out);

    std::vector<Node> parts_;
    std::unordered_map<std::string, uint32_t> exact_;
    std::vector<std::pair<std::string, uint32_t>> prefixes_;
    std::vector<std::pair<std::string, uint32_t>> globs_;
    uint32_t patterns_ = 0;
    std::map<std::vector<uint32_t>, uint32_t> classOf_;  // sorted patterns to class
    std::vector<std::vector<uint32_t>> classes_{{}};     // class to its sorted patterns
    std::vector<uint32_t> single_;                       // by pattern: the class of it alone, 0 when none yet
    std::string key_;                                    // classify's, kept for its memory
    std::vector<uint32_t> pats_;                         // likewise
    Column text_, title_;
    const std::vector<char>* conds_ = nullptr;
};

}  // namespace ft

#endif
