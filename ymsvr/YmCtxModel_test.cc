// The context service: how a line is cut around a match, and, against the
// real server, that lines come only for the last search's hits of a logged-in
// client and only from documents of the knowledge base.
#include "YmCtxModel.h"

#include <gtest/gtest.h>

#include <string>

#include "YmCtxMsg.h"
#include "YmMsgTypes.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"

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

}  // namespace
