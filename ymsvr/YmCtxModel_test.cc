// The context service: how a line is cut around a match, and, against the
// real server, that lines come only for the last search's hits of a logged-in
// client and only from documents of the knowledge base; that the stored
// texts give the lines the formatters give, a changed document is formatted
// again, and a 701 ends the work at once.
#include "YmCtxModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "YmCtxMsg.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"
#include "YmTestRoot.h"

namespace {

TEST(YmCtxModel, CutsALineAroundTheMatch) {
    std::string filler;
    for (int i = 0; i < 40; i++) filler += "word" + std::to_string(i) + " ";
    struct Case {
        const char* name;
        std::string text;
        std::string match;  // its first occurrence is the match
        unsigned int width;
        std::string line;
    } cases[] = {
        {"short text whole, blanks shrunk", "A  quick\n\tfox.\n", "fox", 40, "A quick fox."},
        {"match at the start", "fox and more", "fox", 40, "fox and more"},
        {"match at the end", "the last word is fox", "fox", 40, "the last word is fox"},
        {"cut at word ends, match a third in", filler + "FOX " + filler, "FOX", 40,
         "word39 FOX word0 word1 word2 word3"},
        {"a line break inside the match keeps its length", "see the\nsea otter", "the\nsea", 20,
         "see the sea otter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t at = c.text.find(c.match);
        YmCtxLine l = YmCtxModel::cut(c.text, at, c.match.size(), c.width);
        EXPECT_EQ(l.text, c.line);
        EXPECT_LE(l.text.size(), c.width);
        ASSERT_EQ(l.matchLen, c.match.size());
        std::string shown = c.match;
        for (char& ch : shown)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(l.text.substr(l.matchStart, l.matchLen), shown);
    }

    // No UTF-8 sequence is cut, wherever the width ends.
    std::string utf;
    for (int i = 0; i < 60; i++) utf += "\xc3\xa9";  // é without blanks
    utf += "otter";
    for (int i = 0; i < 60; i++) utf += "\xc3\xa9";
    for (unsigned int w = 20; w < 30; w++) {
        YmCtxLine l = YmCtxModel::cut(utf, utf.find("otter"), 5, w);
        EXPECT_LE(l.text.size(), w);
        EXPECT_NE(static_cast<unsigned char>(l.text[0]) & 0xC0, 0x80u) << w;
        EXPECT_NE(static_cast<unsigned char>(l.text.back()), 0xC3u) << w;
        EXPECT_EQ(l.text.substr(l.matchStart, l.matchLen), "otter");
    }
}

class CtxService : public ::testing::Test {
  protected:
    void SetUp() override {
        root.mkdir("usr/tmp");
        data.write("drusktree", "0|Library|x|y|kb\n");
        data.write("kb/a.txt", "Otters\n\nThe sea otter floats.\n");
        outside.write("secret.txt", "The secret otter word.\n");
        ASSERT_TRUE(ymIndexDatabase(data.path(), "kb", data.file("kb")));
        ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path()}))
            << srv.log();
        ASSERT_TRUE(c.connect(srv));
    }
    // Sends 311 for records 0 and 1 and reads the 312.
    YmCtxResultMsg context() {
        YmCtxReqMsg req;
        req.setWidth(60);
        req.addRecord(0);
        req.addRecord(1);
        req.prepareForSend();
        EXPECT_TRUE(
            c.send(YmMsgType::CtxReq, 0,
                   std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength)));
        YmFrame f;
        EXPECT_TRUE(c.recv(&f));
        EXPECT_EQ(f.type, YmMsgType::CtxResult);
        YmCtxResultMsg res;
        res.readIn(f.payload.data(), unsigned(f.payload.size()));
        return res;
    }
    YmTempDir root, data, outside;
    YmServer srv;
    YmClient c;
};

TEST_F(CtxService, LinesOnlyForTheLastSearchOfALogin) {
    // Before a login, a forged search answer naming a file outside the
    // knowledge base comes back unchanged, and gives no line.
    std::string forged = std::string("1\f0\f \f\x01") + "299\n0\n99\n1\n100\n" +
                         outside.file("secret.txt") + "\n256\n\f\x01T\f0;3;6\t\n\f" + '\0';
    ASSERT_TRUE(c.send(YmMsgType::SrchResult, 0, forged));
    YmFrame f;
    ASSERT_TRUE(c.recv(&f));
    EXPECT_EQ(f.type, YmMsgType::SrchResult);
    EXPECT_EQ(f.payload, forged);
    EXPECT_TRUE(context()._lines.empty());

    ASSERT_TRUE(ymLogin(c, "jo"));
    ASSERT_TRUE(c.send(YmMsgType::SrchResult, 0, forged));
    ASSERT_TRUE(c.recv(&f));
    EXPECT_TRUE(context()._lines.empty());

    // The search's own answer: one hit, record 0; record 1 is none.
    YmSrchReqMsg req;
    req.setSrchDBs("kb\n");
    req.setQuery("0\notter\n");
    req.setMaxHits(10);
    req.prepareForSend();
    ASSERT_TRUE(
        c.send(YmMsgType::SrchReq, 0,
               std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength)));
    ASSERT_TRUE(c.recv(&f));
    ASSERT_EQ(f.type, YmMsgType::SrchResult);
    YmCtxResultMsg res = context();
    ASSERT_EQ(res._lines.size(), 1u);
    EXPECT_EQ(res._lines[0].record, 0u);
    EXPECT_EQ(res._lines[0].text, "Otters The sea otter floats.");
    EXPECT_EQ(res._lines[0].text.substr(res._lines[0].matchStart, res._lines[0].matchLen), "otter");
}

// ftindex -q [extra] -s settings -n name -d docs under the platform root
// given; true when it succeeded.
bool indexWith(const std::string& root, const std::string& settings, const std::string& name,
               const std::string& docs, const std::string& extra = "") {
    const char* bin = getenv("YM_BIN_DIR");
    std::string cmd = "YM_ROOT=" + ymShellQuote(root) + " " +
                      ymShellQuote(std::string(bin ? bin : ".") + "/ftindex") + " -q " + extra +
                      " -s " + ymShellQuote(settings) + " -n " + name + " -d " + ymShellQuote(docs);
    return system(cmd.c_str()) == 0;
}

// A search over db, then the context lines of its first n records; the
// 312's flag into *flag.
YmCtxResultMsg searchContext(YmClient& c, const std::string& db, const std::string& query,
                             unsigned int n, int* flag = nullptr, long* hits = nullptr) {
    YmSrchReqMsg req;
    req.setSrchDBs((db + "\n").c_str());
    req.setQuery(("0\n" + query + "\n").c_str());
    req.setMaxHits(300);
    req.prepareForSend();
    EXPECT_TRUE(c.send(YmMsgType::SrchReq, 0,
                       std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength)));
    YmFrame f;
    EXPECT_TRUE(c.recv(&f));
    EXPECT_EQ(f.type, YmMsgType::SrchResult);
    if (hits) {
        YmSrchResultMsg res;
        res.readIn(f.payload.data(), unsigned(f.payload.size()), 0);
        *hits = long(res._hits);
    }
    YmCtxReqMsg cr;
    cr.setWidth(72);
    for (unsigned int i = 0; i < n; i++) cr.addRecord(i);
    cr.prepareForSend();
    EXPECT_TRUE(c.send(YmMsgType::CtxReq, 0,
                       std::string(reinterpret_cast<const char*>(cr._buf.data), cr._buf.slength)));
    YmCtxResultMsg out;
    EXPECT_TRUE(c.recv(&f));
    EXPECT_EQ(f.type, YmMsgType::CtxResult);
    if (flag) *flag = f.flag;
    out.readIn(f.payload.data(), unsigned(f.payload.size()));
    return out;
}

using Lines = std::vector<std::tuple<unsigned, std::string, unsigned, unsigned>>;
Lines linesOf(const YmCtxResultMsg& m) {
    Lines l;
    for (const YmCtxLine& x : m._lines) l.emplace_back(x.record, x.text, x.matchStart, x.matchLen);
    std::sort(l.begin(), l.end());
    return l;
}

// One folder of documents of every text type, indexed twice: "kb" with the
// stored texts, "old" without them and without their table (an index made
// before they were kept). "kb" is served from a platform root whose
// formatters fail, so each of its lines comes from the stored text; "old"
// from the build's root, formatting every document now.
class CtxStored : public ::testing::Test {
  protected:
    void SetUp() override {
        ymMirrorRoot(real.path());
        ymMirrorRoot(broken.path());
        for (const char* t : {"usr/bin/nroff", "usr/bin/tbl", "usr/bin/col", "usr/bin/zcat"})
            ymPutTool(broken.path(), t, "#!/bin/sh\nexit 3\n");
        // Long words that the formatter hyphenates at a line end.
        const std::string para =
            "The quick brown fox and the committee considered incomprehensibilities regarding the "
            "internationalization of extraordinarily characteristic representations within "
            "telecommunications infrastructure.\n";
        data.write("drusktree", "0|Library|x|y|kb\n");
        data.write("docs/plain.txt", "alphastart plain text\n\n" + para + "last words omegaend\n");
        data.write("docs/page.1", ".TH ALPHASTART 1\n.SH NAME\npage \\- a manual page\n.SH DESCRIPTION\n" +
                                      para + ".PP\nomegaend\n");
        data.write("docs/paper.ms", "alphastart\n.PP\n" + para + ".PP\nomegaend\n");
        data.write("docs/memo.mm", ".P\nalphastart\n" + para + ".P\nomegaend\n");
        data.write("docs/packed.txt", "alphastart compressed\n" + para + "omegaend\n");
        ASSERT_EQ(system(("gzip -n " + ymShellQuote(data.file("docs/packed.txt"))).c_str()), 0);
        ASSERT_TRUE(indexWith(real.path(), data.path(), "kb", data.file("docs")));
        ASSERT_TRUE(indexWith(real.path(), data.path(), "old", data.file("docs"), "-R"));
        ASSERT_EQ(system(("sqlite3 " + ymShellQuote(data.file("old.ftdb")) + " 'DROP TABLE rendition'").c_str()),
                  0);
        root.mkdir("usr/tmp");
    }
    bool serve(YmServer& srv, YmClient& c, const YmTempDir& r) {
        return srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + r.path()}) && c.connect(srv) &&
               ymLogin(c, "jo");
    }
    YmTempDir real, broken, data, root;
};

TEST_F(CtxStored, StoredTextsGiveTheLinesOfTheFormattedDocuments) {
    YmServer fast, slow;
    YmClient cf, cs;
    ASSERT_TRUE(serve(fast, cf, broken)) << fast.log();
    ASSERT_TRUE(serve(slow, cs, real)) << slow.log();
    // At the start and the end of each text, and a word cut at a line end
    // (the memo's "in-", "comprehensibilities").
    bool hyphenated = false;
    for (const char* q : {"alphastart", "omegaend", "incomprehensibilities | infrastructure"}) {
        long hits = 0;
        Lines stored = linesOf(searchContext(cf, "kb", q, 10, nullptr, &hits));
        Lines formatted = linesOf(searchContext(cs, "old", q, 10));
        EXPECT_EQ(hits, 5) << q;
        EXPECT_EQ(stored.size(), size_t(hits)) << q;
        EXPECT_EQ(stored, formatted) << q;
        for (const auto& l : stored) hyphenated |= std::get<1>(l).find("in- comprehensibilities") != std::string::npos;
    }
    EXPECT_TRUE(hyphenated);
}

TEST_F(CtxStored, AChangedDocumentIsFormattedAgainAndListedForFtindex) {
    YmServer srv;
    YmClient c;
    ASSERT_TRUE(serve(srv, c, real)) << srv.log();
    // Longer, and a different word where the match was.
    sleep(1);
    data.write("docs/plain.txt", "alphastart edited text\n\nlast words omegaend\n");
    YmCtxResultMsg m = searchContext(c, "kb", "alphastart", 10);
    bool edited = false;
    for (const YmCtxLine& l : m._lines) edited |= l.text.find("edited") != std::string::npos;
    EXPECT_TRUE(edited);
    EXPECT_EQ(data.read("kb.stale"), data.file("docs/plain.txt") + "\n");
    // The next run with -f takes the list in, and empties it.
    const char* bin = getenv("YM_BIN_DIR");
    std::string cmd = "YM_ROOT=" + ymShellQuote(real.path()) + " FULSEARCH=" + ymShellQuote(data.path()) + " " +
                      ymShellQuote(std::string(bin ? bin : ".") + "/ftindex") + " -q -n kb -f paper.ms";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_FALSE(data.exists("kb.stale"));
    std::string q = "sqlite3 " + ymShellQuote(data.file("kb.ftdb")) +
                    " \"SELECT r.len FROM docs d JOIN rendition r ON r.id = d.id WHERE d.file = 'plain.txt'\"";
    FILE* p = popen(q.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[64] = "";
    ASSERT_TRUE(fgets(buf, sizeof buf, p));
    pclose(p);
    EXPECT_EQ(atoi(buf), 44);
}

// 300 troff documents indexed without their texts; the server's formatter
// takes 0.2 s a document, so 100 lines would take 20 s.
TEST(CtxCancel, A701EndsTheWorkWithinASecond) {
    YmTempDir fastRoot, slowRoot, data;
    ymMirrorRoot(fastRoot.path());
    ymMirrorRoot(slowRoot.path());
    ymPutPassThroughFormatters(fastRoot.path());
    ymPutPassThroughFormatters(slowRoot.path(), "0.2");
    data.write("drusktree", "0|Library|x|y|kb\n");
    for (int i = 0; i < 300; i++) data.write("docs/d" + std::to_string(i) + ".ms", "The sea otter number " + std::to_string(i) + ".\n");
    ASSERT_TRUE(indexWith(fastRoot.path(), data.path(), "kb", data.file("docs"), "-R"));
    YmServer srv;
    YmClient c;
    ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + slowRoot.path()}) && c.connect(srv) &&
                ymLogin(c, "jo"))
        << srv.log();
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(c.send(YmMsgType::DisplayCancel, 0, ""));
    });
    auto t0 = std::chrono::steady_clock::now();
    int flag = 0;
    long hits = 0;
    YmCtxResultMsg m = searchContext(c, "kb", "otter", 100, &flag, &hits);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cancel.join();
    EXPECT_EQ(hits, 300);
    EXPECT_EQ(flag, 1);
    EXPECT_LT(s, 1.5);
    EXPECT_GT(m._lines.size(), 0u);
    EXPECT_LT(m._lines.size(), 100u);
    // The connection goes on: the next request is served in full.
    m = searchContext(c, "kb", "\"number 7\"", 1, &flag);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(m._lines.size(), 1u);
    EXPECT_NE(m._lines[0].text.find("number 7"), std::string::npos);
}

}  // namespace
