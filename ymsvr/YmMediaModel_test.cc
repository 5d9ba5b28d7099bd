// The media and program models end to end: a database of images, programs,
// presentations, a scene, audio and video catalogued with their types and
// titles (ftindex -c), the real server on loopback with a platform root of
// the test's own, and a client that finds each document by its title and
// views it; then the actions each model refuses or carries out, and images
// that are damaged or claim more than their file holds.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "YmDocMsg.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestLogin.h"
#include "YmTestRoot.h"
#include "imp.h"

namespace {

std::string str(const YmStr& s) {
    return std::string(reinterpret_cast<const char*>(s.data), s.slength - 1);
}

unsigned sample(unsigned x, unsigned y, unsigned z) { return 20 * x + 70 * y + 5 * z; }

// A 5 x 3 colour image (run-length) or a 4 x 2 grey one (verbatim).
void writeImage(const std::string& path, bool colour) {
    unsigned xs = colour ? 5 : 4, ys = colour ? 3 : 2, zs = colour ? 3 : 1;
    IMPImage* im = impOpen(path.c_str(), "w", colour ? IMP_RLE(1) : IMP_VERBATIM(1), 3u, xs, ys, zs,
                           0u, "test image");
    ASSERT_NE(im, nullptr);
    std::vector<unsigned short> row(xs);
    for (unsigned z = 0; z < zs; z++)
        for (unsigned y = 0; y < ys; y++) {
            for (unsigned x = 0; x < xs; x++) row[x] = (unsigned short)sample(x, y, z);
            ASSERT_EQ(impWriteRow(im, row.data(), y, z), int(xs));
        }
    ASSERT_EQ(impClose(im), 0);
}

// The server's own host name, as it compares it with the client's.
std::string serverHost() {
    char host[HOST_NAME_MAX + 1] = "";
    gethostname(host, sizeof host - 1);
    struct hostent* h = gethostbyname(host);
    return h && h->h_name ? h->h_name : host;
}

class MediaService : public ::testing::Test {
  protected:
    void SetUp() override {
        ymMirrorRoot(root.path());
        setenv("YM_ROOT", root.path().c_str(), 1);
        data.write("druskvers", "media 1\n");
        data.write("drusktree", "0|Media|x|y|media\n");
        data.mkdir("media.docs");
        ASSERT_NO_FATAL_FAILURE(writeImage(doc("harbour.rgb"), true));
        ASSERT_NO_FATAL_FAILURE(writeImage(doc("light.rgb"), false));
        // A header claiming 60000 x 60000 x 3 in a file of 600 bytes, and
        // one whose only row is run-length damage.
        std::string huge(600, '\0');
        const unsigned char h[] = {0x01, 0xDA, 0, 1, 0, 3, 0xEA, 0x60, 0xEA, 0x60, 0, 3};
        huge.replace(0, sizeof h, reinterpret_cast<const char*>(h), sizeof h);
        data.write("media.docs/claim.rgb", huge);
        std::string bad = huge.substr(0, 512);
        bad[2] = 1;                                    // run-length
        bad[6] = 0, bad[7] = 4, bad[8] = 0, bad[9] = 1;  // 4 x 1
        bad[11] = 1;
        bad += std::string("\0\0\x02\x08\0\0\0\x03\x7f\x01\0", 11);  // start 520, size 3
        data.write("media.docs/garbled.rgb", bad);
        // A program whose name a shell would take apart.
        prog = doc("it's $(touch pwned).sh");
        data.write("media.docs/it's $(touch pwned).sh",
                   "#!/bin/sh\nprintf '%s' \"${DISPLAY-unset}\" > " + out.file("display") + "\n");
        chmod(prog.c_str(), 0755);
        data.write("media.docs/broken.sh", "#!/bin/sh\nexit 3\n");
        chmod(doc("broken.sh").c_str(), 0755);
        data.write("media.docs/talk.slides", kSlides);
        data.write("media.docs/empty.slides", "");
        data.write("media.docs/teapot.scn", "scene teapot { sphere 1 }\n");
        data.write("media.docs/anthem.au", std::string("\x2e\x73\x6e\x64\0\0\0\x18", 8));
        data.write("media.docs/trailer.mov", std::string("\0\0\0\x14" "ftypqt  ", 12));
        catalogue.write("media.cat",
                        "file\ttype\ttitle\n"
                        "harbour.rgb\t11\tHarbour at dawn\n"
                        "light.rgb\t17\tLighthouse study\n"
                        "claim.rgb\t11\tOverclaimed picture\n"
                        "garbled.rgb\t17\tGarbled picture\n"
                        "it's $(touch pwned).sh\t13\tGreeting program\n"
                        "broken.sh\t14\tBroken program\n"
                        "talk.slides\t10\tQuarterly slides\n"
                        "empty.slides\t16\tBlank slides\n"
                        "teapot.scn\t21\tTeapot scene\n"
                        "anthem.au\t19\tAnthem recording\n"
                        "trailer.mov\t20\tTrailer clip\n");
        const char* bin = getenv("YM_BIN_DIR");
        std::string cmd = ymShellQuote(std::string(bin ? bin : ".") + "/ftindex") + " -q -s " +
                          ymShellQuote(data.path()) + " -n media -d " +
                          ymShellQuote(data.file("media.docs")) + " -c " +
                          ymShellQuote(catalogue.file("media.cat")) + " 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_TRUE(srv.start({"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path(),
                               "TMPDIR=" + tmp.path(), "DISPLAY"}))
            << srv.log();
        ASSERT_TRUE(c.connect(srv));
        ASSERT_TRUE(ymLogin(c, "jo"));
    }

    std::string doc(const std::string& name) { return data.file("media.docs/" + name); }

    // The header of the one hit of a title word.
    std::string hitOf(const std::string& word) {
        YmSrchReqMsg req;
        req.setSrchDBs("media");
        req.setQuery(("0\n" + word + "\n").c_str());
        req.prepareForSend();
        c.send(YmMsgType::SrchReq, 0,
               std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength));
        YmFrame f;
        YmSrchResultMsg res;
        if (!c.recv(&f, 60000) || f.type != YmMsgType::SrchResult) return "";
        res.readIn(f.payload.data(), unsigned(f.payload.size()), 0);
        return res._hits == 1 ? res.get(0) : "";
    }

    void act(int action, const std::string& hdr, const std::string& arg = "",
             const std::string& client = "ws1.dept.example.com:0") {
        YmDocActionMsg m;
        m.setAction(action);
        m.setHdr(hdr.c_str());
        m.setActionStr(arg.c_str());
        m.setClient(client.c_str());
        m.prepareForSend();
        ASSERT_TRUE(c.send(YmMsgType::DocAction, action,
                           std::string(reinterpret_cast<const char*>(m._buf.data), m._buf.slength)));
    }

    void answer(YmFrame* f, YmDocResultMsg* r) {
        ASSERT_TRUE(c.recv(f, 60000));
        r->readIn(f->payload.data(), unsigned(f->payload.size()));
    }

    // The next answer is a view's 407: nothing was sent for what came before.
    void expectNothingPending() {
        act(YM_DOC_VIEW, hitOf("trailer"));
        YmFrame f;
        YmDocResultMsg r;
        answer(&f, &r);
        EXPECT_EQ(f.type, YmMsgType::DocResult);
        EXPECT_EQ(f.flag, 20);
    }

    const std::string kSlides = "SLIDES 1\n\x01\x02 Slide one: our quokka plan\n";
    YmTempDir root, data, tmp, out, catalogue;
    YmServer srv;
    YmClient c;
    std::string prog;
};

TEST_F(MediaService, EachDocumentIsFoundByItsTitleAndViewed) {
    struct Case {
        const char* word;
        int frame, flag;
        std::string attrib, data;
    };
    std::string packed;
    // 5 x 3 words alpha, blue, green, red; file row 0 first.
    for (unsigned y = 0; y < 3; y++)
        for (unsigned x = 0; x < 5; x++)
            packed += std::string(1, char(0xFF)) + char(sample(x, y, 2)) + char(sample(x, y, 1)) +
                      char(sample(x, y, 0));
    const Case cases[] = {
        {"harbour", YmMsgType::DocResult, 11, "5;3", packed},
        {"lighthouse", YmMsgType::DocResult, 17, "4;2", ""},
        {"greeting", YmMsgType::DocResult, 13, "", "Executing file: " + prog + "\n"},
        {"broken", YmMsgType::DocError, 14, "", ""},
        {"quarterly", YmMsgType::DocResult, 10, "", kSlides},
        {"blank", YmMsgType::DocError, 16, "", ""},
        {"teapot", YmMsgType::DocResult, 21, "", "scene teapot { sphere 1 }\n"},
        {"anthem", YmMsgType::DocResult, 19, "", ""},
        {"trailer", YmMsgType::DocResult, 20, "", ""},
        {"overclaimed", YmMsgType::DocError, 11, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        std::string hdr = hitOf(k.word);
        ASSERT_FALSE(hdr.empty()) << "not found by its catalogue title";
        act(YM_DOC_VIEW, hdr);
        YmFrame f;
        YmDocResultMsg r;
        ASSERT_NO_FATAL_FAILURE(answer(&f, &r));
        EXPECT_EQ(f.type, k.frame);
        EXPECT_EQ(f.flag, k.flag);
        if (f.type == YmMsgType::DocError) {
            EXPECT_EQ(r._errCode, 1);
            continue;
        }
        EXPECT_EQ(str(r._attrib), k.attrib);
        std::string got = str(r._docBuffer);
        if (k.flag == 17) {
            // Colour map and 8 indices of greys 0..15; no NUL added.
            ASSERT_EQ(got.size(), 1024u + 8);
            for (size_t i = 1024; i < got.size(); i++) EXPECT_LT((unsigned char)got[i], 16);
            EXPECT_EQ((unsigned char)got[4 * (unsigned char)got[1024]], 0x80);
            continue;
        }
        if (k.flag != 11 && !got.empty()) got.pop_back();  // the reader's NUL
        EXPECT_EQ(got, k.data);
    }
    // The program ran on the client's display.
    EXPECT_EQ(out.read("display"), "ws1.dept.example.com:0");
    EXPECT_FALSE(data.exists("pwned"));
    EXPECT_FALSE(data.exists("media.docs/pwned"));
    // A damaged row is shown (as black) rather than refused; the server
    // still serves the next request on the same connection.
    act(YM_DOC_VIEW, hitOf("garbled"));
    YmFrame f;
    YmDocResultMsg r;
    answer(&f, &r);
    EXPECT_EQ(f.type, YmMsgType::DocResult);
    EXPECT_EQ(str(r._attrib), "4;1");
    expectNothingPending();
}

// The display name is compared up to its first dot, so the server's own
// name with a domain counts as this host (one with ":0" does not).
TEST_F(MediaService, AProgramOnTheServersOwnHostKeepsTheServersDisplay) {
    std::string host = serverHost();
    act(YM_DOC_VIEW, hitOf("greeting"), "", host.substr(0, host.find('.')) + ".example.org");
    YmFrame f;
    YmDocResultMsg r;
    answer(&f, &r);
    EXPECT_EQ(f.type, YmMsgType::DocResult);
    EXPECT_EQ(out.read("display"), "unset");
}

TEST_F(MediaService, ActionsEachModelRefusesOrCarriesOut) {
    const std::string fax = "Bob\n555-0100\nAcme\nTown\n555-0101\nSee below\n \nAlice\nalice\nws1";
    struct Refused {
        const char* word;
        int action;
        std::string arg;
    } refused[] = {
        {"harbour", YM_DOC_PRINT, "\nlaser"},
        {"harbour", YM_DOC_MAIL, "bob\ncarol"},
        {"greeting", YM_DOC_PRINT, "\nlaser"},
        {"greeting", YM_DOC_FAX, fax},
        {"greeting", YM_DOC_MAIL, "bob\ncarol"},
        {"quarterly", YM_DOC_MAIL, "bob\ncarol"},
    };
    for (const Refused& k : refused) {
        SCOPED_TRACE(std::string(k.word) + " action " + std::to_string(k.action));
        act(k.action, hitOf(k.word), k.arg);
        YmFrame f;
        YmDocResultMsg r;
        answer(&f, &r);
        EXPECT_EQ(f.type, YmMsgType::DocError);
        EXPECT_EQ(r._errCode, 1);
    }
    EXPECT_TRUE(ymListDir(root.file("var/spool/lp")).empty());
    EXPECT_TRUE(ymListDir(root.file("var/mail")).empty());

    // An image goes to the fax service as a bitmap, the top row first.
    act(YM_DOC_FAX, hitOf("harbour"), fax);
    YmFrame f;
    YmDocResultMsg r;
    answer(&f, &r);
    EXPECT_EQ(f.type, YmMsgType::DocError);
    EXPECT_EQ(r._errCode, 2);
    EXPECT_EQ(ymReadFile(root.file("var/spool/fax/1/2")).substr(0, 7), "P4\n5 3\n");

    // A presentation prints through its viewer; a scene, audio and video
    // are only viewed, so other actions on them do nothing.
    act(YM_DOC_PRINT, hitOf("quarterly"), "\nlaser");
    act(YM_DOC_PRINT, hitOf("teapot"), "\nlaser");
    act(YM_DOC_MAIL, hitOf("anthem"), "bob\ncarol");
    act(YM_DOC_FAX, hitOf("trailer"), fax);
    expectNothingPending();
    ASSERT_EQ(ymListDir(root.file("var/spool/lp")), std::vector<std::string>{"lp-1"});
    std::string job = ymReadFile(root.file("var/spool/lp/lp-1/data.1"));
    EXPECT_EQ(job.find("PRESENTATION talk.slides\n"), 0u) << job;
    EXPECT_NE(job.find("Slide one: our quokka plan"), std::string::npos);
    EXPECT_EQ(ymListDir(root.file("var/spool/fax")).size(), 1u);
    EXPECT_TRUE(ymListDir(root.file("var/mail")).empty());
}

}  // namespace
