// What queries answer, documents and marked words together, over small
// bases: a table of cases for the rules that are easy to get wrong (marks of
// branches that do not hold, every-document alternatives, bare stars in
// catalogue fields, proximity groups with repeated items), and a seeded
// random comparison of the engine with a small model of the rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "FtTestCorpus.h"
#include "YmPlatform.h"
#include "ftft.h"

using namespace fttest;

namespace {

// A query in the users' notation, read into a tree: a | b, a b (AND),
// not a, "a b", ( ), [a b c]~N (proximity, distance N, default 0), N: item
// (field N), * and ? in words.
struct QT {
    // n is the field number for Field and the allowed distance for Near (0 when no ~N follows);
    // word serves Word, words serves Phrase, and kids serves the other kinds.
    enum Kind { Word, Phrase, And, Or, Not, Near, Field } kind = Word;
    std::string word;
    std::vector<std::string> words;
    std::vector<QT> kids;
    int n = 0;
};

class Reader {
public:
    // Blanks separate tokens, and each of ( ) [ ] | and the quote is a token alone. Anything else
    // runs to the next blank or one of those, so "97:", "alpha-*" and "~2" each stay whole, and
    // "[a b c]~1" gives [, a, b, c, ], ~1.
    explicit Reader(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == ' ') {
                i++;
            } else if (std::string("()[]|\"").find(c) != std::string::npos) {
                toks_.push_back(std::string(1, c));
                i++;
            } else {
                size_t j = i;
                while (j < s.size() && std::string(" ()[]|\"").find(s[j]) == std::string::npos) j++;
                toks_.push_back(s.substr(i, j - i));
                i = j;
            }
        }
    }
    // | binds loosest, then the blank-separated AND, then not and the N: prefix, which take only
    // the one item after them.
    QT read() { return orOf(); }

private:
    // Past the last token peek gives an empty string, so the loops that test it stop at the end.
    const std::string& peek() const {
        static const std::string empty;
        return at_ < toks_.size() ? toks_[at_] : empty;
    }
    // A lone branch is returned as it is, so an Or node appears only when at least one | follows.
    QT orOf() {
        QT first = andOf();
        if (peek() != "|") return first;
        QT o;
        o.kind = QT::Or;
        o.kids.push_back(std::move(first));
        while (peek() == "|") {
            at_++;
            o.kids.push_back(andOf());
        }
        return o;
    }
    // Gathers items until |, a closing ) or ], or the end. One item is returned unwrapped, so
    // "alpha" reads as a Word, not as an And of one.
    QT andOf() {
        QT a;
        a.kind = QT::And;
        while (at_ < toks_.size() && peek() != "|" && peek() != ")" && peek() != "]") a.kids.push_back(unary());
        if (a.kids.size() == 1) return std::move(a.kids[0]);
        return a;
    }
    // The prefix covers a single item, so "not a b" reads as And(Not a, b) and "97: a b" as
    // And(Field a, b).
    QT unary() {
        std::string t = peek();
        if (t == "not") {
            at_++;
            QT n;
            n.kind = QT::Not;
            n.kids.push_back(unary());
            return n;
        }
        // A field prefix is at least two characters, starts with a digit and ends in ':'. atoi
        // stops at the colon, so "113:" gives 113.
        if (t.size() > 1 && t.back() == ':' && isdigit((unsigned char)t[0])) {
            at_++;
            QT f;
            f.kind = QT::Field;
            f.n = atoi(t.c_str());
            f.kids.push_back(unary());
            return f;
        }
        return primary();
    }
    // Expects a token to remain. The closing ), ] and quote are skipped by position, without being
    // checked.
    QT primary() {
        std::string t = toks_[at_++];
        if (t == "(") {
            QT x = orOf();
            at_++;
            return x;
        }
        if (t == "[") {
            QT a = andOf();
            at_++;
            QT n;
            n.kind = QT::Near;
            // The items inside the brackets become the Near's kids directly, and a single item
            // becomes its only kid.
            if (a.kind == QT::And) n.kids = std::move(a.kids);
            else n.kids.push_back(std::move(a));
            // A ~N token right after ] sets the distance; without one it stays 0.
            if (peek().size() > 1 && peek()[0] == '~') n.n = atoi(toks_[at_++].c_str() + 1);
            return n;
        }
        // Every token up to the next quote is a word of the phrase, including * and tokens that
        // outside quotes would be operators.
        if (t == "\"") {
            QT p;
            p.kind = QT::Phrase;
            while (peek() != "\"") p.words.push_back(toks_[at_++]);
            at_++;
            return p;
        }
        QT w;
        w.word = t;
        return w;
    }
    std::vector<std::string> toks_;
    size_t at_ = 0;
};

// Upper-cases letters, writes each * and ? as its own escape, and ends the word with a blank.
// "zz?" becomes ZZ, then the ? escape, then a blank.
std::string engineWord(const std::string& w) {
    std::string s;
    for (char c : w) {
        if (c == '*') s += "\\C-w ";
        else if (c == '?') s += "\\C!w ";
        else s += char(toupper((unsigned char)c));
    }
    return s + " ";
}

// Each kind has its own opening escape. And, Or, Near and Phrase close with \C} and a newline,
// while Not and Field only prefix their one operand. A Near's opener carries its distance, so [a
// b]~2 opens with \C2y.
std::string engineText(const QT& q) {
    std::string s;
    switch (q.kind) {
        case QT::Word:
            return engineWord(q.word);
        case QT::Phrase:
            s = "\\Cp ";
            for (const std::string& w : q.words) s += engineWord(w);
            return s + "\\C}\n";
        case QT::Not:
            return "\\C0x " + engineText(q.kids[0]);
        case QT::Field:
            // The field number goes into the escape, so "97: alice" opens with \C97s.
            return "\\C" + std::to_string(q.n) + "s " + engineText(q.kids[0]);
        case QT::And:
        case QT::Or:
        case QT::Near:
            s = q.kind == QT::And ? "\\C0t " : q.kind == QT::Or ? "\\C0u " : "\\C" + std::to_string(q.n) + "y ";
            for (const QT& k : q.kids) s += engineText(k);
            return s + "\\C}\n";
    }
    return s;
}

// The random test does not use this: it passes its generated trees to engineText directly.
std::string engineQuery(const std::string& userText) { return q(engineText(Reader(userText).read())); }

// The words of a plain text separated by single blanks.
std::vector<std::string> split(const std::string& text) {
    // Any whitespace separates words and a run of it counts once; an empty text gives no words.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The answer as one line: "file: text" for each hit by file name, the
// marked words in brackets, hits joined by " / ".
std::string answer(FTAPIH h, FTBH base, const std::map<std::string, std::string>& texts, const std::string& query,
                   int* err) {
    std::vector<Hit> hits;
    search(h, {base}, query, &hits, err);
    // Sorting by file name makes the line comparable with modelAnswer, which walks its std::map in
    // the same key order.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.file < b.file; });
    std::string out;
    for (const Hit& hit : hits) {
        auto t = texts.find(hit.file);
        // A hit for a file not in texts prints as its name and colon alone.
        std::vector<std::string> words = split(t == texts.end() ? "" : t->second);
        std::set<long> marked;
        // Only the first value of each mark is used: an offset counted in characters of the words
        // alone, with blanks excluded.
        for (const auto& m : hit.marks) marked.insert(m.first);
        std::string line = hit.file + ":";
        // Counts the characters before the current word, without blanks. In "alpha beta" alpha
        // starts at 0 and beta at 5, so a mark at 5 brackets beta.
        long visible = 0;
        for (const std::string& w : words) {
            line += marked.count(visible) ? " [" + w + "]" : " " + w;
            visible += long(w.size());
        }
        out += (out.empty() ? "" : " / ") + line;
    }
    return out;
}

// A base of plain-text documents with a catalogue (title "xyz" for all,
// so that titles name none of the queries' words).
struct Base {
    TempDir dir;
    std::string settings;
    std::map<std::string, std::string> texts;
};

// Lays out docs/, catalog.tsv and a settings directory under the temporary directory, then indexes
// them as a base with the given name.
bool makeBase(Base* b, const std::string& name, const std::map<std::string, std::string>& texts,
              const std::map<std::string, std::pair<std::string, std::string>>& ownerComps = {}) {
    b->texts = texts;
    b->settings = b->dir.path() + "/settings";
    mkdir(b->settings.c_str(), 0755);
    // The catalogue is tab-separated with a header row. A file missing from ownerComps gets an
    // empty owner and empty components.
    std::string cat = "file\ttitle\towner\tcomponents\n";
    for (const auto& t : texts) {
        writeFile(b->dir.path() + "/docs/" + t.first, t.second + "\n");
        auto oc = ownerComps.find(t.first);
        cat += t.first + "\txyz\t" + (oc == ownerComps.end() ? "" : oc->second.first) + "\t" +
               (oc == ownerComps.end() ? "" : oc->second.second) + "\n";
    }
    writeFile(b->dir.path() + "/catalog.tsv", cat);
    std::string out;
    // The indexer's output is printed only on failure. The bool result lets callers stop with
    // ASSERT_TRUE, which gtest does not allow inside a function that returns a value.
    int rc = ftindex(b->settings, name, b->dir.path() + "/docs", b->dir.path() + "/catalog.tsv", &out);
    EXPECT_EQ(rc, 0) << out;
    return rc == 0;
}

class Answers : public ::testing::Test {
protected:
    void SetUp() override {
        ymPlatformInit();
        // The third option, -1, is not positive, so ftapiini leaves the base limit at its default.
        // r1 and r2 must be null, or the call fails with FTE_ARG.
        long opts[3] = {4, 0, -1};
        ASSERT_EQ(ftapiini(nullptr, nullptr, opts, 3, &h), 0);
    }
    // Frees the engine together with every search it still holds.
    void TearDown() override { ftapitrm(h); }
    FTBH open(const Base& b, const char* name) {
        // The third argument 1 overwrites any value left by an earlier base, so FULSEARCH names
        // this base's settings directory when the base is opened by name for reading.
        setenv("FULSEARCH", b.settings.c_str(), 1);
        FTBH x = ftbxop(h, name, "r");
        // On failure the last error code is printed, and the zero handle is still returned.
        EXPECT_NE(x, 0) << ftegerr(h);
        return x;
    }
    FTAPIH h = nullptr;
};

TEST_F(Answers, DocumentsAndMarks) {
    Base small;
    ASSERT_TRUE(makeBase(&small, "small",
                         {{"a.txt", "alpha beta"},
                          {"b.txt", "gamma"},
                          {"t.x", "delta"},
                          {"c.txt", "a b b b c"},
                          {"e.txt", "b a c"},
                          {"g.txt", "gnu general public license this license the gnu"}},
                         {{"a.txt", {"alice smith", "kit-one"}}, {"b.txt", {"bob", ""}}, {"t.x", {"alice", "kit"}}}));
    // 300 words that one wildcard stands for, beside the small text.
    Base wide;
    std::string many;
    // Builds wq1000 to wq1299: 300 distinct words, each containing q, so *q* matches all of them.
    for (int i = 0; i < 300; i++) many += (i ? " wq" : "wq") + std::to_string(1000 + i);
    ASSERT_TRUE(makeBase(&wide, "wide", {{"a.txt", "alpha beta"}, {"w.txt", many}}));

    // Every document with all its words marked, files in name order as answer prints them.
    const std::string every =
        "a.txt: [alpha] [beta] / b.txt: [gamma] / c.txt: [a] [b] [b] [b] [c] / e.txt: [b] [a] [c] / "
        "g.txt: [gnu] [general] [public] [license] [this] [license] [the] [gnu] / t.x: [delta]";
    // Every document unmarked. The not cases splice its tail from " / b" onward after a.txt's
    // line, which gives all files with only alpha marked.
    const std::string none =
        "a.txt: alpha beta / b.txt: gamma / c.txt: a b b b c / e.txt: b a c / "
        "g.txt: gnu general public license this license the gnu / t.x: delta";
    struct Case {
        const char* query;
        std::string want;
    } cases[] = {
        // Only the items of branches that hold are marked.
        {"\"*\" zz | alpha", "a.txt: [alpha] beta"},
        {"alpha | zz (alpha-* | p)", "a.txt: [alpha] beta"},
        {"(x | \"* beta\") gamma | alpha", "a.txt: [alpha] beta"},
        {"(alpha not beta) | beta", "a.txt: alpha [beta]"},
        {"alpha | not zz \"* beta\"", "a.txt: [alpha] [beta]"},
        {"(gnu 97: bob) | beta", "a.txt: alpha [beta]"},
        {"(alpha 97: alice) | gamma", "a.txt: [alpha] beta / b.txt: [gamma]"},
        {"(alpha 113: zz*) | beta", "a.txt: alpha [beta]"},
        // An alternative that holds everywhere keeps the others' marks; *
        // marks every word.
        {"*", every},
        {"* | alpha", every},
        {"\"*\"", every},
        {"not zz? | alpha", "a.txt: [alpha] beta" + none.substr(none.find(" / b"))},
        {"alpha | not zz*", "a.txt: [alpha] beta" + none.substr(none.find(" / b"))},
        {"* alpha", "a.txt: [alpha] [beta]"},
        {"not *", ""},
        // A bare star in a catalogue field is one word, as in the text.
        {"97: alice-*", "a.txt: alpha beta"},
        {"97: \"alice *\"", "a.txt: alpha beta"},
        {"97: \"* smith\"", "a.txt: alpha beta"},
        {"113: kit-*", "a.txt: alpha beta"},
        {"100: t-*", "t.x: delta"},
        {"100: *.x", "t.x: delta"},
        {"110: xyz-*", ""},
        {"97: \"alice *\" | gamma", "a.txt: alpha beta / b.txt: [gamma]"},
        // Stars alone: joined by a hyphen they are two words; in a field,
        // any word of it.
        {"*-*", "a.txt: [alpha] [beta] / c.txt: [a] [b] [b] [b] [c] / e.txt: [b] [a] [c] / "
                "g.txt: [gnu] [general] [public] [license] [this] [license] [the] [gnu]"},
        {"113: *", "a.txt: alpha beta / t.x: delta"},
        {"113: not *", "b.txt: gamma / c.txt: a b b b c / e.txt: b a c / "
                       "g.txt: gnu general public license this license the gnu"},
        // Proximity: one occurrence per item, a repeated item is another word.
        {"[a b c]~0", "e.txt: [b] [a] [c]"},
        {"[a b c]~1", "c.txt: [a] b [b] b [c] / e.txt: [b] [a] [c]"},
        {"[a b c]~2", "c.txt: [a] [b] [b] [b] [c] / e.txt: [b] [a] [c]"},
        {"[a c]~2", "e.txt: b [a] [c]"},
        {"[a c]~3", "c.txt: [a] b b b [c] / e.txt: b [a] [c]"},
        {"[gnu license]~1", "g.txt: gnu general public license this [license] the [gnu]"},
        {"[gnu license this]~1", "g.txt: gnu general public license [this] [license] the [gnu]"},
        {"[gnu \"general public\" this]~1", "g.txt: [gnu] [general] [public] license [this] license the gnu"},
    };
    // All cases share one open base. err starts at -1, so a search that never sets it fails the
    // check.
    FTBH base = open(small, "small");
    for (const Case& c : cases) {
        int err = -1;
        EXPECT_EQ(answer(h, base, small.texts, engineQuery(c.query), &err), c.want) << c.query;
        EXPECT_EQ(err, 0) << c.query;
    }
    FTBH w = open(wide, "wide");
    int err = -1;
    // zz is in no document, so only the alpha branch holds. The 300 words matched by *q* must
    // leave no marks and no error.
    EXPECT_EQ(answer(h, w, wide.texts, engineQuery("*q* zz | alpha"), &err), "a.txt: [alpha] beta");
    EXPECT_EQ(err, 0);
}

// A model of the rules over texts of single-blank-separated words.
struct Model {
    // Holds a reference, so a Model must not outlive its word list; in modelAnswer it is a
    // temporary inside one statement.
    const std::vector<std::string>& words;
    // Occurrences as [start, end) of a word or phrase (its words, "*" any
    // one word, a trailing '*' a prefix).
    static bool wordIs(const std::string& pat, const std::string& w) {
        // A trailing * makes the rest a prefix, so "a*" matches ant but not bee, and a word
        // shorter than the prefix never matches. ? is not modelled, and Gen never produces it.
        if (pat == "*") return true;
        if (!pat.empty() && pat.back() == '*') return w.compare(0, pat.size() - 1, pat, 0, pat.size() - 1) == 0;
        return pat == w;
    }
    // A word is treated as a one-word phrase. Each window of consecutive words that matches item
    // by item gives [s, s+length). Other kinds have an empty word and so no occurrences.
    std::vector<std::pair<int, int>> occ(const QT& q) const {
        std::vector<std::string> ph = q.kind == QT::Phrase ? q.words : std::vector<std::string>{q.word};
        std::vector<std::pair<int, int>> out;
        for (size_t s = 0; s + ph.size() <= words.size(); s++) {
            bool ok = true;
            for (size_t j = 0; j < ph.size() && ok; j++) ok = wordIs(ph[j], words[s + j]);
            if (ok) out.push_back({int(s), int(s + ph.size())});
        }
        return out;
    }
    bool eval(const QT& q, std::set<int>* marks) const {
        switch (q.kind) {
            case QT::Word:
                // A bare * holds in every text, even an empty one, and marks all of its words.
                if (q.word == "*") {
                    for (size_t i = 0; i < words.size(); i++) marks->insert(int(i));
                    return true;
                }
                [[fallthrough]];
            case QT::Phrase: {
                auto o = occ(q);
                for (const auto& x : o)
                    for (int i = x.first; i < x.second; i++) marks->insert(i);
                return !o.empty();
            }
            case QT::Not: {
                // The operand's marks go to a discarded set, so nothing under a not is ever
                // marked.
                std::set<int> none;
                return !eval(q.kids[0], &none);
            }
            case QT::And: {
                // Marks are gathered apart and merged only when every kid holds, so a failing AND
                // adds none. Kids after the first failure are not evaluated.
                std::set<int> m;
                for (const QT& k : q.kids)
                    if (!eval(k, &m)) return false;
                marks->insert(m.begin(), m.end());
                return true;
            }
            case QT::Or: {
                bool any = false;
                // eval stands before ||, so every kid is evaluated and each branch that holds adds
                // its marks. A branch that fails adds none.
                for (const QT& k : q.kids) any = eval(k, marks) || any;
                return any;
            }
            case QT::Near: {
                // Every choice of one occurrence per item.
                std::vector<std::vector<std::pair<int, int>>> occs;
                for (const QT& k : q.kids) occs.push_back(occ(k));
                // pick holds one occurrence index per item and is stepped like an odometer below.
                std::vector<size_t> pick(occs.size(), 0);
                // An item with no occurrence makes the group false. Checking this first keeps
                // occs[i][0] from being read on an empty list.
                for (const auto& o : occs)
                    if (o.empty()) return false;
                bool any = false;
                for (;;) {
                    std::vector<std::pair<int, int>> chosen;
                    for (size_t i = 0; i < occs.size(); i++) chosen.push_back(occs[i][pick[i]]);
                    std::sort(chosen.begin(), chosen.end());
                    bool ok = true;
                    // After sorting by start, each gap from one occurrence's end to the next one's
                    // start must be at most n. For [a b c]~1 in "a b b b c", a at [0,1), the
                    // second b at [2,3) and c at [4,5) leave gaps of 1 and 1, so words 0, 2 and 4
                    // are marked. The first b would leave a gap of 2 before c.
                    for (size_t i = 1; i < chosen.size() && ok; i++) ok = chosen[i].first - chosen[i - 1].second <= q.n;
                    if (ok) {
                        any = true;
                        for (const auto& x : chosen)
                            for (int i = x.first; i < x.second; i++) marks->insert(i);
                    }
                    size_t i = 0;
                    while (i < pick.size() && ++pick[i] == occs[i].size()) pick[i++] = 0;
                    if (i == pick.size()) break;
                }
                return any;
            }
            // Fields are outside the model and never hold, and Gen never makes them.
            case QT::Field:
                break;
        }
        return false;
    }
};

std::string modelAnswer(const std::map<std::string, std::string>& texts, const QT& q) {
    std::string out;
    for (const auto& t : texts) {
        std::vector<std::string> words = split(t.second);
        std::set<int> marks;
        // A document is listed only if the whole query holds. Its marks are word indexes, printed
        // in the same format as answer.
        if (!Model{words}.eval(q, &marks)) continue;
        std::string line = t.first + ":";
        for (size_t i = 0; i < words.size(); i++) line += marks.count(int(i)) ? " [" + words[i] + "]" : " " + words[i];
        out += (out.empty() ? "" : " / ") + line;
    }
    return out;
}

// Random queries over a vocabulary of five words.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}
    // Returns 0 to n-1; n must be positive.
    int pick(int n) { return int(rng_() % unsigned(n)); }
    std::string word() {
        static const char* const kWords[] = {"ant", "bee", "cat", "dog", "eel"};
        return kWords[pick(5)];
    }
    std::string text() {
        std::string s;
        // Builds one to eight words from the vocabulary.
        for (int i = 0, n = 1 + pick(8); i < n; i++) s += (i ? " " : "") + word();
        return s;
    }
    QT leaf() {
        QT q;
        // Out of ten: six plain words, one one-letter prefix such as "c*", one bare *, and two
        // phrases of two or three words, each of which is * one time in five.
        int k = pick(10);
        if (k < 6) {
            q.word = word();
        } else if (k == 6) {
            q.word = word().substr(0, 1) + "*";
        } else if (k == 7) {
            q.word = "*";
        } else {
            q.kind = QT::Phrase;
            for (int i = 0, n = 2 + pick(2); i < n; i++) q.words.push_back(pick(5) ? word() : "*");
        }
        return q;
    }
    QT tree(int depth) {
        // At depth 0 the result is always a leaf, so a tree has at most depth+1 levels. Otherwise
        // k picks: 0-1 a leaf, 2 And, 3 Or, 4 Not, 5 Near.
        int k = depth > 0 ? pick(6) : 0;
        if (k <= 1) return leaf();
        QT q;
        if (k == 2 || k == 3) {
            q.kind = k == 2 ? QT::And : QT::Or;
            for (int i = 0, n = 2 + pick(2); i < n; i++) q.kids.push_back(tree(depth - 1));
            // One AND in three gets an extra negated kid.
            if (q.kind == QT::And && pick(3) == 0) {
                QT n;
                n.kind = QT::Not;
                n.kids.push_back(tree(depth - 1));
                q.kids.push_back(std::move(n));
            }
        } else if (k == 4) {
            q.kind = QT::Not;
            q.kids.push_back(tree(depth - 1));
        } else {
            q.kind = QT::Near;
            q.n = pick(3);
            for (int i = 0, n = 2 + pick(2); i < n; i++) {
                QT l = leaf();
                // A bare * is never a proximity item, but prefix stars and stars inside phrases
                // still can be.
                if (l.kind == QT::Word && l.word == "*") l.word = word();
                q.kids.push_back(std::move(l));
            }
        }
        return q;
    }
    // Writes the tree back in the users' notation for failure messages, with And and Or in
    // parentheses and Near as [items]~N.
    std::string show(const QT& q) {
        std::string s;
        switch (q.kind) {
            case QT::Word:
                return q.word;
            case QT::Phrase:
                for (const std::string& w : q.words) s += (s.empty() ? "\"" : " ") + w;
                return s + "\"";
            case QT::Not:
                return "not " + show(q.kids[0]);
            case QT::Field:
                return std::to_string(q.n) + ": " + show(q.kids[0]);
            case QT::And:
            case QT::Or:
            case QT::Near:
                for (const QT& k : q.kids) s += (s.empty() ? "" : q.kind == QT::Or ? " | " : " ") + show(k);
                return q.kind == QT::Near ? "[" + s + "]~" + std::to_string(q.n) : "(" + s + ")";
        }
        return s;
    }

private:
    std::mt19937 rng_;
};

// The engine against the model over random tiny bases and queries.
// FT_ANSWERS_SEED=N repeats a run.
TEST_F(Answers, AgreeWithTheModelOnRandomQueries) {
    // The seed comes from the clock by default. SCOPED_TRACE attaches the seed in use to every
    // failure, so FT_ANSWERS_SEED can replay the run.
    unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    if (const char* s = getenv("FT_ANSWERS_SEED")) seed = unsigned(strtoul(s, nullptr, 10));
    SCOPED_TRACE("FT_ANSWERS_SEED=" + std::to_string(seed));
    Gen g(seed);
    // The deadline cuts only the queries; later rounds still build their bases.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int failures = 0;
    // Each of the four rounds uses a fresh base, and everything stops after five disagreements.
    for (int round = 0; round < 4 && failures < 5; round++) {
        std::map<std::string, std::string> texts;
        // 10 to 29 documents from d100.txt upward; three-digit numbers keep name order the same as
        // number order.
        for (int i = 0, n = 10 + g.pick(20); i < n; i++) texts["d" + std::to_string(100 + i) + ".txt"] = g.text();
        Base b;
        // Each round's base gets its own name, r0 to r3.
        std::string name = "r" + std::to_string(round);
        ASSERT_TRUE(makeBase(&b, name, texts));
        FTBH base = open(b, name.c_str());
        for (int i = 0; i < 60 && failures < 5 && std::chrono::steady_clock::now() < deadline; i++) {
            QT query = g.tree(3);
            int err = -1;
            // The generated tree goes to the engine through engineText, without being shown and
            // read back by Reader.
            std::string got = answer(h, base, texts, q(engineText(query)), &err);
            std::string want = modelAnswer(texts, query);
            if (got != want || err != 0) failures++;
            EXPECT_EQ(got, want) << "query " << g.show(query);
            EXPECT_EQ(err, 0) << "query " << g.show(query);
        }

    }
}

}  // namespace
