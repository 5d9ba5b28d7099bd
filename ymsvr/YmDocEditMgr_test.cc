// The editing service end to end: the real server with three real
// databases (kb, news, ro) and clients on separate connections, so that a
// lock taken by one connection process is seen, and its owner named, by
// another. The field-update tool of the test's platform root records its
// arguments and then runs the real tool, whose new value a search finds.
// Also the save's write path in-process, where a write can be made to fail.
#include "YmDocEditMgr.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "YmDocMsg.h"
#include "YmInitMsg.h"
#include "YmInitModel.h"
#include "YmLockInfo.h"
#include "YmMsgTypes.h"
#include "YmPlatform.h"
#include "YmServerFixture.h"
#include "YmSrchMsg.h"
#include "YmTestDatabase.h"
#include "YmTestLogin.h"
#include "YmTestRoot.h"

namespace {

using Errs = std::vector<int>;
using Args = std::vector<std::string>;

std::string bytes(const YmStr& s) {
    return std::string(reinterpret_cast<const char*>(s.data), s.slength - 1);
}

class Edit : public ::testing::Test {
  protected:
    void SetUp() override {
        ymMirrorRoot(root.path());
        std::string real = ymBuildRoot() + "/d/druskII/bin/dms/dmFieldUpd";
        ymPutTool(root.path(), "d/druskII/bin/dms/dmFieldUpd",
                  "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> " +
                      ymShellQuote(toolLog()) + "\nexec " + ymShellQuote(real) + " \"$@\"\n");
        setenv("YM_ROOT", root.path().c_str(), 1);

        data.write("druskvers", "edit 1\n");
        data.write("drusktree", "0|Knowledge|x|y|kb\n");
        // Staff may edit kb and late (news never); readers may edit nothing.
        // The hostile source shows that a source name reaches the
        // field-update tool as one argument.
        data.write("druskadmin", "staff: :1:1:1:1:1:0:0:kb,news,late," + hostileSource() +
                                     "\nreaders: :1:1:1:1:1:0:0\n");
        data.write("kb.docs/a.txt", "The quokka lives here.\n");
        data.write("kb.docs/b.txt", "The wombat digs.\n");
        data.write("news.docs/n.txt", "Daily quokka news.\n");
        data.write("ro.docs/r.txt", "A quokka to read only.\n");
        data.write("secret.txt", "Not a document.\n");
        outside.write("o.txt", "Outside.\n");
        symlink(outside.file("o.txt").c_str(), data.file("kb.docs/out.txt").c_str());
        symlink(outside.file("missing.txt").c_str(), data.file("kb.docs/dangling.txt").c_str());
        for (const char* db : {"kb", "news", "ro"}) {
            std::string log;
            ASSERT_TRUE(
                ymIndexDatabase(data.path(), db, data.file(std::string(db) + ".docs"), &log))
                << log;
        }
        ASSERT_TRUE(srv.start(env())) << srv.log();
    }

    std::vector<std::string> env() const {
        return {"FULSEARCH=" + data.path(), "FULPATH", "YM_ROOT=" + root.path(), "CANARY=" + canary()};
    }

    static std::string hostileSource() { return "$(touch${IFS}$CANARY)`touch${IFS}$CANARY`"; }
    std::string toolLog() const { return tmp.file("tool.log"); }
    std::string canary() const { return tmp.file("canary"); }
    std::string doc(const std::string& rel) const { return data.file(rel); }

    // The tool's runs so far, each its argument list.
    std::vector<Args> toolRuns() const {
        std::vector<Args> runs(1);
        std::string text = ymReadFile(toolLog());
        size_t p = 0;
        while (p < text.size()) {
            size_t nl = text.find('\n', p);
            std::string line = text.substr(p, nl - p);
            p = nl == std::string::npos ? text.size() : nl + 1;
            if (line == "--")
                runs.emplace_back();
            else
                runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }

    // Waits (bounded) until the tool has run n times in all.
    std::vector<Args> waitToolRuns(size_t n) const {
        for (int i = 0; i < 2000 && toolRuns().size() < n; i++) usleep(10000);
        return toolRuns();
    }

    void connect(YmClient& c, const std::string& user, const char* group = "staff") {
        ASSERT_TRUE(c.connect(srv));
        ASSERT_TRUE(ymLogin(c, user, group));
    }

    // 416; the descriptor number of the 417, or -100 when none came.
    int lock(YmClient& c, const std::string& path, bool withNul = true) {
        c.send(YmMsgType::DocLock, 0, withNul ? path + '\0' : path);
        YmFrame f;
        if (!c.recv(&f) || f.type != YmMsgType::DocLockAnswer || f.flag != 0 ||
            f.payload.size() != 4) {
            ADD_FAILURE() << "no 417 for " << path << " (type " << f.type << ")";
            return -100;
        }
        const unsigned char* b = reinterpret_cast<const unsigned char*>(f.payload.data());
        return int(unsigned(b[0]) << 24 | unsigned(b[1]) << 16 | unsigned(b[2]) << 8 | b[3]);
    }

    // 420; the text of the 421.
    std::string who(YmClient& c, const std::string& path) {
        c.send(YmMsgType::DocLockWho, 0, path + '\0');
        YmFrame f;
        if (!c.recv(&f) || f.type != YmMsgType::DocLockOwner || f.flag != 0) {
            ADD_FAILURE() << "no 421 for " << path << " (type " << f.type << ")";
            return "<none>";
        }
        return f.payload;
    }

    void unlock(YmClient& c, int fd) { c.send(YmMsgType::DocUnlock, fd, ""); }

    static std::string editPayload(const std::string& fname, const std::string& src,
                                   const std::string& editSrc, int code, const std::string& text) {
        YmDocEditMsg m;
        m.setDocBuff(text.data(), unsigned(text.size()));
        m.setFname(fname.c_str());
        m.setSrc(src.c_str());
        m.setEditSrc(editSrc.c_str());
        m.setCode(code);
        m.prepareForSend();
        return bytes(m._docBuffer);
    }

    // The 415 codes that came before the frame of type end.
    Errs errorsUntil(YmClient& c, int end) {
        Errs errs;
        YmFrame f;
        while (c.recv(&f)) {
            if (f.type != YmMsgType::EditError) {
                EXPECT_EQ(f.type, end);
                EXPECT_EQ(f.flag, 0);
                return errs;
            }
            errs.push_back(YmDocEditErrMsg::readIn(f.payload.data(), unsigned(f.payload.size())));
        }
        ADD_FAILURE() << "no answer " << end;
        return errs;
    }

    // 413; the errors before its 422.
    Errs save(YmClient& c, const std::string& fname, const std::string& editSrc, int code,
              const std::string& text, const std::string& src = "") {
        c.send(YmMsgType::DocSave, 0, editPayload(fname, src, editSrc, code, text));
        return errorsUntil(c, YmMsgType::DocSaveDone);
    }

    // 414 has no answer when it works: a help request after it shows that
    // nothing else came.
    Errs mark(YmClient& c, const std::string& fname, const std::string& src,
              const std::string& editSrc, int code) {
        c.send(YmMsgType::DocMark, 0, editPayload(fname, src, editSrc, code, ""));
        c.send(YmMsgType::HelpReq, 0, "");
        return errorsUntil(c, YmMsgType::HelpText);
    }

    // The kb documents whose security value (field 112) is value.
    std::vector<std::string> withSecurity(YmClient& c, int value) {
        return find(c, "112\n" + std::to_string(value) + "\n");
    }

    // The records of the kb documents a query finds.
    std::vector<std::string> find(YmClient& c, const std::string& query) {
        YmSrchReqMsg req;
        req.setSrchDBs("kb");
        req.setQuery(query.c_str());
        req.prepareForSend();
        c.send(YmMsgType::SrchReq, 0,
               std::string(reinterpret_cast<const char*>(req._buf.data), req._buf.slength));
        YmFrame f;
        std::vector<std::string> out;
        if (!c.recv(&f, 60000) || f.type != YmMsgType::SrchResult) {
            ADD_FAILURE() << "no 304";
            return out;
        }
        YmSrchResultMsg res;
        res.readIn(f.payload.data(), unsigned(f.payload.size()), 0);
        for (unsigned int i = 0; i < res._hits; i++) out.push_back(res.get(int(i)));
        return out;
    }

    YmTempDir root, data, outside, tmp;
    YmServer srv;
};

TEST_F(Edit, LockOwnerBetweenTwoConnections) {
    YmClient a, b;
    connect(a, "alice");
    connect(b, "bob");
    std::string path = doc("kb.docs/a.txt");

    int fd = lock(a, path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lock(b, path), -1);
    EXPECT_EQ(who(b, path), "alice\n");

    // Numbers that were never handed out close nothing: not the connection,
    // not the lock.
    for (int n = -1; n < fd + 8; n++)
        if (n != fd) unlock(a, n);
    EXPECT_EQ(lock(b, path), -1);
    EXPECT_EQ(lock(a, path), -1);  // a second lock of one file, even by its holder

    unlock(a, fd);
    int fdb = lock(b, path);
    EXPECT_GE(fdb, 0);
    EXPECT_EQ(who(a, path), "bob\n");
    EXPECT_EQ(who(b, path), "bob\n");  // the holder asking about its own lock

    // A probe of a file nobody holds answers nothing and leaves it free.
    EXPECT_EQ(who(a, doc("kb.docs/b.txt")), "");
    EXPECT_GE(lock(b, doc("kb.docs/b.txt")), 0);
}

TEST_F(Edit, OnlyDocumentsOfKnownDatabasesAreLocked) {
    YmClient a;
    connect(a, "alice");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"outside every folder", outside.file("o.txt")},
        {"out of the folder with ..", doc("kb.docs/../secret.txt")},
        {"link leading outside", doc("kb.docs/out.txt")},
        {"link leading nowhere", doc("kb.docs/dangling.txt")},
        {"missing file", doc("kb.docs/none.txt")},
        {"the folder itself", doc("kb.docs")},
        {"empty", ""},
        {"shell text", "$(touch${IFS}$CANARY)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock(a, c.path), -1);
        EXPECT_EQ(who(a, c.path), "");
    }
    // A path without its NUL is taken as it is, never read past.
    int fd = lock(a, doc("kb.docs/a.txt"), false);
    EXPECT_GE(fd, 0);
    EXPECT_NE(access(canary().c_str(), F_OK), 0);
}

TEST_F(Edit, SavesWriteOnlyEditableDocuments) {
    YmClient a;
    connect(a, "alice");
    struct Case {
        const char* name;
        std::string fname;
        const char* editSrc;
        int code;
        const char* text;
        Errs errs;
        std::string file;  // the file to look at afterwards
        std::string want;  // its contents then ("" = must not exist)
    } cases[] = {
        {"below no database path",
         outside.file("o.txt"),
         "kb",
         3,
         "X\n",
         {2012},
         outside.file("o.txt"),
         "Outside.\n"},
        {"out of the folder with ..",
         doc("kb.docs/../secret.txt"),
         "kb",
         3,
         "X\n",
         {2012},
         doc("secret.txt"),
         "Not a document.\n"},
        {"link leading outside",
         doc("kb.docs/out.txt"),
         "kb",
         3,
         "X\n",
         {2012},
         outside.file("o.txt"),
         "Outside.\n"},
        {"link leading nowhere",
         doc("kb.docs/dangling.txt"),
         "kb",
         3,
         "X\n",
         {2012},
         outside.file("missing.txt"),
         ""},
        {"source news",
         doc("news.docs/n.txt"),
         "kb,news",
         3,
         "X\n",
         {2012},
         doc("news.docs/n.txt"),
         "Daily quokka news.\n"},
        {"source not the user's",
         doc("ro.docs/r.txt"),
         "kb;news",
         3,
         "X\n",
         {2012},
         doc("ro.docs/r.txt"),
         "A quokka to read only.\n"},
        {"the request's own list does not count",
         doc("ro.docs/r.txt"),
         "ro",
         -1,
         "X\n",
         {2012},
         doc("ro.docs/r.txt"),
         "A quokka to read only.\n"},
        {"empty text",
         doc("kb.docs/a.txt"),
         "kb",
         -1,
         "",
         {2015},
         doc("kb.docs/a.txt"),
         "The quokka lives here.\n"},
        {"code -1",
         doc("kb.docs/a.txt"),
         "ro: kb",
         -1,
         "Edited.\n",
         {},
         doc("kb.docs/a.txt"),
         "Edited.\n"},
        {"new file",
         doc("kb.docs/new.txt"),
         "kb",
         5,
         "Brand new.\n",
         {},
         doc("kb.docs/new.txt"),
         "Brand new.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(a, c.fname, c.editSrc, c.code, c.text), c.errs);
        if (c.want.empty())
            EXPECT_NE(access(c.file.c_str(), F_OK), 0);
        else
            EXPECT_EQ(ymReadFile(c.file), c.want);
    }
    EXPECT_EQ(ymListDir(data.file("kb.docs")),
              (std::vector<std::string>{"a.txt", "b.txt", "dangling.txt", "new.txt", "out.txt"}));

    // None of them ran the field-update tool: the first run is this mark's.
    EXPECT_EQ(mark(a, doc("kb.docs/a.txt"), "kb", "kb", 4), Errs{});
    EXPECT_EQ(
        waitToolRuns(1),
        (std::vector<Args>{{"-c", "kb", "-d", doc("kb.docs/a.txt"), "-f", "FTSECURE", "-v", "4"}}));
}

TEST_F(Edit, SaveSetsTheSecurityValueAndKeepsLockAndPermissions) {
    YmClient a, b;
    connect(a, "alice");
    connect(b, "bob");
    std::string path = doc("kb.docs/b.txt");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Another name for the file, and an owner that only a privileged server
    // could give back to a new file: the save keeps the file itself.
    std::string other = data.file("b.hard");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    int fd = lock(a, path);
    ASSERT_GE(fd, 0);
    // Not over another client's lock.
    EXPECT_EQ(save(b, path, "kb", -1, "Bob's text.\n"), Errs{2014});
    EXPECT_EQ(save(a, path, "kb", 7, "The wombat digs deeper.\n"), Errs{});
    EXPECT_EQ(ymReadFile(path), "The wombat digs deeper.\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(ymReadFile(other), "The wombat digs deeper.\n");
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    // The lock is still a's alone.
    EXPECT_EQ(lock(b, path), -1);
    unlock(a, fd);
    EXPECT_GE(lock(b, path), 0);

    EXPECT_EQ(waitToolRuns(1),
              (std::vector<Args>{{"-c", "kb", "-d", path, "-f", "FTSECURE", "-v", "7"}}));
    std::vector<std::string> hits;
    for (int i = 0; i < 300 && hits.size() != 1; i++) {
        hits = withSecurity(a, 7);
        if (hits.size() != 1) usleep(100000);
    }
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].find("b.txt"), std::string::npos) << hits[0];
}

TEST_F(Edit, SecurityValueOnlyForEditableSourcesAndHostileValuesRunNothing) {
    YmClient a;
    connect(a, "alice");
    EXPECT_EQ(mark(a, doc("kb.docs/a.txt"), "ro", "ro", 1), Errs{2012});
    EXPECT_EQ(mark(a, doc("kb.docs/a.txt"), "news", "kb,news", 1), Errs{2012});
    EXPECT_EQ(mark(a, doc("kb.docs/a.txt"), "", "kb", 1), Errs{2012});

    // Hostile texts reach the tool as one argument each.
    std::string src = hostileSource();
    std::string fname = doc("kb.docs/a.txt") + "'; touch \"$CANARY\"; echo '";
    EXPECT_EQ(mark(a, fname, src, "kb " + src, 2), Errs{});
    std::string odd = "q'$(touch${IFS}$CANARY)\".txt";
    data.write("kb.docs/" + odd, "An odd name.\n");
    EXPECT_EQ(save(a, doc("kb.docs/" + odd), "kb", 3, "Odd.\n"), Errs{});
    EXPECT_EQ(ymReadFile(doc("kb.docs/" + odd)), "Odd.\n");

    EXPECT_EQ(waitToolRuns(2),
              (std::vector<Args>{
                  {"-c", src, "-d", fname, "-f", "FTSECURE", "-v", "2"},
                  {"-c", "kb", "-d", doc("kb.docs/" + odd), "-f", "FTSECURE", "-v", "3"}}));
    EXPECT_NE(access(canary().c_str(), F_OK), 0);
}

// A save is indexed again in the background: a search soon finds the new
// words, in the saved document and in a document the save created.
TEST_F(Edit, ASavedDocumentIsFoundByItsNewWords) {
    YmClient a;
    connect(a, "alice");
    ASSERT_EQ(save(a, doc("kb.docs/a.txt"), "", -1, "The platypus swims.\n"), Errs{});
    ASSERT_EQ(save(a, doc("kb.docs/made.txt"), "", -1, "A platypus was made.\n"), Errs{});
    std::vector<std::string> hits;
    for (int i = 0; i < 300 && hits.size() != 2; i++) {
        hits = find(a, "0\nplatypus\n");
        if (hits.size() != 2) usleep(100000);
    }
    ASSERT_EQ(hits.size(), 2u);
    std::string both = hits[0] + hits[1];
    EXPECT_NE(both.find("a.txt"), std::string::npos) << both;
    EXPECT_NE(both.find("made.txt"), std::string::npos) << both;
    // The old words are gone with the old text.
    for (const std::string& h : find(a, "0\nlives\n")) EXPECT_EQ(h.find("a.txt"), std::string::npos) << h;
}

TEST_F(Edit, RightsComeFromTheLoginNotTheRequest) {
    YmClient none, reader;
    ASSERT_TRUE(none.connect(srv));  // never logs in
    connect(reader, "rita", "readers");
    std::string path = doc("kb.docs/a.txt");
    for (YmClient* c : {&none, &reader}) {
        SCOPED_TRACE(c == &none ? "not logged in" : "no edit rights");
        // The request claims kb is editable; the server knows better.
        EXPECT_EQ(save(*c, path, "kb", 5, "Forged.\n"), Errs{2012});
        EXPECT_EQ(mark(*c, path, "kb", "kb", 5), Errs{2012});
        EXPECT_EQ(lock(*c, path), -1);
    }
    EXPECT_EQ(who(none, path), "");
    EXPECT_EQ(ymReadFile(path), "The quokka lives here.\n");

    // A reader's lock attempt left the file free for an editor.
    YmClient a;
    connect(a, "alice");
    EXPECT_GE(lock(a, path), 0);
    EXPECT_EQ(mark(a, path, "kb", "", 6), Errs{});
    // The only run of the field-update tool is the editor's.
    EXPECT_EQ(waitToolRuns(1),
              (std::vector<Args>{{"-c", "kb", "-d", path, "-f", "FTSECURE", "-v", "6"}}));
}

// Another login on the same connection is another user: the locks of the
// one before end with it.
TEST_F(Edit, ANewLoginEndsTheLocksOfTheOneBefore) {
    YmClient a, b;
    connect(a, "alice");
    connect(b, "bob");
    std::string path = doc("kb.docs/a.txt");
    ASSERT_GE(lock(a, path), 0);
    EXPECT_EQ(lock(b, path), -1);
    ASSERT_TRUE(ymLogin(a, "carol"));
    EXPECT_EQ(who(b, path), "");
    EXPECT_GE(lock(b, path), 0);
}

// An init request that is no login is answered as a failed login and leaves
// the connection without rights, even with a group that may edit; after a
// good login it ends that login and its locks.
TEST_F(Edit, AnInitRequestThatIsNoLoginLogsNobodyIn) {
    const std::string path = doc("kb.docs/a.txt");
    struct Case {
        const char* name;
        std::string payload;
    } cases[] = {
        {"an empty user", ymLoginRequest("", "staff")},
        {"a one-character user, which arrives empty", ymLoginRequest("a", "staff")},
        {"no field separator", std::string("alice") + '\0'},
        {"an empty payload", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (bool before : {false, true}) {
            YmClient c;
            if (before) {
                connect(c, "alice");
                ASSERT_GE(lock(c, path), 0);
            } else {
                ASSERT_TRUE(c.connect(srv));
            }
            ASSERT_TRUE(c.send(YmMsgType::InitReq, 0, k.payload));
            YmFrame f;
            ASSERT_TRUE(c.recv(&f));
            ASSERT_EQ(f.type, YmMsgType::InitResult);
            YmInitResultMsg r;
            r.readIn(f.payload.data(), int(f.payload.size()));
            EXPECT_EQ(r._errCode, int(YM_LOGIN_INVALID));
            EXPECT_EQ(r._treeBuff.length(), 0u);
            for (int i = 0; i < YM_INIT_CAPS; i++) EXPECT_EQ(r._bCaps[i], 0) << i;
            EXPECT_EQ(lock(c, path), -1);
            EXPECT_EQ(save(c, path, "kb", -1, "Forged.\n"), Errs{2012});
            if (before) {
                YmClient b;
                connect(b, "bob");
                EXPECT_GE(lock(b, path), 0);
            }
        }
    }
    EXPECT_EQ(ymReadFile(path), "The quokka lives here.\n");
}

TEST_F(Edit, ConcurrentOwnerQueriesEachGetTheirOwnHolder) {
    YmClient a, b, c, d;
    connect(a, "alice");
    connect(b, "bob");
    connect(c, "carol");
    connect(d, "dave");
    std::string pa = doc("kb.docs/a.txt"), pb = doc("kb.docs/b.txt");
    ASSERT_GE(lock(a, pa), 0);
    ASSERT_GE(lock(b, pb), 0);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        c.send(YmMsgType::DocLockWho, 0, pa + '\0');
        d.send(YmMsgType::DocLockWho, 0, pb + '\0');
        YmFrame fc, fd;
        ASSERT_TRUE(c.recv(&fc));
        ASSERT_TRUE(d.recv(&fd));
        EXPECT_EQ(fc.payload, "alice\n");
        EXPECT_EQ(fd.payload, "bob\n");
    }
}

TEST_F(Edit, ALockOfAnotherProgramIsDescribedAndThatProgramLivesOn) {
    std::string path = doc("kb.docs/a.txt");
    pid_t holder = fork();
    if (holder == 0) {
        execl("/usr/bin/flock", "flock", path.c_str(), "sleep", "60", (char*)nullptr);
        _exit(127);
    }
    int fd = open(path.c_str(), O_RDONLY);
    for (int i = 0; i < 500 && ymLockHolder(fd) != holder; i++) usleep(10000);
    ASSERT_EQ(ymLockHolder(fd), holder);
    close(fd);
    YmClient a;
    connect(a, "alice");
    EXPECT_EQ(who(a, path), "another program\n");
    EXPECT_EQ(lock(a, path), -1);
    char st = ymProcState(holder);
    EXPECT_TRUE(st != 0 && st != 'Z') << st;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(Edit, ADatabaseBuiltAfterTheServerStartedIsEditableAtOnce) {
    data.write("late.docs/l.txt", "A late quokka.\n");
    std::string log;
    ASSERT_TRUE(ymIndexDatabase(data.path(), "late", data.file("late.docs"), &log)) << log;
    YmClient a;
    connect(a, "alice");
    std::string path = doc("late.docs/l.txt");
    int fd = lock(a, path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(save(a, path, "", -1, "An edited late quokka.\n"), Errs{});
    EXPECT_EQ(ymReadFile(path), "An edited late quokka.\n");
}

// The lock stays exclusive while its holder saves again and again: nobody
// else is granted it in between.
TEST_F(Edit, NoSecondLockDuringTheHoldersSaves) {
    YmClient a, b;
    connect(a, "alice");
    connect(b, "bob");
    std::string path = doc("kb.docs/b.txt");
    ASSERT_GE(lock(a, path), 0);
    int grants = 0;
    for (int i = 0; i < 60; i++) {
        a.send(YmMsgType::DocSave, 0, editPayload(path, "", "", -1, "Save " + std::to_string(i) + "\n"));
        int got = lock(b, path);
        if (got >= 0) {
            grants++;
            unlock(b, got);
        }
        EXPECT_EQ(errorsUntil(a, YmMsgType::DocSaveDone), Errs{});
    }
    EXPECT_EQ(grants, 0);
    EXPECT_EQ(ymReadFile(path), "Save 59\n");
}

// SIGTERM ends a connection process at once, but never in the middle of a
// save: the document holds the old or the new text, and no temporary file
// is left beside it.
TEST_F(Edit, SigtermDuringASaveLeavesNoTemporaryFile) {
    std::string path = doc("kb.docs/a.txt");
    const std::string old = ymReadFile(path);
    const std::string big(4 << 20, 'q');
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        YmClient t;
        connect(t, "alice");
        t.send(YmMsgType::DocSave, 0, editPayload(path, "", "", -1, big));
        usleep(useconds_t(i * 3000));
        kill(t.pid(), SIGTERM);
        EXPECT_TRUE(t.waitClosed());
        for (const std::string& n : ymListDir(data.file("kb.docs")))
            EXPECT_EQ(n.find(".ymsave"), std::string::npos) << n;
        std::string now = ymReadFile(path);
        EXPECT_TRUE(now == old || now == big) << now.size();
    }
}

// A connection process killed outright while it holds a lock: the lock goes
// with it, and another client locks the document at once.
TEST_F(Edit, ALockDiesWithItsKilledHolder) {
    YmClient a, b;
    connect(a, "alice");
    connect(b, "bob");
    std::string path = doc("kb.docs/a.txt");
    ASSERT_GE(lock(a, path), 0);
    ASSERT_EQ(lock(b, path), -1);
    ASSERT_EQ(kill(a.pid(), SIGKILL), 0);
    ASSERT_TRUE(ymProcGone(a.pid(), 10000));
    EXPECT_GE(lock(b, path), 0);
    EXPECT_EQ(who(b, path), "bob\n");
}

// Saves on a filesystem that is full, then read-only: each fails with an
// error, the document keeps its old text and no temporary file is left;
// with room again the save works. The filesystem is a small tmpfs mounted
// in a mount namespace of the test's own (the server is started again
// inside it), which needs root; elsewhere the test is skipped.
TEST_F(Edit, SavesOnAFullOrReadOnlyFilesystemKeepTheOldText) {
    srv.stop();
    std::string mnt = data.file("late.docs");
    data.mkdir("late.docs");
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("ymtest", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << "); run as root to test this";
    struct Unmount {
        std::string at;
        ~Unmount() {
            while (umount2(at.c_str(), MNT_DETACH) == 0) {
            }
        }
    } unmount{mnt};
    const std::string path = mnt + "/l.txt", old = "A late quokka.\n";
    data.write("late.docs/l.txt", old);
    std::string log;
    ASSERT_TRUE(ymIndexDatabase(data.path(), "late", mnt, &log)) << log;
    ASSERT_TRUE(srv.start(env())) << srv.log();
    YmClient a;
    connect(a, "alice");
    ASSERT_GE(lock(a, path), 0);

    EXPECT_NE(save(a, path, "", -1, std::string(256 << 10, 'q') + "\n"), Errs{}) << "full";
    EXPECT_EQ(ymReadFile(path), old);
    EXPECT_EQ(ymListDir(mnt), std::vector<std::string>{"l.txt"});

    // Read-only through a bind mount over it: the server's lock holds the
    // file open for writing, which a read-only remount of the tmpfs itself
    // would refuse.
    ASSERT_EQ(mount(mnt.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    EXPECT_NE(save(a, path, "", -1, "Read-only.\n"), Errs{}) << "read-only";
    EXPECT_EQ(ymReadFile(path), old);

    ASSERT_EQ(umount2(mnt.c_str(), MNT_DETACH), 0) << strerror(errno);
    EXPECT_EQ(save(a, path, "", -1, "Room again.\n"), Errs{});
    EXPECT_EQ(ymReadFile(path), "Room again.\n");
    EXPECT_EQ(ymListDir(mnt), std::vector<std::string>{"l.txt"});
}

// ---- the save's write path, in-process ----

class WriteFile : public ::testing::Test {
  protected:
    std::string path() const { return dir.file("doc.txt"); }
    void setText(const std::string& text) {
        mgr._editMsg.setDocBuff(text.data(), unsigned(text.size()));
    }
    YmTempDir dir;
    YmDocEditMgr mgr;
};

TEST_F(WriteFile, AFailedWriteLeavesTheOldText) {
    dir.write("doc.txt", "The old text.\n");
    setText(std::string(256 * 1024, 'x') + "\n");
    // Files may grow to 4 KiB only: the write fails part way.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    YmBool existing = mgr.writeFile(path().c_str());
    YmBool created = mgr.writeFile(dir.file("new.txt").c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prev);

    EXPECT_FALSE(existing);
    EXPECT_FALSE(created);
    EXPECT_EQ(dir.read("doc.txt"), "The old text.\n");
    // Neither the temporary file nor the half-made new one is left.
    EXPECT_EQ(ymListDir(dir.path()), std::vector<std::string>{"doc.txt"});

    setText("The new text.\n");
    EXPECT_TRUE(mgr.writeFile(path().c_str()));
    EXPECT_EQ(dir.read("doc.txt"), "The new text.\n");
    EXPECT_EQ(ymListDir(dir.path()), std::vector<std::string>{"doc.txt"});
}

TEST(EditSources, Items) {
    struct Case {
        const char* editSrc;
        const char* src;
        bool want;
    } cases[] = {
        {"kb", "kb", true},        {"a:b;c,d e", "c", true}, {"::kb;;", "kb", true},
        {"kbx", "kb", false},      {"kb", "k", false},       {"", "kb", false},
        {"kb", "", false},         {"kb", nullptr, false},   {"news,kb", "news", false},
        {"parts", "parts", false}, {"doc", "doc", false},    {"pv calla callh", "callh", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(YmDocEditMgr::editableIn(YmStr(c.editSrc), c.src)), c.want)
            << c.editSrc << " / " << (c.src ? c.src : "null");
    }
    // Without a login there is no list at all, whatever the request says.
    YmDocEditMgr mgr;
    mgr._editMsg.setEditSrc("kb");
    EXPECT_FALSE(mgr.bEditSrc("kb"));
}

}  // namespace
