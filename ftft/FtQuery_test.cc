// The query text reader and what the common queries compile to: each of them
// must stay one full-text lookup, which is what keeps them fast.
#include "FtQuery.h"

#include <gtest/gtest.h>

#include "FtCompile.h"
#include "ftft.h"

namespace {

// Wraps body the way the query text arrives in these tests: two options (the second sets distance
// 10), then an all-group holding one selector of field 0 whose item is body. It returns the first
// bound text, "" when the first bind is not text, or "error " and the reason.
std::string fts(const std::string& body, std::string* sql = nullptr) {
    ft::QOptions o;
    int err;
    std::string why;
    auto root = ft::parseQuery(("\\C2:1>$v \\C3:10v \\C0t \\C0s " + body + "\\C}\n\n").c_str(), &o, &err, &why);
    if (!root) return "error " + why;
    ft::Plan p;
    // No word has expansions, so no thesaurus words enter the plan.
    ft::Expander none = [](const std::string&) -> const std::vector<std::string>* { return nullptr; };
    if (!ft::compilePlan(*root, o, nullptr, none, &p, &why)) return "error " + why;
    if (sql) *sql = p.sql;
    return p.binds.empty() || !p.binds[0].isText ? "" : p.binds[0].text;
}

TEST(Compile, CommonQueriesAreOneFullTextLookup) {
    struct Case {
        std::string body, want;
    } cases[] = {
        {"FOX ", "\"fox\""},
        {"\\C0t QUICK FOX \\C}\n", "(\"quick\") AND (\"fox\")"},
        {"\\C0u ZEBRA LAZY \\C}\n", "((\"zebra\") OR (\"lazy\"))"},
        {"\\C0t QUICK \\C0x FOX \\C}\n", "((\"quick\")) NOT (\"fox\")"},
        {"\\Cp BROWN FOX \\C}\n", "\"brown fox\""},
        {"E-MAIL ", "\"e mail\""},
        {"FOX\\C-w  ", "\"fox\" *"},
        {"\\C3y ALPHA GAMMA \\C}\n", "NEAR(\"alpha\" \"gamma\", 3)"},
        {"\\C110s LOGO ", "title : (\"logo\")"},
        // Chains of one operator, as the server prints them, stay flat.
        {"\\C0u \\C0u \\C0u A B \\C}\n C \\C}\n D \\C}\n", "((\"a\") OR (\"b\") OR (\"c\") OR (\"d\"))"},
        {"\\C0t \\C0t \\C0t A \\C0x B \\C}\n \\C0x C \\C}\n D \\C}\n",
         "((\"a\") AND (\"d\")) NOT ((\"b\") OR (\"c\"))"},
    };
    for (const Case& c : cases) {
        std::string sql;
        EXPECT_EQ(fts(c.body, &sql), c.want) << c.body;
        // Every case must compile to this one MATCH statement; only the bound text differs.
        EXPECT_EQ(sql, "SELECT rowid, ftrank(body, 1.0, 4.0) FROM body WHERE body MATCH ?") << c.body;
    }
}

TEST(Compile, OtherQueriesUseTheCatalogue) {
    std::string sql;
    // A lone negation has no word to look up, so it is expected to scan the docs table.
    fts("\\C0x QUICK ", &sql);
    EXPECT_EQ(sql.find("SELECT d.id, NULL FROM docs d WHERE NOT"), 0u) << sql;
    fts("QUICK \\C27s \\C>z 19960101\\C}\n", &sql);
    EXPECT_NE(sql.find("JOIN docs d"), std::string::npos) << sql;
    EXPECT_NE(sql.find("d.date > ?"), std::string::npos) << sql;
}

TEST(Parse, OptionsAndErrors) {
    ft::QOptions o;
    int err;
    std::string why;
    // "3:7" sets distance 7, "10:3" turns the thesaurus on, and the blank before \C} is trimmed
    // from the name.
    auto root = ft::parseQuery("\\C2:1>$v \\C3:7;10:3v \\C\"v druskthes.fth \\C}\n\\C0t \\C0s A \\C}\n\n", &o, &err,
                               &why);
    ASSERT_TRUE(root);
    EXPECT_EQ(o.distance, 7);
    EXPECT_TRUE(o.thesaurus);
    EXPECT_EQ(o.thesName, "druskthes.fth");

    // Deep nesting is refused, not a crash.
    std::string deep;
    // The group kinds alternate, so no inner group is folded into its parent. Depth passes 200 and
    // item() fails with FTE_QUERY long before the stack runs out.
    for (int i = 0; i < 100000; i++) deep += i % 2 ? "\\C0t " : "\\C0u ";
    EXPECT_FALSE(ft::parseQuery(deep.c_str(), &o, &err, &why));
    EXPECT_EQ(err, FTE_QUERY);
    EXPECT_FALSE(ft::parseQuery("\\C0x ", &o, &err, &why));
    // Nothing follows the 3, so command() meets the terminating zero. strchr finds the terminator
    // in "tuyxs", which is why command() tests *q separately, and the text is read as an unknown
    // command.
    EXPECT_FALSE(ft::parseQuery("\\C3", &o, &err, &why));
    EXPECT_FALSE(ft::parseQuery("\\C>z 1995", &o, &err, &why));
    EXPECT_FALSE(ft::parseQuery("\\C\"v name", &o, &err, &why));
    EXPECT_FALSE(ft::parseQuery(nullptr, &o, &err, &why));
    // No items leaves the root And empty, so it becomes All.
    EXPECT_TRUE(ft::parseQuery("", &o, &err, &why)) << "an empty text matches every document";

    // A chain of one operator is one group however long; an empty group in
    // it still stands for every document.
    std::string chain;
    // The text has 4999 opening groups and 5000 words; each "\C}" closes one group. Every inner
    // group folds into the outermost, so depth stays at 1 and the result is one Or with 5000 kids.
    for (int i = 1; i < 5000; i++) chain += "\\C0u ";
    chain += "W0 ";
    for (int i = 1; i < 5000; i++) chain += "W" + std::to_string(i) + " \\C}\n";
    auto flat = ft::parseQuery(chain.c_str(), &o, &err, &why);
    ASSERT_TRUE(flat) << why;
    EXPECT_EQ(flat->kind, ft::QNode::Or);
    EXPECT_EQ(flat->kids.size(), 5000u);
    // The inner group closes with no items after it opened, so a default QNode of kind All is
    // added in its place.
    auto withEmpty = ft::parseQuery("\\C0u \\C0u \\C} A \\C}", &o, &err, &why);
    ASSERT_TRUE(withEmpty);
    ASSERT_EQ(withEmpty->kids.size(), 2u);
    EXPECT_EQ(withEmpty->kids[0]->kind, ft::QNode::All);
}

TEST(Thesaurus, GroupsOfCommaSeparatedWords) {
    ft::Thesaurus t = ft::parseThesaurus("# c\ncolour, color, Hue\n\n e-mail , post\n");
    ASSERT_EQ(t["hue"].size(), 2u);
    EXPECT_EQ(t["hue"][0], std::vector<std::string>{"colour"});
    // The expected keys show that "e-mail" is split into two words.
    EXPECT_EQ(t["post"][0], (std::vector<std::string>{"e", "mail"}));
    EXPECT_EQ(t["e mail"][0], std::vector<std::string>{"post"});
    EXPECT_FALSE(t.count("# c"));
}

}  // namespace
