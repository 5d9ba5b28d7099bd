// The engine's C interface over a small indexed corpus: what queries find,
// the hits' fields and match positions, counting, batches, cancel, errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "FtFormat.h"
#include "FtTestCorpus.h"
#include "YmPlatform.h"
#include "ftft.h"

using namespace fttest;

namespace {

// Fixture shared by every TEST_F below. Four bases are built once per suite, and each test gets a
// fresh API handle with the "corpus" base already open for reading.
class Engine : public ::testing::Test {
protected:
    // Built and indexed once in SetUpTestSuite and deleted in TearDownTestSuite. Its docs and
    // settings paths are also used to read files back and to restore the settings lookup.
    static Corpus* corpus;
    // The temporary folders stay alive for the whole suite, so the indexes built in them stay
    // openable by name through FULSEARCH.
    static TempDir* manyDir;
    static std::string manySettings;
    static TempDir* wildDir;
    static TempDir* genDir;

    // Builds all four bases before any test runs. A failing ftindex stops the setup through
    // ASSERT_EQ and prints ftindex's output. FULSEARCH is set only at the end, once every settings
    // folder exists.
    static void SetUpTestSuite() {
        ymPlatformInit();
        corpus = new Corpus;
        makeCorpus(corpus);
        std::string out;
        // The corpus base gets a catalogue file next to its documents.
        // HitFieldsComeFromTheCatalogueOrTheDocument relies on it for titles, owners and dates.
        ASSERT_EQ(ftindex(corpus->settings, "corpus", corpus->docs, corpus->dir.path() + "/catalog.tsv", &out), 0)
            << out;
        // A second base of 150 documents in another settings folder.
        manyDir = new TempDir;
        // The settings folder must exist before ftindex writes into it, so it is created here by
        // hand.
        manySettings = manyDir->path() + "/settings";
        mkdir(manySettings.c_str(), 0755);
        // Document i holds "common" 1 + i % 7 times. For example, i = 13 gives "common item13
        // common common common common common common", seven times in all. So the 150 documents
        // fall into seven groups of equal frequency, which the ranking test depends on.
        for (int i = 0; i < 150; i++) {
            std::string words = "common item" + std::to_string(i);
            for (int k = 0; k < i % 7; k++) words += " common";
            // Names run from d1000.txt to d1149.txt, so the document index is atoi(name + 1) -
            // 1000.
            writeFile(manyDir->path() + "/docs/d" + std::to_string(1000 + i) + ".txt", words + "\n");
        }
        ASSERT_EQ(ftindex(manySettings, "many", manyDir->path() + "/docs", "", &out), 0) << out;
        // A third base whose documents each show one fault of wildcards,
        // proximity groups or phrase wildcards.
        wildDir = new TempDir;
        std::string wild = wildDir->path();
        mkdir((wild + "/settings").c_str(), 0755);
        // Each pair is a file name and its text. grey.txt, for instance, holds both spellings, so
        // phrase and group wildcards have more than one candidate.
        const char* const texts[][2] = {
            {"grey.txt", "grey cat, gray dog\n"},     {"cobra.txt", "a gray cobra sleeps\n"},
            {"cat.txt", "one cat alone\n"},          {"abc.txt", "alpha beta gamma\n"},
            {"spread.txt", "alpha x beta y gamma\n"}, {"end.txt", "the last word is alpha\n"},
        };
        for (const auto& t : texts) writeFile(wild + "/docs/" + t[0], t[1]);
        mkdir((wild + "/docs/q").c_str(), 0755);
        // 400 files whose single word has the same pattern as the file name. A wildcard such as
        // QQ*Z therefore expands to 400 distinct words.
        for (int i = 0; i < 400; i++) {
            char name[32];
            snprintf(name, sizeof name, "q/qq%03dz.txt", i);
            // name + 2 skips "q/", and six characters keep just the word. For example,
            // "q/qq007z.txt" gives the text "qq007z".
            std::ofstream(wild + "/docs/" + name) << std::string(name + 2, 6) << "\n";
        }
        ASSERT_EQ(ftindex(wild + "/settings", "wild", wild + "/docs", "", &out), 0) << out;
        // 20,000 small documents whose words a wildcard matches by thousands:
        // word i is "w" and the letters of a scrambled i.
        genDir = new TempDir;
        mkdir((genDir->path() + "/settings").c_str(), 0755);
        mkdir((genDir->path() + "/docs").c_str(), 0755);
        // A new subfolder is opened every 1000 documents (folder 0 for i up to 999, and so on), so
        // each file path is "<i/1000>/d<i>.txt".
        for (int i = 0; i < kGenDocs; i++) {
            std::string sub = genDir->path() + "/docs/" + std::to_string(i / 1000);
            if (i % 1000 == 0) mkdir(sub.c_str(), 0755);
            std::ofstream(sub + "/d" + std::to_string(i) + ".txt") << genWord(i) << " common\n";
        }
        ASSERT_EQ(ftindex(genDir->path() + "/settings", "gen", genDir->path() + "/docs", "", &out), 0) << out;
        // All four settings folders are joined with ':'. SettingsLookup shows that the lookup
        // splits at ':' too, so ftbxop can find "corpus", "many", "wild" and "gen" by name alone.
        setenv("FULSEARCH",
               (corpus->settings + ":" + manySettings + ":" + wild + "/settings:" + genDir->path() + "/settings")
                   .c_str(),
               1);
    }
    // The bases' folders are removed only after every test has run.
    static void TearDownTestSuite() {
        delete corpus;
        delete manyDir;
        delete wildDir;
        delete genDir;
    }

    // Also the modulus in genWord. Changing it changes both the document count and the set of
    // words.
    static constexpr int kGenDocs = 20000;
    // Returns "w" followed by the base-26 digits of v, least significant first. For i = 0, v = 1
    // and the word is "wb". For i = 1, v = 7920 gives digits 16, 18, 11 and the word "wqsl". 7919
    // shares no factor with 20000, so each i gets its own v in 1..20000, and therefore its own
    // word. The word is never the bare "w".
    static std::string genWord(int i) {
        std::string w = "w";
        for (unsigned v = unsigned(i) * 7919u % kGenDocs + 1; v; v /= 26) w += char('a' + v % 26);
        return w;
    }

    // Each test starts from a new API handle. If initialisation or opening the corpus base fails,
    // the test ends before its body runs.
    void SetUp() override {
        long opts[3] = {4, 0, -1};
        ASSERT_EQ(ftapiini(nullptr, nullptr, opts, 3, &h), 0);
        long pool = 256000;
        EXPECT_EQ(ftapimod(h, 0, &pool), 0);
        // The corpus base is opened read-only ("r"). files() falls back to it whenever no other
        // base is given.
        base = ftbxop(h, "corpus", "r");
        ASSERT_NE(base, 0) << ftegerr(h);
    }
    void TearDown() override { ftapitrm(h); }

    // Runs a search and reduces the hits to their file names. Order, scores and duplicates are
    // dropped, so only membership is compared. The error code goes to *err when a pointer is
    // given.
    std::set<std::string> files(const std::string& query, int* err = nullptr, FTBH b = 0) {
        std::vector<Hit> hits;
        int e = 0;
        // A zero base handle means "use the fixture's corpus base", so tests on other bases pass
        // their own handle.
        search(h, {b ? b : base}, query, &hits, &e);
        if (err) *err = e;
        std::set<std::string> out;
        for (const Hit& x : hits) out.insert(x.file);
        return out;
    }

    // Opens base name from a settings folder of its own.
    FTBH openFrom(const std::string& settings, const char* name) {
        // FULSEARCH must already be set (SetUpTestSuite leaves it so). It is narrowed to one
        // folder just for the open and then put back, so later opens by name still see the four
        // suite bases.
        std::string old = getenv("FULSEARCH");
        setenv("FULSEARCH", settings.c_str(), 1);
        FTBH b = ftbxop(h, name, "r");
        setenv("FULSEARCH", old.c_str(), 1);
        return b;
    }

    // Every hit's document id of an unranked search (or the count alone).
    std::vector<long> unranked(FTBH b, const std::string& query, bool countOnly = false, long* count = nullptr) {
        FTSH sh = nullptr;
        _FTSDATA sd;
        std::vector<long> ids;
        // A maximum of 1000000 lets every document through. A failed start returns an empty
        // vector, and *count is left as it was.
        if (ftshstrt(h, &b, 1, 1000000, countOnly ? FTSS_COUNT : 0, query.c_str(), 0, 0, &sh) < 0) return ids;
        int rc;
        // A return of 0 means work is left, so slices of 100 are taken until the search reports an
        // end (>0) or an error (<0).
        while ((rc = ftshresm(h, sh, 100, 0, &sd)) == 0) {
        }
        // -1 marks a search that ended in an error rather than finishing.
        if (count) *count = rc > 0 ? sd.sndocs : -1;
        long n = 0;
        if (rc > 0 && !countOnly && ftshgi(h, sh, FTSI_HITS, &n) == 0 && n > 0) {
            ids.resize(size_t(n));
            // The vector shrinks to the number ftshids reports. A negative return is clamped to 0,
            // so an error yields no ids.
            ids.resize(size_t(std::max(0L, ftshids(h, sh, 0, n, ids.data(), nullptr))));
        }
        ftshcl(h, sh, 0);
        return ids;
    }

    FTAPIH h = nullptr;
    // Set in SetUp from ftbxop. A value of 0 would mean the open failed, which SetUp rejects.
    FTBH base = 0;
};

// The static members need these out-of-class definitions to link.
Corpus* Engine::corpus = nullptr;
TempDir* Engine::manyDir = nullptr;
TempDir* Engine::wildDir = nullptr;
TempDir* Engine::genDir = nullptr;
std::string Engine::manySettings;

using Set = std::set<std::string>;

// Every case runs against the corpus base and must give exactly its set of file names with error
// 0. After the loop, checks confirm that no file name was run as a command.
TEST_F(Engine, QueriesFindTheirDocuments) {
    const Set all = {"fox.txt",  "knowledge.txt", "colour.txt", "ls.1",    "notes.gz",          "old.z",
                     "memo.mm",  "utf8.txt",      "sub/deep.txt", "logo.rgb", corpus->shellName};
    // Every document except the two that contain "quick". This is the expected answer for a bare
    // negation of QUICK.
    Set noQuick = all;
    noQuick.erase("fox.txt");
    noQuick.erase("colour.txt");
    struct Case {
        const char* name;
        std::string query;
        Set want;
    } cases[] = {
        {"word", q("FOX "), {"fox.txt"}},
        {"word in a manual page", q("ALPHABETICALLY "), {"ls.1"}},
        {"word in a table of a manual page", q("BLOCKS "), {"ls.1"}},
        {"word in a compressed file", q("ZEBRA "), {"notes.gz"}},
        {"word in a packed file", q("WALRUS "), {"old.z"}},
        {"word in an mm document", q("GIRAFFES "), {"memo.mm"}},
        {"word with UTF-8 letters", q("CAF\xc3\xa9 "), {"utf8.txt"}},
        {"title word", q("BASE "), {"knowledge.txt"}},
        {"and", q("\\C0t QUICK FOX \\C}\n"), {"fox.txt"}},
        {"or", q("\\C0u ZEBRA LAZY \\C}\n"), {"notes.gz", "fox.txt"}},
        {"a not b", q("\\C0t QUICK \\C0x FOX \\C}\n"), {"colour.txt"}},
        {"not first in a group", q("\\C0t \\C0x FOX QUICK \\C}\n"), {"colour.txt"}},
        {"unary not", q("\\C0x QUICK "), noQuick},
        {"not in an or", q("\\C0u \\C0x QUICK FOX \\C}\n"), [&] {
             Set s = noQuick;
             s.insert("fox.txt");
             return s;
         }()},
        {"nesting", q("\\C0u \\C0t QUICK FOX \\C}\n ZEBRA \\C}\n"), {"fox.txt", "notes.gz"}},
        {"phrase", q("\\Cp BROWN FOX \\C}\n"), {"fox.txt"}},
        {"phrase in the wrong order", q("\\Cp FOX BROWN \\C}\n"), {}},
        {"word with a hyphen is a phrase", q("E-MAIL "), {"fox.txt", "knowledge.txt"}},
        {"wildcard at the end", q("FOX\\C-w  "), {"fox.txt"}},
        {"wildcard at the start", q("\\C-w OWLEDGE "), {"knowledge.txt"}},
        {"wildcard in the middle", q("KNO\\C-w GE "), {"knowledge.txt"}},
        {"one-character wildcard", q("COLO\\C!w R "), {"colour.txt"}},
        {"one-character wildcard is one UTF-8 letter", q("CAF\\C!w  "), {"utf8.txt"}},
        {"Unicode case: upper-case query", q("\xc3\x9c" "BER "), {"utf8.txt"}},
        {"Unicode case: upper-case text", q("\xc3\xbc" "BERALL "), {"utf8.txt"}},
        {"Unicode case: accented capital", q("CAF\xc3\x89 "), {"utf8.txt"}},
        {"accents count by default", q("CAFE "), {}},
        {"word glued to typographic quotes", q("QUOTED "), {"utf8.txt"}},
        {"words glued to a dash", q("\\Cp TEXT DASHED \\C}\n"), {"utf8.txt"}},
        {"word glued to ideographs", q("LINUX "), {"utf8.txt"}},
        {"ideographs in a row are a phrase", q("\xe6\x97\xa5\xe6\x9c\xac "), {"utf8.txt"}},
        {"a query word in typographic quotes", q("\xe2\x80\x9cQUOTED\xe2\x80\x9d "), {"utf8.txt"}},
        {"one-character wildcard needs a character", q("FOXE\\C!w S "), {}},
        // Without a run of three letters every word of the list is tried:
        // those of the text, the title and the catalogue.
        {"one-character wildcards, no run of three", q("CO\\C!w O\\C!w R "), {"colour.txt"}},
        {"no run of three, in the title", q("\\C110s LO\\C!w O "), {"logo.rgb"}},
        {"no run of three, in the owner", q("\\C97s AL\\C!w CE "), {"fox.txt", "logo.rgb"}},
        {"no run of three, in the file name", q("\\C100s DE\\C!w P "), {"sub/deep.txt"}},
        {"wildcard in a phrase", q("\\Cp BRO\\C-w  FOX \\C}\n"), {"fox.txt"}},
        {"proximity within distance", q("\\C1y ALPHA GAMMA \\C}\n"), {"sub/deep.txt"}},
        {"proximity too far", q("\\C0y ALPHA GAMMA \\C}\n"), {}},
        {"proximity in any order", q("\\C0y GAMMA BETA \\C}\n"), {"sub/deep.txt"}},
        {"proximity with wildcards", q("\\C1y \\C-w LPHA GAM\\C-w  \\C}\n"), {"sub/deep.txt"}},
        {"proximity with an or", q("\\C0y \\C0u ZULU ALPHA \\C}\n BETA \\C}\n"), {"sub/deep.txt"}},
        {"title field", q("\\C110s LOGO "), {"logo.rgb"}},
        {"owner field", q("\\C97s ALICE "), {"fox.txt", "logo.rgb"}},
        {"type field", q("\\C99s 11 "), {"logo.rgb"}},
        {"security field", q("\\C112s 5 "), {"fox.txt"}},
        {"components field", q("\\C113s ENGINE "), {"fox.txt"}},
        {"file name field", q("\\C100s DEEP "), {"sub/deep.txt"}},
        {"code field", q("\\C111s CORPUS "), all},
        {"date after", q("FOX \\C27s \\C>z 19940101\\C}\n"), {"fox.txt"}},
        {"date before", q("\\C27s \\C<z 19970101\\C}\n"), {"fox.txt"}},
        {"modification date", q("\\C31s \\C<z 19950301\\C}\n"), {"fox.txt"}},
        {"date with a word", q("QUICK \\C27s \\C>z 19960101\\C}\n"), {"colour.txt"}},
        {"field selector with nothing after it", q("FOX \\C27s "), {"fox.txt"}},
        {"empty group", q("\\C0t \\C}\n"), all},
        {"shell characters in a file name", q("PWNEDTEST "), {corpus->shellName}},
        {"thesaurus off", q("HUE "), {}},
        {"thesaurus on", q("HUE ", true), {"colour.txt"}},
        {"thesaurus not for phrases", q("\\Cp HUE \\C}\n", true), {}},
    };
    // The case name is streamed into every failure, because one loop checks all the cases.
    for (const Case& c : cases) {
        int err = -1;
        EXPECT_EQ(files(c.query, &err), c.want) << c.name;
        EXPECT_EQ(err, 0) << c.name;
    }
    struct stat st;
    // The shell-named document must not have created a PWNED file, either next to the documents or
    // in the working folder.
    EXPECT_NE(stat((corpus->docs + "/PWNED").c_str(), &st), 0) << "a file name ran a command";
    EXPECT_NE(stat("PWNED", &st), 0) << "a file name ran a command";
}

// The query text the server prints for a word with the user's wildcards.
std::string wc(const std::string& word) {
    std::string s;
    // Example: wc("GR?Y") gives "GR\C!w Y " and wc("*") gives "\C-w  ". Each wildcard becomes a
    // command followed by a blank, and the word ends with one more blank.
    for (char c : word) s += c == '*' ? "\\C-w " : c == '?' ? "\\C!w " : std::string(1, c);
    return s + " ";
}
// Splits words at single blanks and wraps each piece with wc inside a phrase group. For example,
// phrase("ALPHA * GAMMA") becomes "\Cp ALPHA \C-w  GAMMA \C}\n".
std::string phrase(const std::string& words) {
    std::string s = "\\Cp ";
    size_t b = 0;
    // b jumps one past each blank, so two blanks in a row give an empty word, which wc turns into
    // a lone blank.
    while (b < words.size()) {
        size_t e = words.find(' ', b);
        if (e == std::string::npos) e = words.size();
        s += wc(words.substr(b, e - b));
        b = e + 1;
    }
    return s + "\\C}\n";
}

// The words a hit's marks cover in its file, joined by blanks.
std::string markedWords(const std::string& docs, const Hit& hit) {
    // Reads the document as stored, not as displayed. This suits the plain-text bases it is used
    // with.
    std::string text = readAll(docs + "/" + hit.file), out;
    std::vector<long> at = markOffsets(text, hit.marks);
    // A mark that markOffsets could not place (negative offset) shows as "?". The joined string
    // then fails the comparison instead of reading out of range.
    for (size_t i = 0; i < at.size(); i++)
        out += (out.empty() ? "" : " ") + (at[i] < 0 ? "?" : text.substr(size_t(at[i]), size_t(hit.marks[i].second)));
    return out;
}

// Every wildcard of a query is expanded, wherever it stands and however many
// words it stands for; proximity counts only the words between the items; a
// bare star in a phrase is one word. Each hit's marks cover what matched.
TEST_F(Engine, WildcardsGroupsAndPhrasesAnswerExactly) {
    // The "wild" base is found by name through the FULSEARCH set in SetUpTestSuite.
    FTBH wild = ftbxop(h, "wild", "r");
    ASSERT_NE(wild, 0);
    Set qq;
    // The expected answer for QQ*Z is every one of the 400 files, built with the same name pattern
    // used when the files were written.
    for (int i = 0; i < 400; i++) {
        char name[32];
        snprintf(name, sizeof name, "q/qq%03dz.txt", i);
        qq.insert(name);
    }
    struct Case {
        const char* name;
        std::string query;
        Set want;
        std::string marks;  // of the first hit in file order, when given
    } cases[] = {
        {"two wildcards in a phrase", q(phrase("GR?Y C?T")), {"grey.txt"}, "grey cat"},
        {"three wildcards in a phrase", q(phrase("GR?Y C?T G??Y")), {"grey.txt"}, "grey cat gray"},
        {"two wildcards in a group", q("\\C10y " + wc("GR?Y") + wc("D*G") + "\\C}\n"), {"grey.txt"}, "grey gray dog"},
        {"three wildcards in a group", q("\\C10y " + wc("C?T") + wc("G?AY") + wc("D*G") + "\\C}\n"),
         {"grey.txt"}, "cat gray dog"},
        {"a negated wildcard in a group", q("\\C10y " + wc("C?T") + "\\C0x " + wc("D*G") + "\\C}\n"),
         {"cat.txt"}, "cat"},
        {"wildcards in a hyphenated word", q(wc("GR?Y-*RA")), {"cobra.txt"}, "gray cobra"},
        {"three items next to each other", q("\\C0y ALPHA BETA GAMMA \\C}\n"), {"abc.txt"}, "alpha beta gamma"},
        {"three items in another order", q("\\C0y GAMMA ALPHA BETA \\C}\n"), {"abc.txt"}, "alpha beta gamma"},
        {"three items a word apart", q("\\C1y ALPHA BETA GAMMA \\C}\n"), {"abc.txt", "spread.txt"}, ""},
        {"three items, one too far", q("\\C1y ALPHA BETA LAST \\C}\n"), {}, ""},
        {"a bare star is the next word", q(phrase("ALPHA *")), {"abc.txt", "spread.txt"}, "alpha beta"},
        {"a bare star is the word before", q(phrase("* ALPHA")), {"end.txt"}, "is alpha"},
        {"a bare star between words", q(phrase("ALPHA * GAMMA")), {"abc.txt"}, "alpha beta gamma"},
        {"a wildcard for 400 words", q(wc("QQ*Z")), qq, "qq000z"},
        {"a wildcard for 400 words in a phrase", q(phrase("QQ?1?Z")), [] {
             Set s;
             for (int i = 0; i < 400; i++)
                 if (i / 10 % 10 == 1) {
                     char name[32];
                     snprintf(name, sizeof name, "q/qq%03dz.txt", i);
                     s.insert(name);
                 }
             return s;
         }(), "qq010z"},
    };
    // Files are compared as a set first. Marks are checked only for the first hit by file name,
    // since hit order depends on ranking.
    for (const Case& c : cases) {
        std::vector<Hit> hits;
        int err = -1;
        search(h, {wild}, c.query, &hits, &err);
        EXPECT_EQ(err, 0) << c.name;
        Set got;
        for (const Hit& x : hits) got.insert(x.file);
        EXPECT_EQ(got, c.want) << c.name;
        // An empty marks string means the case checks only which files match. "Three items a word
        // apart" matches two files and so names no single expected mark.
        if (c.marks.empty() || hits.empty()) continue;
        // Picks the lowest file name, so the expected marks do not depend on score order.
        auto first = std::min_element(hits.begin(), hits.end(),
                                      [](const Hit& a, const Hit& b) { return a.file < b.file; });
        EXPECT_EQ(markedWords(wildDir->path() + "/docs", *first), c.marks) << c.name;
    }
}

// The server prints a chain of one operator as a left-deep tree: each
// operator another level of the query text, which must not limit its length.
TEST_F(Engine, LongChainsOfOneOperator) {
    // Puts all n-1 operators first, then the first item, then each further item followed by a
    // close. For example, chain(O, {a, b, c}) gives "O O a b\C}\n c\C}\n", which nests as ((a b)
    // c). 2000 items make 1999 levels.
    auto chain = [](const char* op, const std::vector<std::string>& items) {
        std::string s;
        for (size_t i = 1; i < items.size(); i++) s += op;
        s += items[0];
        for (size_t i = 1; i < items.size(); i++) s += items[i] + "\\C}\n";
        return s;
    };
    std::vector<std::string> ors, ands, nots = {"QUICK "};
    // Only items 700 (FOX) and 1999 (ZEBRA) can match. The others are made-up words, so the answer
    // is fox.txt and notes.gz.
    for (int i = 0; i < 2000; i++) ors.push_back(i == 700 ? "FOX " : i == 1999 ? "ZEBRA " : "NOWORD" + std::to_string(i) + " ");
    // QUICK, FOX and BROWN repeat 32 times, with one extra QUICK. All three words must be in the
    // one document that has them, fox.txt.
    for (int i = 0; i < 97; i++) ands.push_back(i % 3 == 0 ? "QUICK " : i % 3 == 1 ? "FOX " : "BROWN ");
    // QUICK and 48 negations; only the 30th negates a real word. So the answer is QUICK without
    // FOX, which is colour.txt.
    for (int i = 1; i < 49; i++) nots.push_back("\\C0x " + std::string(i == 30 ? "FOX " : "NOWORD" + std::to_string(i) + " "));
    struct Case {
        const char* name;
        std::string query;
        Set want;
    } cases[] = {
        {"2000 words ORed", q(chain("\\C0u ", ors)), {"fox.txt", "notes.gz"}},
        {"97 words ANDed", q(chain("\\C0t ", ands)), {"fox.txt"}},
        {"a word and 48 negated ones", q(chain("\\C0t ", nots)), {"colour.txt"}},
        {"the chain inside a group", q("\\C0t " + chain("\\C0u ", ors) + "QUICK \\C}\n"), {"fox.txt"}},
    };
    for (const Case& c : cases) {
        int err = -1;
        EXPECT_EQ(files(c.query, &err), c.want) << c.name;
        EXPECT_EQ(err, 0) << c.name;
    }
}

// A wildcard that stands for thousands of words finds every document that
// holds one of them, with the marks on the word.
TEST_F(Engine, WildcardsForThousandsOfWordsCountEveryDocument) {
    // The 20,000-document base. Every one of its documents also holds "common".
    FTBH gen = ftbxop(h, "gen", "r");
    ASSERT_NE(gen, 0);
    struct Case {
        const char* glob;
        // Decides from a generated word alone whether the glob matches it. "common" has no 'a' and
        // no 'b', so it cannot add to any case's answer.
        bool (*match)(const std::string&);
    } cases[] = {
        {"*A*", [](const std::string& w) { return w.find('a') != std::string::npos; }},
        {"?A*", [](const std::string& w) { return w.size() > 1 && w[1] == 'a'; }},
        {"W*B?", [](const std::string& w) { return w.size() > 2 && w[w.size() - 2] == 'b'; }},
    };
    for (const Case& c : cases) {
        long want = 0;
        // The expected count is worked out by generating all 20,000 words. The assertion that
        // follows makes sure each glob really covers hundreds of documents.
        for (int i = 0; i < kGenDocs; i++) want += c.match(genWord(i));
        ASSERT_GT(want, 500) << c.glob;
        std::vector<Hit> hits;
        int err = -1;
        long count = 0;
        // A count-only run (maximum 0, count flag set) must still count every matching document.
        search(h, {gen}, q(wc(c.glob)), &hits, &err, 0, true, &count);
        EXPECT_EQ(err, 0) << c.glob;
        EXPECT_EQ(count, want) << c.glob;
        // With 30 hits kept, the reported count must still cover all matches, not just the 30
        // returned.
        search(h, {gen}, q(wc(c.glob)), &hits, &err, 30, false, &count);
        EXPECT_EQ(count, want) << c.glob;
        // Unranked: every hit, in order, and its negation the rest.
        std::vector<long> ids = unranked(gen, q(wc(c.glob))), rest = unranked(gen, q("\\C0x " + wc(c.glob)));
        // The unranked ids of the glob and of its negation must split the base with no overlap.
        // Their sizes add up to kGenDocs.
        EXPECT_EQ(long(ids.size()), want) << c.glob;
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << c.glob;
        EXPECT_EQ(long(rest.size()), kGenDocs - want) << c.glob;
        std::vector<long> both;
        std::set_intersection(ids.begin(), ids.end(), rest.begin(), rest.end(), std::back_inserter(both));
        EXPECT_TRUE(both.empty()) << c.glob;
        // 30 hits are expected, since every glob matches more than 500 documents.
        ASSERT_EQ(hits.size(), 30u) << c.glob;
        for (const Hit& x : hits) {
            // File names look like "<folder>/d<i>.txt", and the folder is digits only. So the
            // first 'd' starts the index, and atoi reads i up to ".txt".
            std::string w = genWord(atoi(x.file.c_str() + x.file.find('d') + 1));
            EXPECT_TRUE(c.match(w)) << c.glob << " " << x.file;
            EXPECT_GT(x.score, 0) << "ranked like any other word";
            EXPECT_EQ(markedWords(genDir->path() + "/docs", x), w) << c.glob;
        }
    }
}

// A word in every document: the hits are ranked by how often it stands in
// each, equal ones by document number, and a maximum keeps the best.
TEST_F(Engine, RankingKeepsItsOrderForCommonWords) {
    // Each document's score should depend only on how often "common" stands in it, which is 1 + i
    // % 7.
    FTBH many = ftbxop(h, "many", "r");
    ASSERT_NE(many, 0);
    std::vector<Hit> all, top;
    int err;
    search(h, {many}, q("COMMON "), &all, &err);
    ASSERT_EQ(all.size(), 150u);
    search(h, {many}, q("COMMON "), &top, &err, 20);
    ASSERT_EQ(top.size(), 20u);
    std::set<long> scores;
    // d1000.txt to d1149.txt map to i = 0..149. i % 7 is the document's group.
    for (size_t i = 0; i < all.size(); i++) {
        int doc = atoi(all[i].file.c_str() + 1) - 1000;
        EXPECT_GT(all[i].score, 0);
        scores.insert(all[i].score);
        // 21 documents have i % 7 == 6 (i = 6, 13, ..., 146). So all 20 kept hits must come from
        // that group, in the same order as the full list.
        if (i < top.size()) {
            EXPECT_EQ(top[i].file, all[i].file);
            EXPECT_EQ(doc % 7, 6) << "the documents with the word most often come first";
        }
        if (i) {
            int prev = atoi(all[i - 1].file.c_str() + 1) - 1000;
            ASSERT_GE(all[i - 1].score, all[i].score);
            // In the same group the scores must tie and the lower document comes first. Across
            // groups, the group with more occurrences comes first.
            if (prev % 7 == doc % 7) {
                EXPECT_EQ(all[i - 1].score, all[i].score);
                EXPECT_LT(prev, doc) << "equal scores in document order";
            } else {
                EXPECT_GT(prev % 7, doc % 7);
            }
        }
    }
    // Seven groups give seven distinct scores. Equal counts must give equal scores.
    EXPECT_EQ(scores.size(), 7u) << "each count of the word its own score";
}

// Every malformed query must fail at ftshstrt itself. It must give no search handle and leave the
// listed error code in ftegerr.
TEST_F(Engine, MalformedQueriesAreErrorsOfTheStart) {
    struct Case {
        const char* name;
        std::string query;
        int err;
    } cases[] = {
        {"unknown field", q("\\C55s FOX "), FTE_FIELD},
        {"unclosed group", "\\C0t FOX ", FTE_QUERY},
        {"unknown command", "\\Cq FOX ", FTE_QUERY},
        {"stray close", "FOX \\C}", FTE_QUERY},
        {"word in a date field", q("\\C27s FOX "), FTE_QUERY},
        {"unreadable date", q("\\C27s \\C>z someday\\C}\n"), FTE_QUERY},
        {"negation of nothing", "\\C0t \\C0x \\C}", FTE_QUERY},
    };
    for (const Case& c : cases) {
        // The handle starts non-null, so the check below proves ftshstrt clears it on failure.
        FTSH sh = reinterpret_cast<FTSH>(1);
        EXPECT_LT(ftshstrt(h, &base, 1, 0, 8, c.query.c_str(), 0, 0, &sh), 0) << c.name;
        EXPECT_EQ(sh, nullptr) << c.name;
        EXPECT_EQ(ftegerr(h), c.err) << c.name;
    }
}

TEST_F(Engine, HitFieldsComeFromTheCatalogueOrTheDocument) {
    std::vector<Hit> hits;
    int err;
    // This first search only has to succeed. Its hits are replaced by the second search, which
    // finds LOGO through the title field.
    search(h, {base}, q("\\C0u FOX KNOWLEDGE LIST LOGO \\C}\n"), &hits, &err);
    ASSERT_EQ(err, 0);
    search(h, {base}, q("\\C0u FOX KNOWLEDGE LIST \\C110s LOGO \\C}\n"), &hits, &err);
    std::map<std::string, Hit> by;
    for (const Hit& x : hits) by[x.file] = x;
    // Four distinct files: fox.txt, knowledge.txt, ls.1 and logo.rgb.
    ASSERT_EQ(by.size(), 4u);
    const Hit& fox = by["fox.txt"];
    EXPECT_EQ(fox.title, "The Fox Story");
    EXPECT_EQ(fox.date, "19950105");
    EXPECT_EQ(fox.mdate, "19950210");
    EXPECT_EQ(fox.owner, "alice");
    EXPECT_EQ(fox.security, 5);
    EXPECT_EQ(fox.comps, "engine parts");
    EXPECT_EQ(fox.type, 1);
    EXPECT_EQ(fox.code.substr(0, 7), "corpus ");
    EXPECT_GT(fox.score, 0);
    EXPECT_EQ(by["knowledge.txt"].title, "Knowledge Base");
    EXPECT_EQ(by["knowledge.txt"].date, "19980315");
    EXPECT_EQ(by["knowledge.txt"].comps, "");
    EXPECT_EQ(by["ls.1"].title, "ls - list directory contents");
    EXPECT_EQ(by["ls.1"].type, 4);
    EXPECT_EQ(by["logo.rgb"].type, 11);
    EXPECT_EQ(by["logo.rgb"].title, "Logo image");
    // logo.rgb matches only through its title, so it has no positions in its text to mark.
    EXPECT_TRUE(by["logo.rgb"].marks.empty());
    // Dates the catalogue leaves out come from the file.
    EXPECT_EQ(by["ls.1"].date.size(), 8u);
}

// Each reported position, turned into a byte offset the way the document
// service does, lands on a word of the displayed text that the query asked for.
TEST_F(Engine, MatchPositionsLandOnTheSearchedWords) {
    struct Case {
        std::string query;
        std::set<std::string> words;  // what may be highlighted
        size_t atLeast;               // marks in each hit
    } cases[] = {
        {q("FOX\\C-w  "), {"fox", "foxes"}, 2},
        {q("E-MAIL "), {"e", "mail"}, 2},
        {q("ALPHABETICALLY "), {"alphabetically"}, 1},
        {q("\\C0u ZEBRA BLOCKS WALRUS GIRAFFES \\C}\n"), {"zebra", "blocks", "walrus", "giraffes"}, 1},
        {q("CAF\xc3\xa9 "), {"caf\xc3\xa9"}, 1},
        {q("NA\\C!w VE "), {"na\xc3\xafve"}, 1},
        {q("QUOTED "), {"quoted"}, 1},
        {q("\\Cp TEXT DASHED \\C}\n"), {"text", "dashed"}, 2},
        {q("LINUX "), {"linux"}, 1},
        // A mark starts at the word's first visible character.
        {q("\xc3\xbc" "BERALL "), {"berall"}, 1},
        {q("\\Cp LAZY DOG \\C}\n"), {"lazy", "dog"}, 2},
        {q("\\C1y GAMMA ALPHA \\C}\n"), {"alpha", "gamma"}, 2},
        {q("\\C0t QUICK \\C0x FOX \\C}\n"), {"quick"}, 1},
        {q("PWNEDTEST "), {"pwnedtest"}, 1},
        {q("HUE ", true), {"colour", "color"}, 2},
    };
    // Each mark is turned into a byte offset in the text that ft::displayedText gives for the
    // hit's type. Every mark must point at an allowed word, and marks must ascend by position.
    for (const Case& c : cases) {
        std::vector<Hit> hits;
        int err;
        search(h, {base}, c.query, &hits, &err);
        ASSERT_EQ(err, 0) << c.query;
        ASSERT_FALSE(hits.empty()) << c.query;
        for (const Hit& hit : hits) {
            std::string path = corpus->docs + "/" + hit.file;
            std::string text, why;
            ASSERT_TRUE(ft::displayedText(int(hit.type), path, &text, &why)) << why;
            EXPECT_GE(hit.marks.size(), c.atLeast) << c.query << " in " << hit.file;
            std::vector<long> at = markOffsets(text, hit.marks);
            for (size_t i = 0; i < at.size(); i++) {
                ASSERT_GE(at[i], 0) << c.query;
                if (i) {
                    EXPECT_LT(hit.marks[i - 1].first, hit.marks[i].first) << "ascending";
                }
                std::string w = text.substr(size_t(at[i]), size_t(hit.marks[i].second));
                // tolower changes only ASCII bytes. So multi-byte UTF-8 letters must appear in the
                // case's word set exactly as they are in the text.
                for (char& ch : w) ch = char(tolower((unsigned char)ch));
                EXPECT_TRUE(c.words.count(w)) << c.query << " highlights \"" << w << "\" in " << hit.file;
            }
        }
    }
    // A phrase or proximity group marks only the occurrences that satisfy it:
    // "quick" stands alone in colour.txt.
    std::vector<Hit> hits;
    int err;
    search(h, {base}, q("\\Cp QUICK BROWN \\C}\n"), &hits, &err);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].marks.size(), 2u);
}

// Positions come from each hit's own words, whatever the number of matching
// documents (past a few thousand they once took the whole query per hit).
TEST_F(Engine, PositionsStayExactWhenMostDocumentsMatch) {
    // A separate base of 4100 documents, all of which match the query. openFrom opens it without
    // touching the suite's FULSEARCH.
    TempDir d;
    std::string settings = d.path() + "/settings";
    mkdir(settings.c_str(), 0755);
    const int kDocs = 4100;
    // Document i is "Common item<1000+i> alpha beta." followed by a line "Beta alpha common words"
    // with i % 3 extra " common". The first line's "alpha beta" has the wrong order for the
    // phrase.
    auto textOf = [](int i) {
        std::string t = "Common item" + std::to_string(1000 + i) + " alpha beta.\nBeta alpha common words";
        for (int k = 0; k < i % 3; k++) t += " common";
        return t + "\n";
    };
    for (int i = 0; i < kDocs; i++) writeFile(d.path() + "/docs/d" + std::to_string(1000 + i) + ".txt", textOf(i));
    std::string out;
    ASSERT_EQ(ftindex(settings, "crowd", d.path() + "/docs", "", &out), 0) << out;
    FTBH crowd = openFrom(settings, "crowd");
    ASSERT_NE(crowd, 0);

    // Every "common", and "Beta alpha" only where it stands in that order.
    std::vector<Hit> hits;
    int err;
    long count = 0;
    // The query is an OR of "common" and the phrase "Beta alpha". Up to 300 hits are kept, and the
    // count goes into count.
    search(h, {crowd}, q("\\C0u COMMON \\Cp BETA ALPHA \\C}\n \\C}\n"), &hits, &err, 300, false, &count);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(count, kDocs);
    ASSERT_EQ(hits.size(), 300u);
    for (const Hit& hit : hits) {
        // File names d1000.txt onward give i back the same way textOf builds them.
        int i = atoi(hit.file.c_str() + 1) - 1000;
        ASSERT_TRUE(i >= 0 && i < kDocs) << hit.file;
        std::string text = textOf(i);
        std::vector<std::pair<long, long>> want;  // byte offset, length
        // Searching "ommon" finds both "Common" and "common", and one is subtracted to reach the
        // first letter. For i = 0 this gives offsets 0 and 39, and the phrase gives (28, 4) and
        // (33, 5), all in ascending order.
        for (size_t at = text.find("ommon"); at != std::string::npos; at = text.find("ommon", at + 1))
            want.push_back({long(at) - 1, 6});
        size_t phrase = text.find("Beta alpha");
        want.push_back({long(phrase), 4});
        want.push_back({long(phrase) + 5, 5});
        // Marks come back in ascending order, so the expected pairs are sorted the same way.
        std::sort(want.begin(), want.end());
        std::vector<long> at = markOffsets(text, hit.marks);
        std::vector<std::pair<long, long>> got;
        for (size_t k = 0; k < at.size(); k++) got.push_back({at[k], hit.marks[k].second});
        EXPECT_EQ(got, want) << hit.file;
    }
}

// Accent folding and stemming are settings of a base, off by default and
// fixed when its index is made: a changed setting makes ftindex build anew.
TEST_F(Engine, AccentFoldingAndStemmingAreSettingsOfABase) {
    // Three bases are built from the same two documents. Each base takes its word settings from a
    // cfg file of its own name in the settings folder.
    TempDir d;
    std::string settings = d.path() + "/settings", docs = d.path() + "/docs";
    mkdir(settings.c_str(), 0755);
    writeFile(docs + "/a.txt", "The Caf\xc3\xa9 grants licenses.\n");
    writeFile(docs + "/b.txt", "A cafe license.\n");
    writeFile(settings + "/accents.cfg", "# word settings\nFOLDACCENTS=1\n");
    writeFile(settings + "/stems.cfg", "STEM=english\n");
    std::string out;
    for (const char* name : {"plain", "accents", "stems"})
        ASSERT_EQ(ftindex(settings, name, docs, "", &out), 0) << out;
    // ftindex must keep the STEM line it was given in the settings file.
    EXPECT_NE(readAll(settings + "/stems.cfg").find("\nSTEM=english\n"), std::string::npos) << "kept by ftindex";
    // FULSEARCH is narrowed to this folder so the three bases open by name, and restored at the
    // end of the test.
    std::string old = getenv("FULSEARCH");
    setenv("FULSEARCH", settings.c_str(), 1);
    FTBH plain = ftbxop(h, "plain", "r"), accents = ftbxop(h, "accents", "r"), stems = ftbxop(h, "stems", "r");
    ASSERT_TRUE(plain && accents && stems);
    // a.txt holds the accented word and "licenses"; b.txt holds the plain "cafe" and "license".
    // The columns below say which file each base finds for each query.
    const Set a = {"a.txt"}, b = {"b.txt"}, ab = {"a.txt", "b.txt"}, none;
    struct Case {
        std::string query;
        Set plain, accents, stems;
    } cases[] = {
        {q("CAF\xc3\x89 "), a, ab, a},
        {q("CAFE "), b, ab, b},
        {q("LICENSE "), b, b, ab},
        {q("LICENSES "), a, a, ab},
        {q("\\Cp GRANTS LICENSE \\C}\n"), none, none, a},
        // Wildcards stand for the words as written, also where stems count.
        {q("LICENSE\\C!w  "), a, a, a},
        {q("LICEN\\C-w  "), ab, ab, ab},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files(c.query, nullptr, plain), c.plain) << "plain " << c.query;
        EXPECT_EQ(files(c.query, nullptr, accents), c.accents) << "accents " << c.query;
        EXPECT_EQ(files(c.query, nullptr, stems), c.stems) << "stems " << c.query;
    }
    // The stem's match is marked on the word as written.
    std::vector<Hit> hits;
    int err;
    // With stemming, LICENSE finds both documents. Each hit must carry exactly one mark, on the
    // form of the word written in that file.
    search(h, {stems}, q("LICENSE "), &hits, &err);
    ASSERT_EQ(hits.size(), 2u);
    for (const Hit& hit : hits) {
        std::string text = readAll(docs + "/" + hit.file);
        std::vector<long> at = markOffsets(text, hit.marks);
        ASSERT_EQ(at.size(), 1u) << hit.file;
        EXPECT_EQ(text.substr(size_t(at[0]), size_t(hit.marks[0].second)), hit.file == "a.txt" ? "licenses" : "license");
    }

    // Asking the plain base for folded accents: the next run builds it anew.
    writeFile(settings + "/plain.cfg", readAll(settings + "/plain.cfg") + "FOLDACCENTS=yes\n");
    // After FOLDACCENTS is added to plain.cfg, the same ftindex call must rebuild the base. The
    // plain base then finds both spellings of "cafe".
    ASSERT_EQ(ftindex(settings, "plain", docs, "", &out), 0) << out;
    FTBH rebuilt = ftbxop(h, "plain", "r");
    EXPECT_EQ(files(q("CAFE "), nullptr, rebuilt), ab);
    // A setting the engine does not know is refused, the index left alone.
    writeFile(settings + "/stems.cfg", "STEM=klingon\n");
    // An unknown stem language must make ftindex fail and name STEM in its output. The stems
    // handle opened earlier must still answer as before.
    EXPECT_NE(ftindex(settings, "stems", docs, "", &out), 0);
    EXPECT_NE(out.find("STEM"), std::string::npos) << out;
    EXPECT_EQ(files(q("LICENSE "), nullptr, stems), ab);
    setenv("FULSEARCH", old.c_str(), 1);
}

// A word that the formatter hyphenated at a line end of a manual page is
// found by the whole word, also in a phrase, and both parts are marked.
TEST_F(Engine, WordsHyphenatedAtALineEndAreFoundWhole) {
    // A manual page long enough that the formatter breaks some words at line ends. Each broken
    // word found in the displayed text is searched whole.
    TempDir d;
    std::string settings = d.path() + "/settings", docs = d.path() + "/docs";
    mkdir(settings.c_str(), 0755);
    writeFile(docs + "/hy.1",
              ".TH HY 1\n.SH NAME\nhy \\- hyphens\n.SH DESCRIPTION\n"
              "The daemons will eventually terminate their subprocesses whenever the administrator sends "
              "anything; administrators terminate processes internationally with considerable determination "
              "and exceptional understanding of the circumstances.\n");
    std::string out;
    ASSERT_EQ(ftindex(settings, "hy", docs, "", &out), 0) << out;
    std::string text, why;
    // Positions are checked against the formatted text, not against the troff source in hy.1.
    ASSERT_TRUE(ft::displayedText(ft::kMan, docs + "/hy.1", &text, &why)) << why;
    FTBH hy = openFrom(settings, "hy");
    ASSERT_NE(hy, 0);
    // Walks from at in direction dir while the characters are letters, and returns the first
    // position that is not a letter. Walking back past index 0 wraps around to a huge size_t,
    // which the bound check stops.
    auto letters = [&](size_t at, int dir) {
        size_t e = at;
        while (e < text.size() && isalpha((unsigned char)text[e])) e += size_t(dir);
        return e;
    };
    int seen = 0;
    // Each "-\n" in the displayed text is a possible line-end hyphenation.
    for (size_t p = text.find("-\n"); p != std::string::npos; p = text.find("-\n", p + 1)) {
        // s1 is the start of the letters before the hyphen. s2 is the first non-blank character on
        // the next line.
        size_t s1 = letters(p - 1, -1) + 1, s2 = text.find_first_not_of(' ', p + 2);
        // Skips a hyphen with no letters before it, and a next line that does not start in lower
        // case, since that is not a broken word.
        if (s1 >= p || !islower((unsigned char)text[s2])) continue;
        // e2 ends the second half. s3 and e3 cover the following word, after blanks, line ends and
        // ";,." are skipped.
        size_t e2 = letters(s2, 1), s3 = text.find_first_not_of(" \n;,.", e2), e3 = letters(s3, 1);
        // For example, "subpro-" and "cesses" give "subprocesses". The following word is used to
        // check that the rejoined word also works inside a phrase.
        std::string whole = text.substr(s1, p - s1) + text.substr(s2, e2 - s2), next = text.substr(s3, e3 - s3);
        for (char& c : whole) c = char(toupper((unsigned char)c));
        for (char& c : next) c = char(toupper((unsigned char)c));
        SCOPED_TRACE(whole);
        seen++;
        std::vector<Hit> hits;
        int err;
        search(h, {hy}, q(whole + " "), &hits, &err);
        ASSERT_EQ(hits.size(), 1u);
        std::vector<long> at = markOffsets(text, hits[0].marks);
        // Two marks are expected: the first half including its hyphen (p - s1 + 1 bytes) and the
        // second half.
        std::vector<std::pair<long, long>> got, want = {{long(s1), long(p - s1 + 1)}, {long(s2), long(e2 - s2)}};
        for (size_t i = 0; i < at.size(); i++) got.push_back({at[i], hits[0].marks[i].second});
        EXPECT_EQ(got, want);
        EXPECT_EQ(files(q("\\Cp " + whole + " " + next + " \\C}\n"), nullptr, hy), Set{"hy.1"}) << next;
    }
    // Guards against the loop finding nothing, which would make the test pass vacuously.
    EXPECT_GT(seen, 0) << "no word hyphenated at a line end:\n" << text;
}

TEST_F(Engine, CountMaximumAndBatches) {
    FTBH many = ftbxop(h, "many", "r");
    ASSERT_NE(many, 0);
    long docs = 0;
    // The value read with item 200 must equal the base's 150 documents.
    EXPECT_EQ(ftbhgi(h, many, 200, &docs), 0);
    EXPECT_EQ(docs, 150);
    long off = 0;
    EXPECT_EQ(ftbhgi(h, many, 16384, &off), 0);
    EXPECT_GT(off, 0);

    std::vector<Hit> hits;
    int err;
    long count = 0;
    // Count-only mode: every match is counted and no hits are returned.
    search(h, {many}, q("COMMON "), &hits, &err, 0, true, &count);
    EXPECT_EQ(count, 150);
    EXPECT_TRUE(hits.empty());

    // A maximum of 20 limits the hits returned but not the count.
    search(h, {many}, q("COMMON "), &hits, &err, 20, false, &count);
    EXPECT_EQ(hits.size(), 20u);
    EXPECT_EQ(count, 150) << "the count covers all matches";

    search(h, {many}, q("COMMON "), &hits, &err);
    ASSERT_EQ(hits.size(), 150u);
    // With no maximum, all 150 hits must arrive in non-increasing score order, each document once.
    for (size_t i = 1; i < hits.size(); i++) EXPECT_GE(hits[i - 1].score, hits[i].score);
    std::set<std::string> names;
    for (const Hit& x : hits) names.insert(x.file);
    EXPECT_EQ(names.size(), 150u) << "every hit once over the batches";

    // Both bases in one vector, one of them twice.
    search(h, {many, base, many}, q("\\C0u COMMON FOX \\C}\n"), &hits, &err);
    EXPECT_EQ(err, 0);
    // 151 = 150 from "many" + fox.txt from the corpus. Listing "many" twice must not double its
    // hits.
    EXPECT_EQ(hits.size(), 151u);
}

// Unranked searches keep the first hits by document number and hand their
// ids out in one call; over two bases, the vector's order comes first.
TEST_F(Engine, UnrankedHitsAndTheirIds) {
    FTBH many = ftbxop(h, "many", "r");
    ASSERT_NE(many, 0);
    // Starts a search on the given bases and runs it to the end in slices of 0. It then reads
    // every hit's id and base index, and checks ftshids at and past its bounds.
    auto run = [&](std::vector<FTBH> vec, const std::string& query, long maxHits, long flags, std::vector<long>* ids,
                   std::vector<int>* at) {
        FTSH sh = nullptr;
        _FTSDATA sd;
        ASSERT_GE(ftshstrt(h, vec.data(), int(vec.size()), maxHits, flags, query.c_str(), 0, 0, &sh), 0);
        int rc;
        while ((rc = ftshresm(h, sh, 0, 0, &sd)) == 0) {
        }
        ASSERT_GT(rc, 0);
        long n = 0;
        ASSERT_EQ(ftshgi(h, sh, FTSI_HITS, &n), 0);
        // The vectors get one extra slot filled with -1, so asking for n + 1 ids shows that only n
        // are written.
        ids->assign(size_t(n) + 1, -1);
        at->assign(size_t(n) + 1, -1);
        // Asking past the end gives what there is.
        ASSERT_EQ(ftshids(h, sh, 0, n + 1, ids->data(), at->data()), n);
        ids->resize(size_t(n));
        at->resize(size_t(n));
        // From position n there is nothing left to read, so 0 is returned. A negative start
        // returns -1.
        EXPECT_EQ(ftshids(h, sh, n, 5, ids->data(), nullptr), 0);
        EXPECT_EQ(ftshids(h, sh, -1, 5, ids->data(), nullptr), -1);
        ftshcl(h, sh, 0);
    };
    std::vector<long> ranked, first, all;
    std::vector<int> at;
    // The ranked run is sorted afterwards so its ids can be compared as a set with the unranked
    // run.
    run({many}, q("COMMON "), 0, FTSS_RANKED, &ranked, &at);
    run({many}, q("COMMON "), 0, 0, &all, &at);
    ASSERT_EQ(all.size(), 150u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    std::vector<long> sorted = ranked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, all) << "the same hits as ranked";
    // An unranked maximum of 20 keeps the 20 lowest document ids.
    run({many}, q("COMMON "), 20, 0, &first, &at);
    EXPECT_EQ(first, std::vector<long>(all.begin(), all.begin() + 20)) << "the first 20 by number";
    // A condition the catalogue answers (every document without a word).
    run({many}, q("\\C0x NOSUCHWORD "), 30, 0, &first, &at);
    // NOT NOSUCHWORD matches every document, so its first 30 must equal the first 30 of the full
    // list.
    EXPECT_EQ(first, std::vector<long>(all.begin(), all.begin() + 30));
    // Two bases: each base's hits under its vector index, the bases in order.
    run({base, many}, q("\\C0u COMMON FOX \\C}\n"), 0, 0, &all, &at);
    // One hit from the corpus base at vector index 0, followed by 150 from "many" at index 1. So
    // the base indexes come out sorted.
    ASSERT_EQ(all.size(), 151u);
    EXPECT_EQ(at.front(), 0);
    EXPECT_EQ(std::count(at.begin(), at.end(), 1), 150);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

// An answer of every document but some follows the base as it changes
// under an open handle: documents added and removed by ftindex meanwhile.
TEST_F(Engine, NegationsFollowTheBaseAsItChanges) {
    // Three documents. Only b.txt lacks "alpha", so NOT ALPHA first finds exactly one.
    TempDir d;
    std::string settings = d.path() + "/settings";
    mkdir(settings.c_str(), 0755);
    writeFile(d.path() + "/docs/a.txt", "alpha one\n");
    writeFile(d.path() + "/docs/b.txt", "beta two\n");
    writeFile(d.path() + "/docs/c.txt", "gamma alpha\n");
    std::string out;
    ASSERT_EQ(ftindex(settings, "moving", d.path() + "/docs", "", &out), 0) << out;
    // The handle is opened once and kept while ftindex changes the base underneath it.
    FTBH b = openFrom(settings, "moving");
    ASSERT_NE(b, 0);
    long count = -1;
    EXPECT_EQ(unranked(b, q("\\C0x ALPHA ")).size(), 1u);
    unranked(b, q("\\C0x ALPHA "), true, &count);
    EXPECT_EQ(count, 1);
    writeFile(d.path() + "/docs/d.txt", "delta\n");
    writeFile(d.path() + "/docs/e.txt", "epsilon\n");
    ASSERT_EQ(ftindex(settings, "moving", d.path() + "/docs", "", &out), 0) << out;
    // d.txt and e.txt have no "alpha", so NOT ALPHA grows from 1 to 3.
    EXPECT_EQ(unranked(b, q("\\C0x ALPHA ")).size(), 3u) << "two documents added";
    ASSERT_EQ(unlink((d.path() + "/docs/b.txt").c_str()), 0);
    ASSERT_EQ(ftindex(settings, "moving", d.path() + "/docs", "", &out), 0) << out;
    // Removing b.txt leaves d.txt and e.txt, both in the id list and in the count.
    EXPECT_EQ(unranked(b, q("\\C0x ALPHA ")).size(), 2u) << "one removed";
    unranked(b, q("\\C0x ALPHA "), true, &count);
    EXPECT_EQ(count, 2);
    ftbhcl(h, b);
}

// C*N expands to words such as "common", found in all 150 documents of "many". So a search sliced
// as finely as possible takes more than one slice.
TEST_F(Engine, SlicesAndCancel) {
    FTBH many = ftbxop(h, "many", "r");
    ASSERT_NE(many, 0);
    std::string query = q("C\\C-w N ");
    FTSH sh = nullptr;
    // The flags value 8 is the same one passed to ftshstrt in the malformed-query and missing-base
    // checks.
    ASSERT_GE(ftshstrt(h, &many, 1, 0, 8, query.c_str(), 0, 0, &sh), 0);
    _FTSDATA sd;
    // The smallest slices: work is left after the first.
    EXPECT_EQ(ftshresm(h, sh, 0, 0, &sd), 0);
    EXPECT_TRUE(sd.sflags & FTSF_WAIT);
    // A last argument of 1 cancels the search. The call fails and ftegerr reports FTE_CANCEL.
    EXPECT_LT(ftshresm(h, sh, 0, 1, &sd), 0);
    EXPECT_EQ(ftegerr(h), FTE_CANCEL);
    EXPECT_EQ(ftshcl(h, sh, 0), 0);
    // The handle is gone now.
    long n;
    // Once closed, every call on the old handle must fail with FTE_GONE, including a second close.
    EXPECT_LT(ftshresm(h, sh, 1000, 0, &sd), 0);
    EXPECT_EQ(ftegerr(h), FTE_GONE);
    EXPECT_EQ(ftshgi(h, sh, 16, &n), FTE_GONE);
    EXPECT_EQ(ftshcl(h, sh, 0), FTE_GONE);

    // Run to the end in small slices: the same hits as in one go.
    ASSERT_GE(ftshstrt(h, &many, 1, 0, 8, query.c_str(), 0, 0, &sh), 0);
    int rc, slices = 0;
    while ((rc = ftshresm(h, sh, 0, 0, &sd)) == 0) slices++;
    // The search must both finish and take several slices. The value read with item 16 must cover
    // all 150 documents.
    EXPECT_GT(rc, 0);
    EXPECT_GT(slices, 1);
    EXPECT_EQ(ftshgi(h, sh, 16, &n), 0);
    EXPECT_EQ(n, 150);
    ftshcl(h, sh, 0);
}

TEST_F(Engine, BrokenOrMissingIndexIsAnError) {
    TempDir d;
    writeFile(d.path() + "/junk.cfg", "PTH=/nowhere/\nREF=" + d.path() + "/junk.ref\n");
    // A data file of 4096 'x' bytes cannot be read as an index, so opening it must give FTE_OPEN.
    // gone.cfg has no data file at all and must give the same error.
    writeFile(d.path() + "/junk.ftdb", std::string(4096, 'x'));
    writeFile(d.path() + "/gone.cfg", "PTH=/nowhere/\nREF=" + d.path() + "/gone.ref\n");
    std::string old = getenv("FULSEARCH");
    setenv("FULSEARCH", d.path().c_str(), 1);
    EXPECT_EQ(ftbxop(h, "junk", "r"), 0);
    EXPECT_EQ(ftegerr(h), FTE_OPEN);
    EXPECT_EQ(ftbxop(h, "gone", "r"), 0);
    EXPECT_EQ(ftegerr(h), FTE_OPEN);
    // No settings file gives FTE_NODB, and a name that leaves the folder gives FTE_NAME.
    EXPECT_EQ(ftbxop(h, "absent", "r"), 0);
    EXPECT_EQ(ftegerr(h), FTE_NODB);
    EXPECT_EQ(ftbxop(h, "../etc", "r"), 0);
    EXPECT_EQ(ftegerr(h), FTE_NAME);
    setenv("FULSEARCH", old.c_str(), 1);
    // 999 is used as a base handle that was never returned by ftbxop, so ftshstrt must refuse it
    // with FTE_BASE.
    FTBH bogus = 999;
    FTSH sh;
    EXPECT_LT(ftshstrt(h, &bogus, 1, 0, 8, q("FOX ").c_str(), 0, 0, &sh), 0);
    EXPECT_EQ(ftegerr(h), FTE_BASE);
}

TEST_F(Engine, SettingsLookup) {
    _FTFIG fig;
    char buf[FTFG_BUFSZ];
    // FULSEARCH is searched in order and split at any of ",;: ".
    TempDir other;
    writeFile(other.path() + "/x.corpus.cfg", "PTH=/elsewhere/\n");
    writeFile(other.path() + "/alias.b.cfg", "# comment\n PTH = /b/docs/ \nREF=/s/alias.b.ref\n");
    std::string old = getenv("FULSEARCH");
    // A leading blank and a ';' separator are used, and the temporary folder comes first. So its
    // x.corpus.cfg is found for "corpus" ahead of the real settings.
    setenv("FULSEARCH", (" " + other.path() + ";" + old).c_str(), 1);
    ASSERT_EQ(ftfgsh(h, "corpus", &fig), 0);
    EXPECT_EQ(std::string(fig.ffpath), other.path() + "/x.corpus.cfg") << "X.NAME.cfg announces NAME";
    ASSERT_EQ(ftfgsh(h, "b", &fig), 0);
    ASSERT_EQ(ftfgrd(h, &fig, buf), 0);
    // alias.b.cfg has a comment line and blanks around '='. Reading it must skip the comment and
    // trim the blanks from keys and values.
    EXPECT_STREQ(ftfgrk(h, "PTH", buf), "/b/docs/");
    EXPECT_STREQ(ftfgrk(h, "REF", buf), "/s/alias.b.ref");
    EXPECT_EQ(ftfgrk(h, "NONE", buf), nullptr);
    // A name with a blank gives FTE_NAME, and a name with no settings file gives FTE_NODB.
    EXPECT_EQ(ftfgsh(h, "a b", &fig), FTE_NAME);
    EXPECT_EQ(ftfgsh(h, "nosuch", &fig), FTE_NODB);
    setenv("FULSEARCH", old.c_str(), 1);

    ASSERT_EQ(ftfgsh(h, "corpus", &fig), 0);
    ASSERT_EQ(ftfgrd(h, &fig, buf), 0);
    // With FULSEARCH restored, the real corpus settings point at the documents folder plus a slash
    // and a REF ending in /corpus.ref.
    EXPECT_STREQ(ftfgrk(h, "PTH", buf), (corpus->docs + "/").c_str());
    std::string ref = ftfgrk(h, "REF", buf);
    EXPECT_EQ(ref.substr(ref.size() - 11), "/corpus.ref");

    // Without FULSEARCH, FULPATH.
    unsetenv("FULSEARCH");
    // With FULSEARCH unset, FULPATH alone must find the settings. FULSEARCH is set again
    // afterwards for the other tests.
    setenv("FULPATH", corpus->settings.c_str(), 1);
    EXPECT_EQ(ftfgsh(h, "corpus", &fig), 0);
    unsetenv("FULPATH");
    setenv("FULSEARCH", old.c_str(), 1);
}

// ftdhston accepts year-month-day, month/day/year and month-name forms. It returns 0 for
// impossible dates, such as 29 February 2023 or month 13, and for day-first or unknown month
// names.
TEST(EngineDates, ReadAndPrint) {
    struct Case {
        const char* text;
        long date;
    } cases[] = {
        {"19950105", 19950105},     {"1995-01-05", 19950105},    {"01/05/1995", 19950105},
        {"  January 5 1995", 19950105}, {"JANUARY 05, 1995", 19950105}, {"Jan 5 1995", 19950105},
        {"December 31 1995 ", 19951231}, {"20240229", 20240229},    {"20230229", 0},
        {"19951301", 0},            {"1995", 0},                 {"tomorrow", 0},
        {"", 0},                    {"5 January 1995", 0},       {"Janu 5 1995", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ftdhston(nullptr, c.text, FTDM_PARSE), c.date) << c.text;
    char buf[FTDATE_BUFSZ];
    // The date is read, normalised and printed back, and must come out as 20010307.
    long d = ftdhston(nullptr, " March 7, 2001", FTDM_PARSE);
    long n = ftudnix(nullptr, d, FTDM_NORM);
    ASSERT_NE(n, 0);
    EXPECT_NE(ftdhntos(nullptr, n, FTDM_YMD, buf), 0);
    EXPECT_STREQ(buf, "20010307");
    EXPECT_EQ(ftudnix(nullptr, 0, FTDM_NORM), 0);
    // An impossible date cannot be printed. The call returns 0 and leaves the buffer empty.
    EXPECT_EQ(ftdhntos(nullptr, 19951399, FTDM_YMD, buf), 0);
    EXPECT_STREQ(buf, "");
    // 1970 has 365 days, so 86400 * 365 seconds after the epoch is 1 January 1971. The second call
    // converts back to the same number of seconds.
    EXPECT_EQ(ftudnix(nullptr, 86400 * 365, FTDM_UNIX), 19710101);
    EXPECT_EQ(ftudnix(nullptr, 19710101, FTDM_TOUNIX), 86400 * 365);
}

}  // namespace
