// The client's edit commands against a real server: a lock held by one drusk
// while others ask who holds it and are refused, then saves of a file, of a
// hit and of a new file, the security value, and refusals in words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmTestDatabase.h"
#include "YmTestRoot.h"
#include "drusk_testrun.h"

namespace {

class DruskEdit : public DruskServerTest {
  protected:
    void SetUp() override {
        useOwnRoot();
        data.write("drusktree", "0|Library|x|y|kb\n");
        // jo and alice may edit kb; news is listed but can never be edited.
        data.write("druskadmin", "jo: :1:1:1:1:1:0:0:kb,news\nalice: :1:1:1:1:1:0:0:kb\n");
        data.write("kb/notes.txt", "Notes about the quokka.\n");
        data.write("news/n.txt", "Quokka news.\n");
        // news is indexed too, so news/n.txt is a real document in a listed source that druskadmin
        // lets nobody edit.
        for (const char* db : {"kb", "news"})
            ASSERT_TRUE(ymIndexDatabase(data.path(), db, data.file(db)));
        // "text" is the body for the saves; "empty" lets a save of zero bytes be refused.
        out.write("text", "A new text.\n");
        out.write("empty", "");
        startServer();
    }
};

TEST_F(DruskEdit, LockHeldWhileOthersAskAndSave) {
    std::string file = data.file("kb/notes.txt");
    const char* bin = getenv("YM_BIN_DIR");
    // alice holds the lock in a separate drusk whose output goes to the file "lock". The other
    // commands here run as a different user.
    std::string cmd = ymShellQuote(std::string(bin ? bin : ".") + "/drusk") + " -p " +
                      std::to_string(srv.port()) + " -u alice lock -f " + ymShellQuote(file) +
                      " >" + ymShellQuote(out.file("lock")) + " 2>&1";
    // popen in "w" mode keeps the holder's standard input open as a pipe, so the lock lasts until
    // pclose closes that pipe.
    FILE* holder = popen(cmd.c_str(), "w");
    ASSERT_TRUE(holder);
    // Polls every 10 ms, at most 2000 times (about 20 s), until the holder reports that it holds
    // the lock.
    for (int i = 0; i < 2000 && out.read("lock").find("locked") == std::string::npos; i++)
        usleep(10000);
    ASSERT_EQ(out.read("lock").find("locked " + file + " (lock "), 0u) << out.read("lock");

    Outcome r = drusk({"who", "-f", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file + ": locked by alice\n");
    r = drusk({"lock", "-f", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("locked by alice"), std::string::npos) << r.err;
    // While alice holds the lock, save is refused with her name and the file keeps its text.
    r = drusk({"save", "-f", file, "-i", out.file("text")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("locked by alice"), std::string::npos) << r.err;
    EXPECT_EQ(data.read("kb/notes.txt"), "Notes about the quokka.\n");

    // The end of its input unlocks.
    int st = pclose(holder);
    // pclose returns the holder's wait status; after its input ends, the holder unlocks and exits
    // 0.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out.read("lock");
    EXPECT_NE(out.read("lock").find("unlocked " + file + "\n"), std::string::npos)
        << out.read("lock");
    r = drusk({"who", "-f", file});
    EXPECT_EQ(r.out, file + ": not locked\n");
    r = drusk({"save", "-f", file, "-i", out.file("text")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "saved " + file + "\n");
    EXPECT_EQ(data.read("kb/notes.txt"), "A new text.\n");
}

TEST_F(DruskEdit, SaveAndMarkAHitOrAFile) {
    std::string file = data.file("kb/notes.txt");
    // -c 6 sets the security value along with the save. "quokka" finds only notes.txt, so that is
    // the file saved.
    Outcome r = drusk({"save", "-c", "6", "-i", out.file("text"), "quokka"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "saved " + file + "; its security value becomes 6\n");
    EXPECT_EQ(data.read("kb/notes.txt"), "A new text.\n");
    // The saved text is indexed again in the background, so "quokka" may no
    // longer find it: the mark names the file.
    r = drusk({"mark", "-c", "2", "-s", "kb", "-f", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the security value of " + file + " becomes 2\n");
    // "-i -" reads standard input, which is empty here, so the save fails with status 1.
    r = drusk({"save", "-f", data.file("kb/new.txt"), "-i", "-"});
    EXPECT_EQ(r.status, 1) << "empty standard input";
    // Saving to a name that does not exist yet in kb creates the file.
    r = drusk({"save", "-f", data.file("kb/new.txt"), "-i", out.file("text")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(data.read("kb/new.txt"), "A new text.\n");

    // err is a piece of standard error. Status 2 is for a command line that drusk rejects by
    // itself, 1 for a refusal or a failed read.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {"a source nobody edits",
         {"save", "-f", data.file("news/n.txt"), "-i", out.file("text")},
         1,
         "no source you may edit (code 2012)"},
        {"a source not the user's",
         {"mark", "-c", "1", "-s", "ro", "-f", file},
         1,
         "no source you may edit"},
        {"an empty text",
         {"save", "-f", file, "-i", out.file("empty")},
         1,
         "could not write the text"},
        {"a file outside the knowledge base",
         {"save", "-f", "/etc/passwd", "-i", out.file("text")},
         1,
         "no source you may edit"},
        {"mark without a source", {"mark", "-c", "1", "-f", file}, 2, "-s names"},
        {"mark without a value", {"mark", "-s", "kb", "-f", file}, 2, "-c names"},
        {"a value that is no number", {"mark", "-c", "x", "-s", "kb", "-f", file}, 2, "-c wants"},
        {"save without a text", {"save", "-f", file}, 2, "-i names"},
        {"a text that cannot be read",
         {"save", "-f", file, "-i", out.file("none")},
         1,
         "cannot read"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        r = drusk(k.args);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    }
    // None of the failed cases may have changed the text that the earlier save wrote.
    EXPECT_EQ(data.read("kb/notes.txt"), "A new text.\n");
}

}  // namespace
