// The client program against a real server: the hit table, the databases of
// the login's tree, counts, raw records, order, pages, context lines, help,
// what the login sent, and every kind of failure in words with its exit
// status; and against an older server that knows no context request.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "YmInitMsg.h"
#include "YmMsgTypes.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "drusk_testrun.h"

namespace {

// Every test of this fixture starts with a tree file that names only manuals, two documents in
// manuals, one in other, and a server on both indexed folders; other can be searched only when -d
// names it.
class Drusk : public DruskServerTest {
  protected:
    void SetUp() override {
        root.mkdir("usr/tmp");
        // The last field names the tree's database, so a search without -d covers manuals alone:
        // "dog" then finds fox.txt and dog.txt but not cat.txt.
        data.write("drusktree", "0|Library|x|y|manuals\n");
        data.write("manuals/fox.txt",
                   "The Fox Story\n\nThe quick brown fox jumps over the lazy dog.\n");
        data.write("manuals/dog.txt", "Dogs and Wolves\n\nThe lazy dog sleeps.\n");
        data.write("other/cat.txt", "Cats\n\nA cat and a dog.\n");
        // An ASSERT that fails returns from SetUp, so the server is never started on a folder
        // whose index failed.
        ASSERT_TRUE(ymIndexDatabase(data.path(), "manuals", data.file("manuals")));
        ASSERT_TRUE(ymIndexDatabase(data.path(), "other", data.file("other")));
        startServer();
    }
};

TEST_F(Drusk, PrintsTheHitsAsATable) {
    // --no-context keeps each hit to one row, so the output is exactly header, row and total, as
    // the reads below expect.
    Outcome r = drusk({"search", "--no-context", "-d", "manuals", "fox"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream in(r.out);
    std::string head, row, total, extra;
    std::getline(in, head);
    std::getline(in, row);
    std::getline(in, total);
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_EQ(head.substr(0, 20), "#  Title          Da");
    // The prefix is 28 characters: number, title and database padded into their columns.
    EXPECT_EQ(row.substr(0, 28), "1  The Fox Story  manuals   ");
    // The date as a date, then the file, whole.
    EXPECT_EQ(row[32], '-');
    // The row ends with the file's full path, not a shortened one.
    EXPECT_EQ(row.substr(row.size() - data.file("manuals/fox.txt").size()),
              data.file("manuals/fox.txt"));
    EXPECT_EQ(total, "1 hit");
}

TEST_F(Drusk, SearchesTheLoginsDatabasesCountsOrdersAndPrintsRawRecords) {
    // No -d: the databases of the tree the login returned.
    Outcome r = drusk({"search", "dog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 hits\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cats"), std::string::npos);

    // Both databases: fox.txt, dog.txt and cat.txt all contain "dog", giving 3.
    r = drusk({"search", "-c", "-d", "manuals,other", "dog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 documents match\n");
    r = drusk({"search", "-c", "-d", "other", "cat"});
    // One match takes the singular forms "document" and "matches".
    EXPECT_EQ(r.out, "1 document matches\n");

    // Nothing found is status 1, as grep has it, counted or listed.
    for (const char* count : {"-c", "--no-context"}) {
        r = drusk({"search", count, "-d", "manuals", "zebra"});
        EXPECT_EQ(r.status, 1) << count;
        EXPECT_EQ(r.out, std::string(count[1] == 'c' ? "0 documents match\n" : "0 hits\n"));
    }

    // The server from the environment when -s and -p do not name it.
    const char* bin = getenv("YM_BIN_DIR");
    // Built by hand because drusk() always passes -p; here only -u is given, so host and port must
    // come from DRUSK_SERVER and DRUSK_PORT. 2>&1 puts any error into the compared file.
    std::string cmd = "DRUSK_SERVER=127.0.0.1 DRUSK_PORT=" + std::to_string(srv.port()) + " " +
                      ymShellQuote(std::string(bin ? bin : ".") + "/drusk") +
                      " -u jo search -c dog >" + ymShellQuote(out.file("env")) + " 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
    // Two, not three: without -d the tree's databases are searched, that is manuals only.
    EXPECT_EQ(out.read("env"), "2 documents match\n");

    // A repeated -d adds databases; -o title sorts by title, so Cats, Dogs and Wolves, The Fox
    // Story follow alphabetically across both databases.
    r = drusk({"search", "-d", "manuals", "-d", "other", "-o", "title", "dog"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t cats = r.out.find("Cats"), dogs = r.out.find("Dogs and Wolves"),
           fox = r.out.find("The Fox Story");
    EXPECT_LT(cats, dogs);
    EXPECT_LT(dogs, fox);
    // npos is the largest size_t, so fox found together with the two orderings above proves all
    // three titles are present.
    EXPECT_NE(fox, std::string::npos);

    // Raw records: every field with its number and name.
    r = drusk({"search", "-r", "-d", "other", "cat"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 52 characters end in the middle of the code field's value: 10 for the hit line, 16, 14,
    // then 12 of the code line.
    EXPECT_EQ(r.out.substr(0, 52), "--- hit 1\n110 title: Cats\n299 record: 0\n111 code: ot");
    EXPECT_NE(r.out.find("\n100 file: " + data.file("other/cat.txt") + "\n"), std::string::npos)
        << r.out;
    // The marks field comes last in the record, and the total follows it directly.
    EXPECT_NE(r.out.find("\n256 marks: 0;5;3\t\n1 hit\n"), std::string::npos) << r.out;
}

TEST_F(Drusk, FailuresInWords) {
    // A free port with no listener, so connecting is refused and the "no server" case ends with
    // status 3.
    int closed = ymFreeLoopbackPort();
    // port 0 means the fixture's server (drusk() takes port ? port : srv.port()). Statuses: 1 for
    // a failed search, 2 for bad usage, 3 for an unreachable or unresolvable server. err is
    // matched as a substring, so partial messages such as "localhost:" leave out what varies.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int port;
        int status;
        std::string err;
    } cases[] = {
        {"query syntax",
         {"search", "-d", "manuals", "(fox"},
         0,
         1,
         "drusk: the search failed\nquery error: Invalid search string - check syntax (field 0, "
         "at character 5)\n"},
        {"operator typed",
         {"search", "-d", "manuals", "fox", "near", "dog"},
         0,
         1,
         "query error: Unknown operator used (field 0, at character 5)\n"},
        {"unknown database",
         {"search", "-d", "nosuch", "fox"},
         0,
         1,
         "none of the databases named (nosuch) can be searched"},
        {"the engine's own error",
         {"search", "-d", "manuals", "-F", "4711", "fox"},
         0,
         1,
         "Additional Information:\n    FT Error Code = 8 (a field that cannot be searched)\n"},
        {"the engine's own error, counting",
         {"search", "-c", "-d", "manuals", "-F", "4711", "fox"},
         0,
         1,
         "Additional Information:\n    FT Error Code = 8 (a field that cannot be searched)\n"},
        {"no server",
         {"search", "-d", "manuals", "fox"},
         closed,
         3,
         "drusk: cannot reach the server at localhost:"},
        {"no query", {"search", "-d", "manuals"}, 0, 2, "drusk: search: no query given\n"},
        {"bad number",
         {"search", "-m", "lots", "fox"},
         0,
         2,
         "-m wants a number of hits, not lots"},
        {"unknown command", {"fly"}, 0, 2, "drusk: unknown command fly "},
        {"help for an unknown command", {"help", "fly"}, 0, 2, "drusk: unknown command fly "},
        {"unresolvable host",
         {"-s", "nosuchhost.invalid", "dbs"},
         0,
         3,
         "drusk: cannot resolve the server's name nosuchhost.invalid: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Outcome r = drusk(k.args, k.port);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
        // The client's own words only, never the message classes' lines.
        EXPECT_EQ(r.err.find("Communication Error"), std::string::npos) << r.err;
        // Every failure writes nothing to standard output, only its words to standard error.
        EXPECT_EQ(r.out, "");
    }
    // A login the server answers with an error is reported, and the search
    // still runs.
    data.write("drusktree", "");
    Outcome r = drusk({"search", "-d", "manuals", "fox"});
    // The login error is only reported: -d names the database, so the search runs and the status
    // stays 0.
    EXPECT_EQ(r.status, 0);
    // 59 characters reach into "(th", the start of the parenthesised explanation that follows the
    // message.
    EXPECT_EQ(r.err.substr(0, 59), "drusk: login: no directory tree is set up for this user (th");
    EXPECT_NE(r.err.find("(code 4003)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 hit\n"), std::string::npos);
}

TEST_F(Drusk, HelpGoesToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        const char* start;
    } cases[] = {
        {{"--help"}, "usage: drusk [-s host]"},
        {{"help"}, "usage: drusk [-s host]"},
        {{"help", "search"}, "usage: drusk [global options] search"},
        {{"view", "--help"}, "usage: drusk [global options] view"},
        {{"shell", "--help"}, "usage: drusk [global options] shell"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0]);
        // No server is needed for help.
        Outcome r = drusk(k.args, ymFreeLoopbackPort());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, strlen(k.start)), k.start);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Drusk, WhatTheLoginSent) {
    // Each line is depth|name|x|y|database; depth 0 starts a new top entry, 1 and 2 nest below the
    // latest entry of the depth above, and "1|Plants" has no database.
    data.write("drusktree",
               "0|Library|x|y|manuals\n1|Animals|x|y|other\n2|Cats|x|y|other\n1|Plants\n"
               "0|Archive|x|y|manuals\n");
    data.write("druskvers", "2024.1\n");
    data.write("druskhelp", "# a comment\nAsk the librarian.\n");
    Outcome r = drusk({"dbs"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each database is listed once, in order of first appearance, although manuals and other each
    // appear twice in the tree.
    EXPECT_EQ(r.out, "manuals\nother\n");
    r = drusk({"tree"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A last child is drawn with `--, the others with |--; Cats sits below Animals, which is not
    // last, so its line carries "|   ".
    EXPECT_EQ(r.out,
              "Library [manuals]\n"
              "|-- Animals [other]\n"
              "|   `-- Cats [other]\n"
              "`-- Plants\n"
              "Archive [manuals]\n");
    r = drusk({"version"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data version: 2024.1\ncapability flags: 1111100\n"), std::string::npos)
        << r.out;
    r = drusk({"help-text"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line starting with # is left out of the help text.
    EXPECT_EQ(r.out, "Ask the librarian.\n");
    r = drusk({"dbs", "extra"});
    // dbs takes no arguments, so an extra one is a usage error.
    EXPECT_EQ(r.status, 2);
}

// Twelve documents with "otter" in one sentence each.
class DruskPages : public DruskServerTest {
  protected:
    // Twelve files d01 to d12, each with thirty filler words on each side of its otter sentence.
    void SetUp() override {
        root.mkdir("usr/tmp");
        data.write("drusktree", "0|Library|x|y|zoo\n");
        for (int i = 1; i <= 12; i++) {
            char name[32], title[32];
            snprintf(name, sizeof name, "zoo/d%02d.txt", i);
            // Titles in the reverse of the file order, dates in the file order.
            snprintf(title, sizeof title, "Title %c", 'A' + 12 - i);
            std::string filler;
            for (int k = 0; k < 30; k++) filler += "filler" + std::to_string(k) + " ";
            data.write(name, std::string(title) + "\n\n" + filler + "\nThe sea otter " +
                                 std::to_string(i) + " floats on its back.\n" + filler + "\n");
            // Day 10 + i, so d01 is the oldest and d12 (Title A) the newest.
            std::string touch =
                "touch -d 2001-01-" + std::to_string(10 + i) + " " + ymShellQuote(data.file(name));
            ASSERT_EQ(system(touch.c_str()), 0);
        }
        ASSERT_TRUE(ymIndexDatabase(data.path(), "zoo", data.file("zoo")));
        startServer();
    }
    // The numbers that start the table's rows.
    static std::vector<int> rows(const std::string& out) {
        std::vector<int> n;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])))
                n.push_back(atoi(line.c_str()));
        return n;
    }
};

TEST_F(DruskPages, PagesSayWhichHitsOfHowMany) {
    Outcome r = drusk({"search", "--no-context", "-m", "5", "otter"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(r.out), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_NE(r.out.find("\nhits 1-5 of 12\n"), std::string::npos) << r.out;
    // Pages of 5: page 3 starts at hit 11, and only 11 and 12 exist.
    r = drusk({"search", "--no-context", "-m", "5", "--page", "3", "otter"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(r.out), (std::vector<int>{11, 12}));
    EXPECT_NE(r.out.find("\nhits 11-12 of 12\n"), std::string::npos) << r.out;
    // --offset skips three hits, so two rows from hit 4 on.
    r = drusk({"search", "--no-context", "-m", "2", "--offset", "3", "otter"});
    EXPECT_EQ(rows(r.out), (std::vector<int>{4, 5}));
    r = drusk({"search", "--no-context", "otter"});
    // Without -m every hit fits, and the total is a plain count rather than a range.
    EXPECT_NE(r.out.find("\n12 hits\n"), std::string::npos) << r.out;
    // Page 4 would start at hit 16, past the twelve hits: status 1 and the reason on standard
    // error.
    r = drusk({"search", "-m", "5", "--page", "4", "otter"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("12 hits, none from 16 on"), std::string::npos) << r.err;

    // Sorted over all hits, then cut: the 3 newest, not the newest of 3.
    r = drusk({"search", "--no-context", "-o", "date", "-z", "-m", "3", "otter"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t a = r.out.find("Title A"), b = r.out.find("Title B"), c = r.out.find("Title C");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(c, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nhits 1-3 of 12\n"), std::string::npos) << r.out;
}

TEST_F(DruskPages, ContextLinesShowTheWordsAroundTheMatch) {
    // Without --no-context, a context line follows each row.
    Outcome r = drusk({"search", "-m", "2", "otter"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string head, row, ctx;
    std::getline(in, head);
    std::getline(in, row);
    std::getline(in, ctx);
    EXPECT_EQ(row.substr(0, 9), "1  Title ");
    // Under the row, indented, the sentence around the first match, on one
    // line no wider than the terminal.
    EXPECT_EQ(ctx.substr(0, 3), "   ");
    EXPECT_NE(ctx.find("The sea otter "), std::string::npos) << ctx;
    EXPECT_NE(ctx.find(" floats on its back."), std::string::npos) << ctx;
    // Standard output is a file here, not a terminal, and the line still stays within 80
    // characters even though sixty filler words surround the match.
    EXPECT_LE(ctx.size(), 80u);
    EXPECT_EQ(ctx.find('\t'), std::string::npos);
}

// An older server: the login, a search of one hit, and every other type
// sent back unchanged.
YmFakeAnswer olderServer(int type, int flag, const std::string& payload) {
    if (type == YmMsgType::InitReq) {
        YmInitResultMsg login;
        login.init();
        login.setTreeBuff("0|Library|x|y|kb\n");
        // prepareForSend fills _buf, which is what is copied into the payload.
        login.prepareForSend();
        return {YmMsgType::InitResult, 0,
                std::string(reinterpret_cast<const char*>(login._buf.data), login._buf.slength)};
    }
    if (type == YmMsgType::SrchReq) {
        YmSrchReqMsg req;
        // Only parsed to learn whether the client asked for a count or for the hits.
        req.readIn(payload.data(), unsigned(payload.size()));
        // The count first, then the hit.
        return {YmMsgType::SrchResult, 0,
                req._bCount ? std::string("1\f0\f \f \f \f \f") + '\0'
                            : std::string("1\f0\f \f\x01"
                                          "299\n0\n100\n/kb/a.txt\n256\n\f\x01"
                                          "Old Hit\f0;4;3\t\n\f") +
                                  '\0'};
    }
    // Same type, flag and payload, sent back unchanged.
    return {type, flag, payload};
}

TEST(DruskOlderServer, NoContextFromAServerThatEchoesTheRequest) {
    int port = 0;
    pid_t srv = ymFakeServer(&port, olderServer);
    ASSERT_GT(srv, 0);
    YmTempDir out;
    Outcome r = ymRunDrusk(port, {"search", "hit"}, out);
    // No complaint on standard error: missing context is not an error.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream in(r.out);
    std::string head, row, total;
    std::getline(in, head);
    std::getline(in, row);
    std::getline(in, total);
    EXPECT_EQ(row.substr(0, 10), "1  Old Hit") << r.out;
    EXPECT_EQ(total, "1 hit") << r.out;
    // The fake server leaves its loop only when the connection ends or its alarm fires; killing
    // and reaping the child stops it at once and leaves no zombie.
    kill(srv, SIGKILL);
    waitpid(srv, nullptr, 0);
}

// A peer on a loopback port that is no knowledge-base server: it sends
// reply (nothing: it stays silent) to each connection and keeps it open.
pid_t notAServer(int* port, const std::string& reply) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    // sin_port stays zero, so bind takes a free port, which getsockname then reads back.
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    pid_t pid = fork();
    if (pid == 0) {
        // The child ends on its own after 60 s if the test never kills it.
        alarm(60);
        std::vector<int> open;
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            // _exit leaves out the exit handlers and stdio flushing of the parent's copy in the
            // child.
            if (c < 0) _exit(0);
            if (!reply.empty()) (void)!write(c, reply.data(), reply.size());
            // Accepted sockets are kept and never closed, so the client sees no end of stream and
            // must give up by its own timeout.
            open.push_back(c);
        }
    }
    // The child keeps its copy of the listening socket; the parent no longer needs its own.
    close(fd);
    return pid;
}

TEST(DruskNotAServer, SaysSoInOneSentenceWithinItsWait) {
    // A web server's answer, and a peer that says nothing at all.
    for (const std::string& reply : {std::string("HTTP/1.0 400 Bad Request\r\n\r\n"), std::string()}) {
        int port = 0;
        pid_t peer = notAServer(&port, reply);
        ASSERT_GT(peer, 0);
        YmTempDir out;
        time_t t0 = time(nullptr);
        Outcome r = ymRunDrusk(port, {"search", "fox"}, out);
        // The peer never closes, so only the client's own wait can end the run; it must do so
        // within 20 s.
        EXPECT_LE(time(nullptr) - t0, 20);
        EXPECT_NE(r.status, 0);
        // Exactly one line for both kinds of peer, naming host and port.
        EXPECT_EQ(r.err, "drusk: localhost:" + std::to_string(port) +
                             " does not answer as a knowledge-base server\n")
            << (reply.empty() ? "silent peer" : "web server");
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
    }
}

}  // namespace
