// The interactive shell against a real server, fed through a pipe: one
// login for a whole session of search, pages, view, print and quit; hit
// numbers that keep meaning the listed document; and the commands' mistakes
// that leave the session running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "YmServerFixture.h"
#include "YmTestDatabase.h"
#include "YmTestRoot.h"
#include "drusk_testrun.h"

namespace {

class DruskShell : public DruskServerTest {
  protected:
    void SetUp() override {
        useOwnRoot();
        data.write("drusktree", "0|Library|x|y|kb\n");
        for (int i = 1; i <= 5; i++)
            data.write("kb/n" + std::to_string(i) + ".txt", "Note " + std::to_string(i) +
                                                                "\n\nA wombat digs burrow " +
                                                                std::to_string(i) + ".\n");
        ASSERT_TRUE(ymIndexDatabase(data.path(), "kb", data.file("kb")));
        startServer();
    }
    // Runs drusk shell with the lines as its input.
    Outcome shell(const std::string& lines) {
        out.write("in", lines);
        return ymRunDrusk(srv.port(), {"shell"}, out, out.file("in"));
    }
};

TEST_F(DruskShell, ASessionOfSearchPagesViewPrintAndQuit) {
    Outcome r = shell(
        "search -m 2 wombat\n"
        "next\n"
        "view 3 -M brackets\n"
        "prev\n"
        "print 1 -P laser\n"
        "quit\n"
        "search never reached\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each page with its place in the list; hit lines start with their
    // number, and view 3 means the third line listed.
    size_t p1 = r.out.find("hits 1-2 of 5\n"), p2 = r.out.find("hits 3-4 of 5\n");
    size_t view = r.out.find("A [[wombat]] digs burrow");
    size_t back = r.out.find("hits 1-2 of 5\n", p2);
    ASSERT_NE(p1, std::string::npos) << r.out;
    ASSERT_NE(p2, std::string::npos) << r.out;
    ASSERT_NE(view, std::string::npos) << r.out;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, view);
    EXPECT_LT(view, back);
    EXPECT_NE(r.out.find("\n3  Note "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("printed\n"), std::string::npos);
    EXPECT_EQ(ymListDir(root.file("var/spool/lp")), std::vector<std::string>{"laser-1"});
    // quit ends the session: the line after it is not run.
    EXPECT_EQ(r.out.find("never"), std::string::npos);
}

TEST_F(DruskShell, ViewShowsTheDocumentListedUnderItsNumber) {
    Outcome r = shell("search -m 5 --no-context wombat\nview 5 -M none\n");
    ASSERT_EQ(r.status, 0) << r.err;
    size_t row5 = r.out.find("\n5  Note ");
    ASSERT_NE(row5, std::string::npos) << r.out;
    std::string note = r.out.substr(row5 + 4, 6);
    EXPECT_NE(r.out.find(note + "\n\nA wombat digs burrow"), std::string::npos) << r.out;
}

TEST_F(DruskShell, MistakesLeaveTheSessionRunning) {
    struct Case {
        std::string line, err;
    } cases[] = {
        {"view 1", "search first"},
        {"next", "next: no search yet"},
        {"frobnicate", "unknown command frobnicate"},
        {"search -m 2 wombat\nview 9", "no hit 9 in the last list (2 hits)"},
        {"search -m 2 wombat\nprev", "prev: this is the first page"},
        {"search wombat\nnext", "next: this is the last page (5 hits)"},
        {"search wombat\nview x", "view wants a hit number"},
        {"search 'wombat", "a quote is not closed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // The session goes on after the mistake, and the end of the input
        // ends it.
        Outcome r = shell(k.line + "\nversion\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("drusk "), std::string::npos) << r.out;
    }
    Outcome r = shell("help\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  view N [options]"), std::string::npos) << r.out;
}

}  // namespace
