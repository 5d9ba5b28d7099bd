// Turns a query tree into the SQL that finds its documents in one base.
//
// The text of the documents is in the full-text table body(text, title); the
// words of the catalogue fields in meta(owner, code, comps, fname); the other
// catalogue fields in docs. A query part that the full-text tables answer
// alone becomes one full-text expression, so that the common queries run as
// a single full-text lookup; everything else (negation on its own, type and
// security numbers, dates, mixtures) becomes an SQL condition on docs.
#ifndef FT_COMPILE_H
#define FT_COMPILE_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FtMatch.h"
#include "FtQuery.h"
#include "FtText.h"

namespace ft {

// A value bound to a "?" of the SQL, in order: text, a number, or (check
// not -1) the documents that check found.
struct Bind {
    bool isText;
    std::string text;
    long long num;
    int check = -1;
};

// A part of the query that the full-text layer cannot answer exactly (a
// proximity group of three or more items, a wildcard for more words than it
// takes in one expression, a bare star in a phrase): the documents that the
// full-text expression fts finds (every document when it is empty) are
// tried one by one against match, over their word maps. The SQL names the
// documents found through "ftin(?, d.id)".
//
// A check with parts needs no word maps where no ranking asks for its marks:
// its documents are the union of the rows that each part (a full-text
// expression in table) finds. A wildcard for thousands of words is such a
// union of expressions of a few hundred words each, and a full-text
// condition under NOT or beside other conditions a check of one part with
// no match tree, so that the search statement tests a bit instead of
// looking each document up in a list.
struct Check {
    std::string fts;  // in body
    MatchPtr match;   // null for a check of parts only
    const char* table = "body";
    std::vector<std::string> parts;
    // A catalogue field's check (table "meta"): the column whose words
    // match is tried on (its own words, no word map), fts the superset in
    // meta; null for the text's checks.
    const char* column = nullptr;
};

// A condition leaf of the match tree (FtMatch.h): an SQL condition on the
// document "d" (docs), with its binds, that tells whether the leaf holds.
struct CondLeaf {
    std::string cond;
    std::vector<Bind> binds;
};

// The statements of one search in one base.
struct Plan {
    std::string sql;       // rows of (document id, rank or NULL)
    std::string listSql;   // the same rows without ranking (rank NULL)
    std::string countSql;  // one row: the number of documents
    std::vector<Bind> binds;
    // The query as the matcher reads it, whose holding branches give a
    // hit's match positions; none when no word of the text can be marked.
    std::vector<MatchPtr> posParts;
    // The values of posParts' condition leaves, by index (none when it has
    // no leaves): each asked per hit.
    std::vector<CondLeaf> conds;
    std::vector<Check> checks;
    // The check whose documents are the whole answer (the statements only
    // test its bits), or -1.
    int onlyCheck = -1;
    bool negated = false;  // the answer is every document but onlyCheck's
};

// Synonyms: the words of a word as a query names them (FtText.h: normal
// forms or stem keys, joined by one blank) to the word lists of the other
// members of its groups.
using Thesaurus = std::map<std::string, std::vector<std::vector<std::string>>>;

// Reads a thesaurus file: one group per line, members separated by commas;
// empty lines and lines starting with "#" skipped. Its words are named under
// the rules of norm (null: the default rules).
Thesaurus parseThesaurus(const std::string& text, Normalizer* norm = nullptr);

// The most words of one wildcard, and the most phrases of one item, that go
// into a full-text expression; beyond them a check decides (the full-text
// layer looks at every alternative for every document it steps over).
constexpr size_t kMaxExpansions = 256;
constexpr size_t kMaxAlternatives = 512;
// The catalogue's words have no word maps: their wildcards always become
// full-text alternatives, up to this many; a query that needs more fails
// with FTE_LIMIT rather than giving a short answer.
constexpr size_t kMaxCatalogueAlternatives = 100000;

// A wildcard pattern as the storage's GLOB reads it (normal forms; * and ?).
// expand(pattern) gives the words of the base that match it.
using Expander = std::function<const std::vector<std::string>*(const std::string& globPattern)>;

// Builds the plan. thes may be null (no expansion). Patterns that need the
// vocabulary are passed to expand; a collecting pass may return null (every
// pattern of the query is still asked for). On a query the engine cannot
// answer, returns false with *why and *err (FTE_QUERY or FTE_LIMIT) when err
// is not null.
bool compilePlan(const QNode& root, const QOptions& opts, const Thesaurus* thes, const Expander& expand,
                 Plan* plan, std::string* why, int* err = nullptr);

}  // namespace ft

#endif
