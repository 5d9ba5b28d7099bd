// Query tree to SQL; see FtCompile.h.
#include "FtCompile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "FtStore.h"
#include "FtText.h"
#include "ftft.h"

namespace ft {

namespace {

// The words of queries when the base gives no rules.
Normalizer* defaultRules() {
    static Normalizer plain;
    return &plain;
}

}  // namespace

Thesaurus parseThesaurus(const std::string& text, Normalizer* norm) {
    if (!norm) norm = defaultRules();
    Thesaurus out;
    for (const std::string& line : contentLines(text)) {
        std::vector<std::vector<std::string>> members;
        size_t s = 0;
        while (s <= line.size()) {
            size_t c = line.find(',', s);
            if (c == std::string::npos) c = line.size();
            std::vector<std::string> w = norm->words(line.substr(s, c - s));
            for (std::string& x : w) x = norm->key(x);
            if (!w.empty()) members.push_back(w);
            s = c + 1;
        }
        for (size_t i = 0; i < members.size(); i++) {
            std::string key;
            for (const std::string& w : members[i]) key += (key.empty() ? "" : " ") + w;
            auto& syn = out[key];
            for (size_t j = 0; j < members.size(); j++)
                if (j != i && members[j] != members[i]) syn.push_back(members[j]);
        }
    }
    return out;
}

namespace {

enum { kNoTable = -1, kBody = 0, kMeta = 1 };
// The condition that a document is in a check's set (the set bound to "?").
const std::string kInCheck = "ftin(?, d.id)";
const char* const kTableName[] = {"body", "meta"};

// One alternative of an item: a phrase of words, the last maybe a prefix.
using Alt = Phrase;

// What one query part matches: (fts in table) AND cond.
struct Expr {
    int table = kNoTable;
    std::string fts;
    std::string cond;
    std::vector<Bind> binds;
    // What the part means, as the matcher reads it (text items, with
    // condition leaves for what the words cannot decide): which branches
    // hold for a hit, and so which words it marks. Null only for a part
    // that always holds and marks nothing, or for nothing.
    MatchPtr pos;
    bool nothing = false;
    bool all() const { return !nothing && fts.empty() && cond.empty(); }
};

Expr nothingExpr() {
    Expr e;
    e.nothing = true;
    return e;
}

Bind textBind(const std::string& s) { return Bind{true, s, 0}; }
Bind numBind(long long n) { return Bind{false, "", n}; }

std::string quoteAlt(const Alt& a) {
    std::string s = "\"";
    for (size_t i = 0; i < a.toks.size(); i++) s += (i ? " " : "") + a.toks[i];
    s += "\"";
    if (a.prefix) s += " *";
    return s;
}

std::string joinAlts(const std::vector<Alt>& alts) {
    if (alts.size() == 1) return quoteAlt(alts[0]);
    std::string s = "(";
    for (size_t i = 0; i < alts.size(); i++) s += (i ? " OR " : "") + quoteAlt(alts[i]);
    return s + ")";
}

// How a field is searched.
struct FieldInfo {
    int table;           // kBody, kMeta, or kNoTable for docs columns
    const char* column;  // full-text column filter, or the docs column
    bool numeric;
    bool date;
};

FieldInfo fieldInfo(int f) {
    switch (f) {
        case FTF_TITLE:
            return {kBody, "title", false, false};
        case FTF_OWNER:
            return {kMeta, "owner", false, false};
        case FTF_CODE:
            return {kMeta, "code", false, false};
        case FTF_COMPONENTS:
            return {kMeta, "comps", false, false};
        case FTF_FILE:
            return {kMeta, "fname", false, false};
        case FTF_TYPE:
            return {kNoTable, "type", true, false};
        case FTF_SECURITY:
            return {kNoTable, "security", true, false};
        case FTF_DATE:
            return {kNoTable, "date", false, true};
        case FTF_MODIFIED:
            return {kNoTable, "mdate", false, true};
        default:
            return {kBody, nullptr, false, false};
    }
}

std::string withFilter(const FieldInfo& fi, const std::string& fts) {
    if (!fi.column) return fts;
    return std::string(fi.column) + " : " + (fts[0] == '(' ? fts : "(" + fts + ")");
}

class Compiler {
public:
    Compiler(const QOptions& o, const Thesaurus* t, const Expander& e) : opts_(o), thes_(t), expand_(e) {}

    bool failed = false;
    int failErr = FTE_QUERY;
    std::string why;
    std::vector<Check> checks;
    std::vector<CondLeaf> leaves;

    Expr compile(const QNode& n, int field, bool positive) {
        FieldInfo fi = fieldInfo(field);
        switch (n.kind) {
            case QNode::All:
                return Expr();
            case QNode::Field:
                return compile(*n.kids[0], n.n, positive);
            case QNode::Not: {
                Expr c = compile(*n.kids[0], field, !positive);
                if (c.nothing) return Expr();
                if (c.all()) return nothingExpr();
                Expr e;
                condBinds_.clear();
                e.cond = "NOT (" + toCond(c, !positive) + ")";
                e.binds = std::move(condBinds_);
                condBinds_.clear();
                e.pos = MatchNode::andOf({}, {c.pos});
                return e;
            }
            case QNode::And:
                return combineAnd(n.kids, field, positive);
            case QNode::Or:
                return combineOr(n.kids, field, positive);
            case QNode::Near:
                return near(n, field, positive);
            case QNode::Date: {
                if (!fi.date) {
                    fail("a date comparison outside a date field");
                    return nothingExpr();
                }
                Expr e;
                e.cond = std::string("d.") + fi.column + (n.n == '>' ? " > ?" : " < ?");
                e.binds.push_back(numBind(n.date));
                e.pos = leaf(e.cond, e.binds);
                return e;
            }
            case QNode::Word:
            case QNode::Phrase: {
                if (fi.date) {
                    fail("field " + std::to_string(field) + " takes a date comparison");
                    return nothingExpr();
                }
                if (fi.numeric) return numberExpr(n, fi);
                bool all = false;
                Term t;
                if (!termOf(n, fi, &t, &all)) return nothingExpr();
                if (all) return anyWord(fi);
                return termExpr(t, fi);
            }
        }
        return nothingExpr();
    }

    // The SQL condition on d for e; appends its binds to condBinds_.
    std::string toCond(const Expr& e, bool /*positive*/) {
        if (e.nothing) return "0";
        if (e.all()) return "1";
        std::string c;
        if (!e.fts.empty()) {
            const char* t = kTableName[e.table];
            // The documents of the expression become a check's set: one
            // bit to test per row of the statement.
            c = kInCheck;
            Bind b = numBind(0);
            b.check = int(checks.size());
            condBinds_.push_back(b);
            checks.push_back(Check{e.fts, nullptr, t, {e.fts}});
        }
        if (!e.cond.empty()) {
            if (!c.empty()) c = "(" + c + " AND (" + e.cond + "))";
            else c = e.cond;
            condBinds_.insert(condBinds_.end(), e.binds.begin(), e.binds.end());
        }
        return c;
    }

private:
    Normalizer* norm() const { return opts_.text ? opts_.text : defaultRules(); }

    // A condition leaf of the match tree: the SQL condition on d that
    // decides it for a hit.
    MatchPtr leaf(const std::string& cond, const std::vector<Bind>& binds) {
        leaves.push_back(CondLeaf{cond, binds});
        return MatchNode::condition(int(leaves.size() - 1));
    }

    // A word of stars alone: in the text, every document (and every word
    // marked); in a catalogue field, the documents whose field holds a word
    // (a letter or digit, or any character past ASCII).
    Expr anyWord(const FieldInfo& fi) {
        Expr e;
        if (fi.table == kBody) {
            if (!fi.column) e.pos = MatchNode::orOf({MatchNode::always(), MatchNode::item({Alt{{"*"}, false}}, false)});
            return e;
        }
        const char* col = fi.column && std::string(fi.column) == "fname" ? "file" : fi.column;
        if (!col || std::string(col) == "code") return e;  // every document has a code
        std::string v = std::string("coalesce(d.") + col + ", '')";
        e.cond = "(" + v + " GLOB ? OR " + v + " GLOB ?)";
        e.binds = {textBind("*[0-9A-Za-z]*"), textBind("*[^\x01-\x7f]*")};
        e.binds[1].text = std::string("*[^") + char(1) + "-" + char(127) + "]*";
        e.pos = leaf(e.cond, e.binds);
        return e;
    }

    // The leaf of a full-text expression on the catalogue's words.
    MatchPtr metaLeaf(const std::string& fts) {
        return leaf("EXISTS (SELECT 1 FROM meta WHERE meta MATCH ? AND meta.rowid = d.id)", {textBind(fts)});
    }

    void fail(const std::string& w, int err = FTE_QUERY) {
        if (!failed) {
            failed = true;
            failErr = err;
            why = w;
        }
    }

    Expr numberExpr(const QNode& n, const FieldInfo& fi) {
        if (n.kind != QNode::Word || n.word.empty() || n.word.size() > 18) return nothingExpr();
        const char* s = n.word.c_str();
        const char* p = s + (*s == '-');
        if (!*p) return nothingExpr();
        for (; *p; p++)
            if (!isdigit((unsigned char)*p)) return nothingExpr();
        Expr e;
        e.cond = std::string("d.") + fi.column + " = ?";
        e.binds.push_back(numBind(atoll(s)));
        e.pos = leaf(e.cond, e.binds);
        return e;
    }

    // One word of the query as written: what the matcher looks for, and
    // how the full-text layer finds it.
    struct Tok {
        enum Kind { Exact, Prefix, Glob, AnyWord } kind;
        std::string text;  // the word, the prefix's stem, or the pattern ("*" for AnyWord)
        const std::vector<std::string>* words;  // Glob: its words; null while collecting
    };

    // An item (a word or phrase, or an OR of them inside a group): the
    // matcher's phrases, and either the exact full-text alternatives or a
    // full-text expression that holds wherever the item does ("" when none).
    struct Term {
        std::vector<Alt> match;
        bool exact = true;
        std::vector<Alt> alts;
        std::string superset;
        std::vector<std::string> unionParts;  // not exact: the expressions whose union it is, when known
    };

    // Splits a word of the query into its parts (a hyphen or other
    // separator makes several); the last part of the item may be a prefix.
    // *allStar: the word is nothing but stars. false: a part matches nothing.
    bool tokens(const std::string& word, bool lastWord, bool inPhrase, std::vector<Tok>* out, bool* allStar) {
        std::vector<std::string> raw = queryParts(word, kAnyRun, kAnyOne);
        *allStar = false;
        size_t stars = 0;
        for (const std::string& r : raw)
            if (r.find_first_not_of(kAnyRun) == std::string::npos) stars++;
        // A word of stars alone is any word; stars joined by separators
        // ("*-*") are a phrase of that many words.
        if (!inPhrase && raw.size() == 1 && stars == 1) {
            *allStar = true;
            return true;
        }
        const std::string wild = std::string(1, kAnyRun) + kAnyOne;
        for (size_t i = 0; i < raw.size(); i++) {
            const std::string& r = raw[i];
            if (r.find_first_not_of(kAnyRun) == std::string::npos) {
                // A star standing alone between separators is one word.
                out->push_back(Tok{Tok::AnyWord, "*", nullptr});
                continue;
            }
            size_t w = r.find_first_of(wild);
            if (w == std::string::npos) {
                std::string k = norm()->key(r);
                if (!k.empty()) out->push_back(Tok{Tok::Exact, k, nullptr});  // no word of a text has no normal form
                continue;
            }
            size_t lastLit = r.find_last_not_of(kAnyRun);
            bool trailingOnly = w == lastLit + 1 && r.find(kAnyOne) == std::string::npos;
            if (trailingOnly && lastWord && i + 1 == raw.size()) {
                out->push_back(Tok{Tok::Prefix, norm()->fold(r.substr(0, lastLit + 1)), nullptr});
                continue;
            }
            // The literal runs under the base's rules, the wildcards as they are.
            std::string glob, lit;
            for (char ch : r) {
                if (ch != kAnyRun && ch != kAnyOne) {
                    lit.push_back(ch);
                    continue;
                }
                norm()->fold(lit.data(), lit.size(), &glob);
                lit.clear();
                glob.push_back(ch == kAnyRun ? '*' : '?');
            }
            norm()->fold(lit.data(), lit.size(), &glob);
            const std::vector<std::string>* words = expand_(glob);
            if (words && words->empty()) return false;
            out->push_back(Tok{Tok::Glob, glob, words});
        }
        return true;
    }

    // The full-text alternatives of a row of tokens; false when they would
    // be more than maxAlts or a wildcard more than maxWords words.
    static bool alternativesOf(const std::vector<Tok>& toks, size_t maxWords, size_t maxAlts, std::vector<Alt>* out) {
        out->assign(1, Alt{});
        for (const Tok& t : toks) {
            if (t.kind == Tok::AnyWord) return false;
            if (t.kind != Tok::Glob) {
                for (Alt& a : *out) {
                    a.toks.push_back(t.text);
                    a.prefix = t.kind == Tok::Prefix;
                }
                continue;
            }
            // While collecting, the pattern stands in for its words.
            std::vector<std::string> self{t.text};
            const std::vector<std::string>& words = t.words ? *t.words : self;
            if (words.size() > maxWords || out->size() * words.size() > maxAlts) return false;
            std::vector<Alt> next;
            for (const Alt& a : *out)
                for (const std::string& w : words) {
                    Alt n = a;
                    n.toks.push_back(w);
                    n.prefix = false;
                    next.push_back(std::move(n));
                }
            out->swap(next);
        }
        return true;
    }

    // A full-text expression that holds wherever the tokens stand in a row:
    // all of them, each as itself, its words or the literal start of its
    // pattern; "" when none of them says anything.
    static std::string supersetOf(const std::vector<Tok>& toks) {
        std::vector<std::string> parts;
        for (const Tok& t : toks) {
            if (t.kind == Tok::Exact) {
                parts.push_back(quoteAlt(Alt{{t.text}, false}));
            } else if (t.kind == Tok::Prefix) {
                parts.push_back(quoteAlt(Alt{{t.text}, true}));
            } else if (t.kind == Tok::Glob) {
                std::vector<Alt> words;
                if (t.words && t.words->size() <= kMaxExpansions) {
                    for (const std::string& w : *t.words) words.push_back(Alt{{w}, false});
                    parts.push_back(joinAlts(words));
                } else {
                    size_t stem = t.text.find_first_of("*?");
                    if (stem > 0) parts.push_back(quoteAlt(Alt{{t.text.substr(0, stem)}, true}));
                }
            }
        }
        return andText(parts);
    }

    static std::string andText(const std::vector<std::string>& parts) {
        if (parts.size() == 1) return parts[0];
        std::string s;
        for (size_t i = 0; i < parts.size(); i++) s += (i ? " AND (" : "(") + parts[i] + ")";
        return s;
    }

    // The term of a word or phrase node. *all: it matches any word; false:
    // it matches nothing.
    bool termOf(const QNode& n, const FieldInfo& fi, Term* t, bool* all) {
        *all = false;
        std::vector<Tok> toks;
        if (n.kind == QNode::Word) {
            if (!tokens(n.word, true, false, &toks, all)) return false;
            if (*all) return true;
        } else {
            for (size_t i = 0; i < n.words.size(); i++) {
                bool star;
                if (!tokens(n.words[i], i + 1 == n.words.size(), true, &toks, &star)) return false;
            }
        }
        if (toks.empty()) {
            *all = n.kind == QNode::Phrase;
            return *all;
        }
        Alt written;
        bool plain = true;
        for (const Tok& k : toks) {
            written.toks.push_back(k.text);
            written.prefix = k.kind == Tok::Prefix;
            plain = plain && k.kind == Tok::Exact;
        }
        t->match.push_back(written);
        if (fi.table == kMeta) {
            // No word maps to check against: every alternative, or a failure.
            if (!alternativesOf(toks, SIZE_MAX, kMaxCatalogueAlternatives, &t->alts)) {
                bool star = std::any_of(toks.begin(), toks.end(), [](const Tok& k) { return k.kind == Tok::AnyWord; });
                if (!star) {
                    fail("a wildcard in a catalogue field stands for too many words", FTE_LIMIT);
                    return false;
                }
                // A bare star is one word: the field's words are read and
                // matched one document at a time (see Check::column).
                t->alts.clear();
                t->exact = false;
                std::vector<Tok> rest;
                for (const Tok& k : toks)
                    if (k.kind != Tok::AnyWord) rest.push_back(k);
                std::vector<Alt> restAlts;
                if (!rest.empty() && alternativesOf(rest, SIZE_MAX, kMaxCatalogueAlternatives, &restAlts))
                    for (const Alt& a : restAlts) {
                        // Each word on its own: the star lies between them.
                        std::string all;
                        for (size_t i = 0; i < a.toks.size(); i++) {
                            Alt one{{a.toks[i]}, a.prefix && i + 1 == a.toks.size()};
                            all += (i ? " AND " : "") + quoteAlt(one);
                        }
                        t->superset += (t->superset.empty() ? "(" : " OR (") + all + ")";
                    }
            }
        } else {
            t->exact = alternativesOf(toks, kMaxExpansions, kMaxAlternatives, &t->alts);
            if (!t->exact) {
                t->alts.clear();
                t->superset = supersetOf(toks);
                // One pattern alone: its words, a few hundred an expression.
                if (toks.size() == 1 && toks[0].kind == Tok::Glob && toks[0].words) {
                    const std::vector<std::string>& ws = *toks[0].words;
                    for (size_t i = 0; i < ws.size(); i += kMaxExpansions) {
                        std::vector<Alt> chunk;
                        for (size_t j = i; j < ws.size() && j < i + kMaxExpansions; j++)
                            chunk.push_back(Alt{{ws[j]}, false});
                        t->unionParts.push_back(withFilter(fi, joinAlts(chunk)));
                    }
                }
            }
        }
        if (plain && n.kind == QNode::Word && thes_ && opts_.thesaurus) {
            auto it = thes_->find(joinWords(written.toks));
            if (it != thes_->end())
                for (const auto& syn : it->second) {
                    t->match.push_back(Alt{syn, false});
                    t->alts.push_back(Alt{syn, false});
                }
        }
        return true;
    }

    static std::string joinWords(const std::vector<std::string>& w) {
        std::string key;
        for (const std::string& t : w) key += (key.empty() ? "" : " ") + t;
        return key;
    }

    // A part decided by a check (see Check): the documents the check finds,
    // with the superset's words for the ranking when there is one.
    Expr checked(const FieldInfo& fi, const std::string& superset, MatchPtr match,
                 std::vector<std::string> parts = {}) {
        Expr e;
        e.table = kBody;
        if (!superset.empty()) e.fts = withFilter(fi, superset);
        e.cond = kInCheck;
        Bind b = numBind(0);
        b.check = int(checks.size());
        e.binds.push_back(b);
        e.pos = match;
        checks.push_back(Check{e.fts, std::move(match), "body", std::move(parts)});
        return e;
    }

    Expr termExpr(Term& t, const FieldInfo& fi) {
        if (!t.exact && fi.table == kMeta) {
            // The field's own words decide: a check that reads them.
            Expr e;
            e.table = kBody;
            e.cond = kInCheck;
            Bind b = numBind(0);
            b.check = int(checks.size());
            e.binds.push_back(b);
            e.pos = leaf(kInCheck, e.binds);
            Check c{t.superset.empty() ? "" : withFilter(fi, t.superset), MatchNode::item(t.match, false), "meta", {}};
            c.column = fi.column;
            checks.push_back(std::move(c));
            return e;
        }
        MatchPtr pos = MatchNode::item(t.match, fi.column != nullptr);
        if (!t.exact) return checked(fi, t.superset, pos, std::move(t.unionParts));
        Expr e;
        e.table = fi.table;
        e.fts = withFilter(fi, joinAlts(t.alts));
        e.pos = fi.table == kMeta ? metaLeaf(e.fts) : pos;
        return e;
    }

    // Gathers the items of a proximity group: word-like items into terms,
    // the rest into others. false: an item matches nothing.
    bool nearItems(const QNode& n, const FieldInfo& fi, std::vector<Term>* terms, std::vector<const QNode*>* others) {
        for (const auto& k : n.kids) {
            switch (k->kind) {
                case QNode::And:
                case QNode::Near:
                    if (!nearItems(*k, fi, terms, others)) return false;
                    break;
                case QNode::Word:
                case QNode::Phrase: {
                    bool all;
                    Term t;
                    if (!termOf(*k, fi, &t, &all)) return false;
                    if (!all) terms->push_back(std::move(t));
                    break;
                }
                case QNode::Or: {
                    bool wordsOnly = true;
                    for (const auto& o : k->kids)
                        if (o->kind != QNode::Word && o->kind != QNode::Phrase) wordsOnly = false;
                    if (!wordsOnly) {
                        others->push_back(k.get());
                        break;
                    }
                    Term any;
                    std::vector<std::string> supersets;
                    bool some = false, every = false;
                    for (const auto& o : k->kids) {
                        bool all;
                        Term t;
                        if (!termOf(*o, fi, &t, &all)) {
                            if (failed) return false;
                            continue;  // this alternative matches nothing
                        }
                        if (all) every = true;
                        some = true;
                        any.match.insert(any.match.end(), t.match.begin(), t.match.end());
                        any.alts.insert(any.alts.end(), t.alts.begin(), t.alts.end());
                        any.exact = any.exact && t.exact;
                        supersets.push_back(t.exact ? joinAlts(t.alts) : t.superset);
                    }
                    if (every) break;
                    if (!some) return false;
                    if (any.exact && any.alts.size() > kMaxAlternatives && fi.table == kBody) any.exact = false;
                    if (!any.exact) {
                        any.alts.clear();
                        bool each = std::find(supersets.begin(), supersets.end(), "") == supersets.end();
                        if (each) {
                            for (size_t i = 0; i < supersets.size(); i++)
                                any.superset += (i ? " OR (" : "((") + supersets[i] + ")";
                            any.superset += ")";
                        }
                    }
                    terms->push_back(std::move(any));
                    break;
                }
                default:
                    others->push_back(k.get());
            }
        }
        return true;
    }

    Expr near(const QNode& n, int field, bool positive) {
        FieldInfo fi = fieldInfo(field);
        if (fi.numeric || fi.date) return combineAnd(n.kids, field, positive);
        std::vector<Term> terms;
        std::vector<const QNode*> others;
        if (!nearItems(n, fi, &terms, &others)) return nothingExpr();
        if (terms.size() > kMaxNearItems) {
            fail("a proximity group of more than " + std::to_string(kMaxNearItems) + " items", FTE_LIMIT);
            return nothingExpr();
        }
        int distance = n.n < 0 ? 0 : n.n;
        Expr e;
        bool exact = true;
        size_t combos = 1;
        for (const Term& t : terms) {
            exact = exact && t.exact;
            combos *= std::max<size_t>(1, t.alts.size());
            if (combos > kMaxCatalogueAlternatives) combos = kMaxCatalogueAlternatives + 1;
        }
        if (terms.size() == 1) {
            e = termExpr(terms[0], fi);
        } else if (terms.size() > 1 && exact &&
                   (fi.table == kMeta || (terms.size() == 2 && combos <= kMaxAlternatives))) {
            // The full-text layer's NEAR counts the words between the first
            // item's end and the last one's start: exact for two items. The
            // catalogue's short fields take it for more as well.
            if (combos > kMaxCatalogueAlternatives) {
                fail("a proximity group in a catalogue field stands for too many phrases", FTE_LIMIT);
                return nothingExpr();
            }
            std::vector<std::vector<Alt>> sets{{}};
            for (const Term& t : terms) {
                std::vector<std::vector<Alt>> next;
                for (const auto& c : sets)
                    for (const Alt& o : t.alts) {
                        auto x = c;
                        x.push_back(o);
                        next.push_back(std::move(x));
                    }
                sets.swap(next);
            }
            std::string s;
            for (size_t i = 0; i < sets.size(); i++) {
                s += i ? " OR NEAR(" : "NEAR(";
                for (size_t j = 0; j < sets[i].size(); j++) s += (j ? " " : "") + quoteAlt(sets[i][j]);
                s += ", " + std::to_string(distance) + ")";
            }
            if (sets.size() > 1) s = "(" + s + ")";
            e.table = fi.table;
            e.fts = withFilter(fi, s);
            std::vector<std::vector<Phrase>> items;
            for (Term& t : terms) items.push_back(std::move(t.match));
            e.pos = fi.table == kMeta ? metaLeaf(e.fts) : MatchNode::near(std::move(items), distance, fi.column != nullptr);
        } else if (terms.size() > 1) {
            std::vector<std::string> parts;
            std::vector<std::vector<Phrase>> items;
            for (Term& t : terms) {
                std::string s = t.exact ? joinAlts(t.alts) : t.superset;
                if (!s.empty()) parts.push_back(s);
                items.push_back(std::move(t.match));
            }
            e = checked(fi, andText(parts), MatchNode::near(std::move(items), distance, fi.column != nullptr));
        }
        if (others.empty()) return e;
        std::vector<std::pair<Expr, bool>> parts;
        parts.push_back({std::move(e), false});
        for (const QNode* o : others) addAndPart(*o, field, positive, &parts);
        return andOf(parts, positive);
    }

    void addAndPart(const QNode& k, int field, bool positive, std::vector<std::pair<Expr, bool>>* parts) {
        if (k.kind == QNode::Not) parts->push_back({compile(*k.kids[0], field, !positive), true});
        else parts->push_back({compile(k, field, positive), false});
    }

    Expr combineAnd(const std::vector<std::unique_ptr<QNode>>& kids, int field, bool positive) {
        std::vector<std::pair<Expr, bool>> parts;
        for (const auto& k : kids) addAndPart(*k, field, positive, &parts);
        return andOf(parts, positive);
    }

    Expr andOf(std::vector<std::pair<Expr, bool>>& parts, bool positive) {
        int table = kNoTable;
        for (auto& p : parts) {
            if (!p.second && p.first.nothing) return nothingExpr();
            if (p.second && p.first.all()) return nothingExpr();
            if (!p.second && !p.first.fts.empty() && (table == kNoTable || p.first.table == kBody))
                table = p.first.table;
        }
        std::vector<std::string> pos, neg, conds;
        std::vector<MatchPtr> posNodes, negNodes;
        std::vector<Bind> binds;
        for (auto& p : parts) {
            Expr& x = p.first;
            if (x.pos && !(p.second && x.nothing)) (p.second ? negNodes : posNodes).push_back(x.pos);
            if (!p.second) {
                if (x.all()) continue;
                if (!x.fts.empty() && x.table == table) {
                    pos.push_back(x.fts);
                    if (!x.cond.empty()) {
                        conds.push_back(x.cond);
                        binds.insert(binds.end(), x.binds.begin(), x.binds.end());
                    }
                } else {
                    condBinds_.clear();
                    conds.push_back(toCond(x, positive));
                    binds.insert(binds.end(), condBinds_.begin(), condBinds_.end());
                }
            } else {
                if (x.nothing) continue;
                if (table != kNoTable && x.table == table && x.cond.empty()) {
                    neg.push_back(x.fts);
                } else {
                    condBinds_.clear();
                    conds.push_back("NOT (" + toCond(x, !positive) + ")");
                    binds.insert(binds.end(), condBinds_.begin(), condBinds_.end());
                }
            }
        }
        Expr e;
        if (!pos.empty()) {
            e.table = table;
            if (pos.size() == 1 && neg.empty()) {
                e.fts = pos[0];
            } else {
                std::string s;
                for (size_t i = 0; i < pos.size(); i++) s += (i ? " AND (" : "(") + pos[i] + ")";
                if (!neg.empty()) s = "(" + s + ")";
                // One NOT of them all: each NOT would nest the expression deeper.
                if (neg.size() == 1) s += " NOT (" + neg[0] + ")";
                for (size_t i = 0; neg.size() > 1 && i < neg.size(); i++)
                    s += (i ? " OR (" : " NOT ((") + neg[i] + (i + 1 == neg.size() ? "))" : ")");
                e.fts = s;
            }
        }
        if (posNodes.size() == 1 && negNodes.empty()) e.pos = posNodes[0];
        else if (!posNodes.empty() || !negNodes.empty()) e.pos = MatchNode::andOf(std::move(posNodes), negNodes);
        for (size_t i = 0; i < conds.size(); i++) e.cond += (i ? " AND " : "") + conds[i];
        e.binds = std::move(binds);
        return e;
    }

    Expr combineOr(const std::vector<std::unique_ptr<QNode>>& kids, int field, bool positive) {
        std::vector<Expr> xs;
        std::vector<MatchPtr> truths;
        bool every = false;
        for (const auto& k : kids) {
            Expr x = compile(*k, field, positive);
            if (x.nothing) continue;
            truths.push_back(x.pos ? x.pos : MatchNode::always());
            if (x.all()) every = true;
            else xs.push_back(std::move(x));
        }
        if (every) {
            // Every document; the branches that hold still mark their words.
            Expr e;
            e.pos = truths.size() == 1 ? truths[0] : MatchNode::orOf(truths);
            return e;
        }
        if (xs.empty()) return nothingExpr();
        bool pure = true;
        for (const Expr& x : xs)
            if (x.fts.empty() || !x.cond.empty() || x.table != xs[0].table) pure = false;
        Expr e;
        if (pure) {
            e.table = xs[0].table;
            if (xs.size() == 1) {
                e.fts = xs[0].fts;
            } else {
                for (size_t i = 0; i < xs.size(); i++) e.fts += (i ? " OR (" : "((") + xs[i].fts + ")";
                e.fts += ")";
            }
            e.pos = truths.size() == 1 ? truths[0] : MatchNode::orOf(std::move(truths));
            return e;
        }
        condBinds_.clear();
        for (size_t i = 0; i < xs.size(); i++) e.cond += (i ? " OR " : "(") + toCond(xs[i], positive);
        e.cond += ")";
        e.binds = std::move(condBinds_);
        condBinds_.clear();
        e.pos = truths.size() == 1 ? truths[0] : MatchNode::orOf(std::move(truths));
        return e;
    }

    const QOptions& opts_;
    const Thesaurus* thes_;
    const Expander& expand_;

public:
    std::vector<Bind> condBinds_;
};

}  // namespace

namespace {

// The text is ranked by the engine's own BM25 (the same formula and column
// weights as the table's configured rank, with the documents' lengths kept in
// memory); the catalogue words by the table's rank.
std::string rankOf(int table, const std::string& column) {
    if (table == kBody) return "ftrank(" + column + ", 1.0, 4.0)";
    return "rank";
}

}  // namespace

namespace {

bool marksText(const MatchNode& n) {
    if ((n.kind == MatchNode::Item || n.kind == MatchNode::Near) && !n.titleOnly) return true;
    size_t upTo = n.kind == MatchNode::And ? n.positive : n.kids.size();
    for (size_t i = 0; i < upTo; i++)
        if (n.kids[i] && marksText(*n.kids[i])) return true;
    return false;
}

}  // namespace

bool compilePlan(const QNode& root, const QOptions& opts, const Thesaurus* thes, const Expander& expand, Plan* plan,
                 std::string* why, int* err) {
    *plan = Plan();
    Compiler c(opts, thes, expand);
    Expr e = c.compile(root, FTF_TEXT, true);
    if (c.failed) {
        *why = c.why;
        if (err) *err = c.failErr;
        return false;
    }
    plan->checks = std::move(c.checks);
    if (e.nothing) {
        plan->sql = plan->listSql = "SELECT 0, NULL WHERE 0";
        plan->countSql = "SELECT 0";
        return true;
    }
    if (!e.fts.empty()) {
        const char* t = kTableName[e.table];
        plan->binds.push_back(textBind(e.fts));
        if (e.cond.empty()) {
            std::string rest = std::string(" FROM ") + t + " WHERE " + t + " MATCH ?";
            plan->sql = std::string("SELECT rowid, ") + rankOf(e.table, t) + rest;
            plan->listSql = "SELECT rowid, NULL" + rest;
            plan->countSql = std::string("SELECT count(*) FROM ") + t + " WHERE " + t + " MATCH ?";
        } else {
            std::string from = std::string(" FROM ") + t + " t JOIN docs d ON d.id = t.rowid WHERE t." + t +
                               " MATCH ? AND (" + e.cond + ")";
            plan->sql = std::string("SELECT d.id, ") + rankOf(e.table, "t.body") + from;
            plan->listSql = "SELECT d.id, NULL" + from;
            plan->countSql = "SELECT count(*)" + from;
            plan->binds.insert(plan->binds.end(), e.binds.begin(), e.binds.end());
        }
    } else {
        std::string cond = e.cond.empty() ? "1" : e.cond;
        plan->binds = e.binds;
        if ((cond == kInCheck || cond == "NOT (" + kInCheck + ")") && e.binds.size() == 1 &&
            e.binds[0].check >= 0) {
            plan->onlyCheck = e.binds[0].check;
            plan->negated = cond[0] == 'N';
        }
        plan->countSql = "SELECT count(*) FROM docs d WHERE " + cond;
        plan->sql = plan->listSql = "SELECT d.id, NULL FROM docs d WHERE " + cond;
    }
    // Marks only where some word of the text can be one.
    if (e.pos && marksText(*e.pos)) {
        plan->posParts.push_back(e.pos);
        plan->conds = std::move(c.leaves);
    }
    return true;
}

}  // namespace ft
