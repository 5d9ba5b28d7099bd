// The writer's word replay: the full-text index it builds is the one the
// layer's own splitter builds, for texts that test where words begin and
// end, and after a document is taken out again; and the upkeep that keeps
// an index file near the size of a fresh build.
#include "FtWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "FtStore.h"

namespace {

// The full-text layer's view of a table: with `instance`, every entry
// (word, document, column, position); with `row`, each word's number of
// documents and of occurrences.
std::string dump(sqlite3* db, const char* table, const char* type = "instance") {
    std::string v = std::string("temp.v_") + table + "_" + type;
    std::string sql = "CREATE VIRTUAL TABLE IF NOT EXISTS " + v + " USING fts5vocab(main, " + table + ", " + type + ")";
    EXPECT_TRUE(ft::exec(db, sql.c_str()));
    sqlite3_stmt* st = nullptr;
    sql = "SELECT * FROM " + v;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::string out;
    int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < n; c++)
            out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + (c == n - 1 ? "\n" : " ");
    sqlite3_finalize(st);
    return out;
}

// Builds an index of the texts in memory, with or without the replay; the
// document numbered `drop` is then taken out again. Returns the dumps of
// both full-text tables.
std::string build(bool replay, const std::vector<std::string>& texts, long long drop, const char* type = "instance",
                  int docType = 1, const ft::TextRules& rules = ft::TextRules()) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string why;
    if (replay) {
        EXPECT_TRUE(ft::useWordReplay(db, &why)) << why;
    }
    EXPECT_TRUE(ft::createSchema(db, rules, &why)) << why;
    {
        ft::Writer w(db, "t");
        for (size_t i = 0; i < texts.size(); i++) {
            ft::DocRecord d;
            d.file = "f" + std::to_string(i) + ".txt";
            d.title = "Title";
            d.type = docType;
            d.body = texts[i];
            EXPECT_TRUE(w.insert(d, &why)) << why;
        }
        if (drop) {
            EXPECT_TRUE(w.remove(drop, &why)) << why;
        }
        EXPECT_TRUE(w.flushTerms(&why)) << why;
    }
    std::string out = dump(db, "body", type) + "--\n" + dump(db, "meta", type);
    sqlite3_close(db);
    return out;
}

TEST(WordReplay, SameIndexAsTheLayersOwnSplitter) {
    std::vector<std::string> texts = {
        "Hello WORLD, hello again: E-MAIL x1y2 _under_score_",
        "caf\xc3\xa9 na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac \xff\xfe\x80 end",
        std::string("before\0after NUL", 16),
        "",
        "\x01\x02 ctl\tTAB\r\nCRLF " + std::string(300, 'L') + " tail",
        "MiXeD CaSe mixed case MIXED CASE",
    };
    std::string plain = build(false, texts, 0);
    EXPECT_NE(plain.find("after"), std::string::npos);
    EXPECT_EQ(build(true, texts, 0), plain);
    EXPECT_EQ(build(true, texts, 2), build(false, texts, 2)) << "a document taken out";
    // Unicode: quotes, dashes, ideographs, case, accents folded, stem keys
    // at the words' positions.
    ft::TextRules rules;
    rules.foldAccents = true;
    rules.stem = "english";
    std::vector<std::string> unicode = {
        "\xe2\x80\x9cQuoted\xe2\x80\x9d licenses\xe2\x80\x94" "CAF\xc3\x89 \xe6\x97\xa5\xe6\x9c\xac" "Linux",
        "\xc3\x9c" "BER cafe\xcc\x81 licensing",
    };
    plain = build(false, unicode, 0, "instance", 1, rules);
    EXPECT_NE(plain.find("cafe"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\x1flicens"), std::string::npos) << plain;
    EXPECT_EQ(build(true, unicode, 0, "instance", 1, rules), plain);
    EXPECT_EQ(build(true, unicode, 1, "instance", 1, rules), build(false, unicode, 1, "instance", 1, rules));
}

// A manual page's word hyphenated at a line end is one word, whether the
// layer gets it from the replay or from its normal forms, and leaves the
// index whole when the page is taken out.
TEST(WordReplay, FormattedTextsJoinHyphenatedWords) {
    std::vector<std::string> pages = {"one termi-\n       nate two\n", "keep this"};
    std::string joined = build(true, pages, 0, "instance", 4);
    EXPECT_NE(joined.find("terminate 1 text 1"), std::string::npos) << joined;
    EXPECT_NE(joined.find("two 1 text 2"), std::string::npos) << joined;
    EXPECT_EQ(joined.find("termi "), std::string::npos) << joined;
    EXPECT_EQ(build(false, pages, 0, "instance", 4), joined);
    auto body = [](const std::string& dumps) { return dumps.substr(0, dumps.find("--\n")); };
    EXPECT_EQ(body(build(true, pages, 1, "row", 4)), body(build(true, {"", "keep this"}, 1, "row", 4)));
}

// Taking a document out rebuilds its words from the word numbers of its
// position map: for a long text with many distinct words, in any case, the
// index is then the one built without it.
TEST(Writer, TakingOutALongTextLeavesTheIndexAsIfItHadNeverBeenIn) {
    std::string big;
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 9000; i++) big += (round ? "W" : "w") + std::to_string(i) + (i % 7 ? " " : ",\n");
    std::vector<std::string> with = {"alpha beta w17", big, "beta gamma W9000"};
    std::vector<std::string> without = {"alpha beta w17", "beta gamma W9000"};
    // The text's table only: the other holds each document's number.
    auto body = [](const std::string& dumps) { return dumps.substr(0, dumps.find("--\n")); };
    std::string want = body(build(true, without, 0, "row"));
    EXPECT_NE(want.find("w17 1 1"), std::string::npos) << want;
    EXPECT_EQ(body(build(true, with, 2, "row")), want);
}

// Every document taken out and put back, as a full run does after the
// files were touched: the upkeep merges and hands the free pages back, and
// the index says what it said before. A small change costs nothing.
TEST(Upkeep, KeepsTheIndexAndItsSize) {
    char dir[] = "/tmp/ftupkeepXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/u.ftdb";
    int err, sub;
    sqlite3* db = ft::openIndex(path, true, &err, &sub);
    ASSERT_TRUE(db);
    std::string why, report;
    ASSERT_TRUE(ft::useWordReplay(db, &why)) << why;
    ASSERT_TRUE(ft::createSchema(db, ft::TextRules(), &why)) << why;
    std::vector<ft::DocRecord> docs(100);
    for (size_t i = 0; i < docs.size(); i++) {
        docs[i].file = "f" + std::to_string(i);
        for (size_t w = 0; w < 200; w++) docs[i].body += "w" + std::to_string((i * 7919 + w * 104729) % 5000) + " ";
    }
    // Takes out the first n documents (ids first to first + n - 1) and puts
    // them back.
    auto replace = [&](size_t n, long long first) {
        ft::Writer w(db, "u");
        EXPECT_TRUE(ft::exec(db, "BEGIN IMMEDIATE", &why)) << why;
        for (size_t i = 0; i < n; i++) {
            if (first) {
                EXPECT_TRUE(w.remove(first + (long long)i, &why)) << why;
            }
            EXPECT_TRUE(w.insert(docs[i], &why)) << why;
        }
        EXPECT_TRUE(w.flushTerms(&why)) << why;
        EXPECT_TRUE(ft::addChurn(db, first ? (sqlite3_int64)n : 0, &why)) << why;
        EXPECT_TRUE(ft::exec(db, "COMMIT", &why)) << why;
    };
    auto pages = [&] {
        sqlite3_int64 n = 0;
        ft::scalar(db, "PRAGMA page_count", &n);
        return n;
    };
    replace(docs.size(), 0);
    std::string fresh = dump(db, "body", "row");
    sqlite3_int64 freshPages = pages();
    EXPECT_TRUE(ft::maintainIndex(db, false, &report, &why)) << why;
    EXPECT_EQ(report, "") << "nothing taken out yet";
    for (long long first = 1; first <= 201; first += 100) {
        replace(docs.size(), first);
        EXPECT_TRUE(ft::maintainIndex(db, false, &report, &why)) << why;
        EXPECT_EQ(report, "merged, free pages released");
        EXPECT_LE(pages(), freshPages * 13 / 10);
        EXPECT_EQ(dump(db, "body", "row"), fresh);
    }
    replace(5, 301);  // 5 of 100: merging now would cost more than it saves
    EXPECT_TRUE(ft::maintainIndex(db, false, &report, &why)) << why;
    EXPECT_EQ(report, "");
    EXPECT_TRUE(ft::maintainIndex(db, true, &report, &why)) << why;
    EXPECT_EQ(report, "merged, rewritten");
    EXPECT_EQ(dump(db, "body", "row"), fresh);
    sqlite3_close(db);
    for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
    rmdir(dir);
}

}  // namespace
