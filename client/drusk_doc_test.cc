// The client's document commands against a real server with a platform root
// of the test's own: view a hit with its marks, view a file, print, copy,
// mail and fax with their effects in the root's spool folders, and the
// failures in words with their exit statuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "YmInitMsg.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmTestDatabase.h"
#include "YmTestRoot.h"
#include "drusk_testrun.h"

namespace {

const std::string kMan =
    ".TH FROB 1\n.SH NAME\nfrob \\- twiddle knobs\n.SH DESCRIPTION\n"
    "The quokka turns every knob.\n";

class DruskDocs : public DruskServerTest {
  protected:
    void SetUp() override {
        useOwnRoot();
        data.write("drusktree", "0|Library|x|y|kb\n");
        data.write("kb/notes.txt", "Notes\n\nA quokka, then another quokka.\n");
        data.write("kb/frob.1", kMan);
        ASSERT_TRUE(ymIndexDatabase(data.path(), "kb", data.file("kb")));
        startServer();
    }
};

// -M brackets wraps each matched word in [[ ]]. The only hit for "twiddle" is frob.1, and it comes
// back formatted: the NAME line reads with a plain "-" for the troff "\-", and no ".TH" macro is
// left.
TEST_F(DruskDocs, ViewShowsTheHitWithItsWordsMarked) {
    Outcome r = drusk({"view", "-M", "brackets", "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frob - [[twiddle]] knobs"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".TH"), std::string::npos);

    // The search's hit numbers choose the hit; both words of the note.
    r = drusk({"view", "-M", "brackets", "-n", "1", "notes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[[Notes]]\n\nA quokka, then another quokka.\n");
    // -d kb limits the search to the library that drusktree lists as kb.
    r = drusk({"view", "-M", "brackets", "-d", "kb", "quokka"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[[quokka]]"), std::string::npos);

    // A file by name, its type by its name; -o writes the text unmarked
    // unless -M asks.
    r = drusk({"view", "-f", data.file("kb/frob.1"), "-o", out.file("frob.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(out.read("frob.txt").find("frob - twiddle knobs"), std::string::npos);
    EXPECT_EQ(out.read("frob.txt").find("[["), std::string::npos);
    // The same search as the first view, but sent to a file. With -M given, the file does carry
    // the marks.
    r = drusk({"view", "-M", "brackets", "-o", out.file("marked.txt"), "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(out.read("marked.txt").find("frob - [[twiddle]] knobs"), std::string::npos);

    // On a terminal the text goes through $PAGER; "script" gives drusk one.
    out.write("pager.sh", "#!/bin/sh\n{ echo PAGED; cat; } > \"$1\"\n");
    // PAGER runs pager.sh with the path of "paged" as $1, so the file gets PAGED and then whatever
    // drusk pipes in. The inner quoting keeps drusk's path whole inside the command that script
    // runs; the outer quoting passes that command to script as one argument.
    std::string cmd =
        "PAGER=" + ymShellQuote("sh " + out.file("pager.sh") + " " + out.file("paged")) +
        " script -qec " +
        ymShellQuote(ymShellQuote(std::string(getenv("YM_BIN_DIR")) + "/drusk") + " -p " +
                     std::to_string(srv.port()) + " -u jo -g staff -G 50 view twiddle") +
        " /dev/null >/dev/null 2>&1 </dev/null";
    // script -e returns the exit status of the command it runs, so 0 here means drusk itself
    // exited 0.
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string paged = out.read("paged");
    EXPECT_EQ(paged.substr(0, 6), "PAGED\n") << paged;
    // No -M is given and the output is a terminal, so the hit word is marked with reverse video
    // (ESC[7m ... ESC[0m) instead of brackets.
    EXPECT_NE(paged.find("frob - \033[7mtwiddle\033[0m knobs"), std::string::npos) << paged;
}

TEST_F(DruskDocs, PrintCopyMailAndFax) {
    // The first job for printer laser lands in the spool folder laser-1. Its control file has to
    // carry the title line "title=jo".
    Outcome r = drusk({"print", "-P", "laser", "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed\n");
    ASSERT_EQ(ymListDir(root.file("var/spool/lp")), std::vector<std::string>{"laser-1"});
    EXPECT_NE(ymReadFile(root.file("var/spool/lp/laser-1/control")).find("title=jo\n"),
              std::string::npos);

    // copy writes the stored bytes and does no formatting, so the target equals kMan exactly,
    // troff macros included.
    r = drusk({"copy", "-o", out.file("copy.1"), "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.read("copy.1"), kMan);

    // The message is written to var/mail/msg.1 under the root. The recipient appears as
    // X-Envelope-To, the sender starts with jo@, and -c becomes a Comments header.
    r = drusk({"mail", "-r", "bob@example.org", "-c", "have a look", "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string mail = ymReadFile(root.file("var/mail/msg.1"));
    EXPECT_NE(mail.find("X-Envelope-To: bob@example.org\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("X-Envelope-From: jo@"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Comments: have a look\n"), std::string::npos);

    // The first fax request gets request id 1 and group id 1. Its file 1/1 under var/spool/fax
    // holds the -T name and the -c comment.
    r = drusk({"fax", "-N", "555-0100", "-T", "Bob", "-c", "see page 1", "twiddle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "faxed: request id is 1 (group id 1) for host localhost (2 files)\n");
    EXPECT_NE(ymReadFile(root.file("var/spool/fax/1/1")).find("To:       Bob"), std::string::npos);
    EXPECT_NE(ymReadFile(root.file("var/spool/fax/1/1")).find("Comments: see page 1"),
              std::string::npos);
}

TEST_F(DruskDocs, FailuresInWords) {
    // status is the expected exit status and err a piece of standard error. 2 marks a command line
    // that drusk rejects by itself (a missing option, a relative path); 1 marks an action that was
    // refused or failed.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"file outside the knowledge base",
         {"view", "-f", "/etc/passwd"},
         1,
         "drusk: view: /etc/passwd (type 1): no such document in the knowledge base\n"},
        {"a type without a model",
         {"view", "-f", data.file("kb/notes.txt"), "-t", "12"},
         1,
         "(type 12): the server cannot show documents of type 12\n"},
        {"no such hit", {"view", "-n", "3", "twiddle"}, 1, "found 1 hit, no hit 3"},
        {"no document named", {"view"}, 2, "name the document"},
        {"copy without a target", {"copy", "twiddle"}, 2, "-o names the target"},
        {"mail without a recipient", {"mail", "twiddle"}, 2, "-r names the recipient"},
        {"fax number refused by the service",
         {"fax", "-N", "no number", "twiddle"},
         1,
         "drusk: fax: "},
        {"copy into no folder",
         {"copy", "-o", out.file("no/such/x"), "twiddle"},
         1,
         "copies may not go to " + out.file("no/such/x") + ": its folder is missing"},
        {"copy to a relative target", {"copy", "-o", "x/y", "twiddle"}, 2, "an absolute path"},
        {"copy over another document, as a guest",
         {"-u", "guest", "copy", "-d", "kb", "-n", "1", "-o", data.file("kb/notes.txt"), "twiddle"},
         1,
         "copies may not go to " + data.file("kb/notes.txt") +
             ": its folder is missing, or it "
             "lies in the knowledge base"},
        {"mail to no address",
         {"mail", "-r", "bob smith", "twiddle"},
         1,
         "drusk: mail: " + data.file("kb/frob.1") + " (type 4): not a mail address: bob smith\n"},
    };
    for (const Case& k : cases) {
        // Each case runs alone, and SCOPED_TRACE attaches the case name to any failure inside it.
        SCOPED_TRACE(k.name);
        Outcome r = drusk(k.args);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    }
    // The guest's copy onto kb/notes.txt was refused, so the note must still hold its first text.
    EXPECT_EQ(data.read("kb/notes.txt"), "Notes\n\nA quokka, then another quokka.\n");
    // The root's lp is replaced with a script that swallows the job and exits 1, which drives
    // print down its failure path. Type 4 is frob.1's type, the same one shown in the mail error
    // above.
    ymPutTool(root.path(), "usr/bin/lp", "#!/bin/sh\ncat >/dev/null\nexit 1\n");
    Outcome r = drusk({"print", "twiddle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(type 4): the print command failed\n"), std::string::npos) << r.err;
}

// Logs the client in and answers a document action with a 407 whose length
// field promises more document bytes than the frame carries.
YmFakeAnswer shortAnswerServer(int type, int, const std::string&) {
    // The login answer is a YmInitResultMsg whose buffer prepareForSend fills; its raw bytes
    // become the frame body.
    if (type == YmMsgType::InitReq) {
        YmInitResultMsg login;
        login.prepareForSend();
        return {YmMsgType::InitResult, 0,
                std::string(reinterpret_cast<const char*>(login._buf.data), login._buf.slength)};
    }
    // The fields are separated by form feeds. The body stops after "only this" and a NUL, well
    // short of the 100 that the frame claims, so the client must report a cut-short answer.
    if (type == YmMsgType::DocAction)
        return {YmMsgType::DocResult, 1,
                std::string("0\f0\f0\f1\f0\f/kb/x.txt\f \f100\fonly this") + '\0'};
    // Any other message type gets an empty answer.
    return {};
}

TEST(DruskShortAnswer, AnAnswerCutShortIsAFailure) {
    int port = 0;
    // ymFakeServer fills in the port and returns the pid of the serving process. A pid of 0 or
    // less means it did not start.
    pid_t srv = ymFakeServer(&port, shortAnswerServer);
    ASSERT_GT(srv, 0);
    YmTempDir out;
    Outcome r = ymRunDrusk(port, {"view", "-f", "/kb/x.txt"}, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("drusk: the server's answer was cut short"), std::string::npos) << r.err;
    // Nothing from the cut-short document may reach standard output.
    EXPECT_EQ(r.out, "");
    // The fake server is killed and reaped so that no process outlives the test.
    kill(srv, SIGKILL);
    waitpid(srv, nullptr, 0);
}

}  // namespace
