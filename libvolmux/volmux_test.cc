// Unit tests of libvolmux's functions, on an instrumented copy of the library
// without its interposed names: the registry and resource file, identity
// files and titles, the shell, file and environment helpers, image maps, and
// inputs longer than the library's buffers.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "YmServerFixture.h"
#include "vmint.h"

namespace {

// Sets or unsets an environment variable for one scope.
class EnvGuard {
  public:
    // Records whether the variable existed and copies its old value before changing it, because
    // the pointer getenv returns may not survive the setenv or unsetenv that follows; a null value
    // unsets the variable.
    EnvGuard(const char* name, const char* value) : _name(name) {
        const char* old = getenv(name);
        _had = old != nullptr;
        if (old) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the old value, or unsets a variable that did not exist, so nested guards (as HOME
    // and USER below) unwind in reverse order and leave the environment as the test found it.
    ~EnvGuard() {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }

  private:
    std::string _name, _old;
    // Tells a variable set to "" apart from an unset one, which _old alone cannot.
    bool _had;
};

// Frees each heap copy that addDev or readResourceFile made and resets the count; the dev slots
// keep stale pointers, but with nDev at 0 none of them is read.
void clearRegistry() {
    for (int i = 0; i < nDev; i++) free(dev[i]);
    nDev = 0;
}

// Only dev[0] to dev[nDev - 1] are copied; slots past nDev are ignored.
std::vector<std::string> registry() { return std::vector<std::string>(dev, dev + nDev); }

// A platform root whose /usr/bin/ls is the machine's.
void makeRootWithLs(const YmTempDir& root) {
    // getResourceFileDate and orig_isEmptyDir run the platform root's ls, so with YM_ROOT set here
    // they reach the machine's ls through the link; tmp exists so the test can plant links at the
    // scratch names.
    root.mkdir("usr/bin");
    root.mkdir("tmp");
    ASSERT_EQ(symlink("/bin/ls", root.file("usr/bin/ls").c_str()), 0);
}

// Fifteen named entries and a null one (stored as the text "NULL") fill all 16 slots, so the next
// addDev is the 17th and must be refused with the count left at 16.
TEST(VolmuxRegistry, SixteenEntriesThenRefused) {
    clearRegistry();
    for (int i = 0; i < 15; i++) addDev(const_cast<char*>(("/cd" + std::to_string(i)).c_str()));
    addDev(nullptr);
    testing::internal::CaptureStderr();
    addDev(const_cast<char*>("/one-too-many"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error : Maximum # of CDs exceeded \n");
    ASSERT_EQ(nDev, 16);
    EXPECT_EQ(dev[0], std::string("/cd0"));
    EXPECT_EQ(dev[15], std::string("NULL"));
    clearRegistry();
}

// Expected registry: only the first word of each line is kept ("further words" dropped), leading
// blanks are skipped ("  /mnt/cd2" gives "/mnt/cd2"), and empty or blank-only lines add nothing.
TEST(VolmuxRegistry, ResourceFileRoundTrip) {
    YmTempDir d;
    std::string file = d.file("cdres");
    cdresFile = const_cast<char*>(file.c_str());
    d.write("cdres", "/mnt/cd1 further words\n\n   \n  /mnt/cd2\n");
    clearRegistry();
    ASSERT_EQ(readResourceFile(), 1);
    EXPECT_EQ(registry(), (std::vector<std::string>{"/mnt/cd1", "/mnt/cd2"}));
    ASSERT_EQ(writeResourceFile(), 1);
    EXPECT_EQ(d.read("cdres"), "/mnt/cd1\n/mnt/cd2\n");

    // More lines than entries: the first 16 are kept, the rest refused once.
    std::string many;
    // Twenty lines against 16 slots: the captured error text holds the message once, not four
    // times, and the 16th entry is "/cd15".
    for (int i = 0; i < 20; i++) many += "/cd" + std::to_string(i) + "\n";
    d.write("cdres", many);
    testing::internal::CaptureStderr();
    ASSERT_EQ(readResourceFile(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error : Maximum # of CDs exceeded \n");
    ASSERT_EQ(nDev, 16);
    EXPECT_EQ(dev[15], std::string("/cd15"));

    // A missing file keeps what was read before.
    std::string missing = d.file("nope/cdres");
    // A file in a directory that does not exist fails both to read and to write; nDev staying 16
    // shows a failed read leaves the registry as it was. A null cdresFile is refused as well, and
    // its message is captured and discarded.
    cdresFile = const_cast<char*>(missing.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(readResourceFile(), 0);
    EXPECT_EQ(writeResourceFile(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error : Could not open volmux resource file for read \n"
              "Error : Could not open volmux resource file for write \n");
    EXPECT_EQ(nDev, 16);
    cdresFile = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readResourceFile(), 0);
    testing::internal::GetCapturedStderr();
    clearRegistry();
}

// The date comes from a long listing by the root's ls; the file name reaches
// the shell quoted, and nothing is written to the root's /tmp.
TEST(VolmuxRegistry, ResourceFileDateFromListing) {
    // TZ fixes the listing's date. The scratch names are links to victim, so any write by the
    // library to the root's tmp would change victim's contents, which is checked at the end.
    YmTempDir root, d;
    makeRootWithLs(root);
    EnvGuard ymRoot("YM_ROOT", root.path().c_str());
    EnvGuard tz("TZ", "UTC");
    d.write("victim", "keep");
    for (const char* scratch : {"tmp/tmp_dat", "tmp/tmp_emp"})
        ASSERT_EQ(symlink(d.file("victim").c_str(), root.file(scratch).c_str()), 0);

    // Unquoted, this name would make the shell run "touch pwned" and break at the quotes; the
    // checks at the end show no pwned file appears.
    std::string file = d.file("cd res;$(touch pwned)'q\".txt");
    d.write("cd res;$(touch pwned)'q\".txt", "x\n");
    struct timeval when[2] = {{1588075200, 0}, {1588075200, 0}};  // 2020-04-28 12:00 UTC
    ASSERT_EQ(utimes(file.c_str(), when), 0);
    cdresFile = const_cast<char*>(file.c_str());
    testing::internal::CaptureStdout();
    // For a file this old the listing shows the year instead of the time, so month, day and year
    // join into "Apr282020"; the call also prints the path it was given on standard output.
    EXPECT_STREQ(getResourceFileDate(), "Apr282020");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "new cdresFile=" + file + "\n");

    std::string missing = d.file("missing");
    cdresFile = const_cast<char*>(missing.c_str());
    testing::internal::CaptureStdout();
    EXPECT_STREQ(getResourceFileDate(), "");
    testing::internal::GetCapturedStdout();
    cdresFile = nullptr;

    // An empty directory lists as "total 0" (1); one holding a file does not (0).
    d.mkdir("empty");
    d.write("full/f", "data");
    EXPECT_EQ(orig_isEmptyDir(const_cast<char*>(d.file("empty").c_str())), 1);
    EXPECT_EQ(orig_isEmptyDir(const_cast<char*>(d.file("full").c_str())), 0);

    EXPECT_EQ(d.read("victim"), "keep");
    EXPECT_FALSE(d.exists("pwned"));
    EXPECT_EQ(access("pwned", F_OK), -1);
}

// An IM file naming id gives 1; another number, unreadable text, or contents without IM give 2; an
// empty or missing directory gives 3. isEmptyDir likewise counts a directory it cannot open as
// empty.
TEST(VolmuxIdentity, FingerPrintsAndEmptyDirs) {
    YmTempDir d;
    d.write("cd58/IM", "58\n");
    d.write("junk/IM", "not a number\n");
    d.write("other/readme", "x");
    d.mkdir("empty");
    struct Case {
        const char* dir;
        int id, expected;
    } cases[] = {
        {"cd58", 58, 1},  {"cd58", 57, 2},  {"junk", 58, 2},
        {"other", 58, 2}, {"empty", 58, 3}, {"missing", 58, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifyFingerPrint(const_cast<char*>(d.file(c.dir).c_str()), c.id), c.expected)
            << c.dir << " " << c.id;
    EXPECT_EQ(isEmptyDir(const_cast<char*>(d.file("empty").c_str())), 1);
    EXPECT_EQ(isEmptyDir(const_cast<char*>(d.file("missing").c_str())), 1);
    EXPECT_EQ(isEmptyDir(const_cast<char*>(d.file("other").c_str())), 0);
}

// CD n's title is titles[n - 1], so ids 1 and 86 are the table's ends; 0, 87 and negatives get the
// unknown-CD text. Raising num_titles to 1000 shows the lookup is also bounded by the table's own
// size.
TEST(VolmuxIdentity, TitlesByNumber) {
    EXPECT_EQ(num_titles, 86);
    EXPECT_EQ(cd_ids[0], 57);
    EXPECT_EQ(cd_ids[1], 58);
    EXPECT_EQ(cd_ids[2], 59);
    EXPECT_EQ(cd_title(57), titles[56]);
    EXPECT_EQ(cd_title(1), titles[0]);
    EXPECT_EQ(cd_title(86), titles[85]);
    EXPECT_STREQ(cd_title(0), "VXA CD with ID number 0");
    EXPECT_STREQ(cd_title(87), "VXA CD with ID number 87");
    EXPECT_STREQ(cd_title(-5), "VXA CD with ID number -5");
    // A host that raises num_titles still cannot read past the table.
    int saved = num_titles;
    num_titles = 1000;
    EXPECT_STREQ(cd_title(200), "VXA CD with ID number 200");
    num_titles = saved;
}

// "exit 3" gives 3 and a missing command the shell's 127; the shell killing itself with signal 9
// gives -1. The sibling child, given time to exit first, must still be collectable afterwards, so
// systemWait waits only for its own child.
TEST(VolmuxHelpers, SystemWaitStatuses) {
    EXPECT_EQ(systemWait(const_cast<char*>("exit 3")), 3);
    EXPECT_EQ(systemWait(const_cast<char*>("no-such-command-of-volmux 2>/dev/null")), 127);
    EXPECT_EQ(systemWait(const_cast<char*>("kill -9 $$")), -1);
    // Another child of the caller is left for the caller to collect.
    pid_t other = fork();
    if (other == 0) _exit(5);
    ASSERT_GT(other, 0);
    usleep(100000);
    EXPECT_EQ(systemWait(const_cast<char*>("exit 0")), 0);
    int st = 0;
    ASSERT_EQ(waitpid(other, &st, 0), other);
    EXPECT_EQ(WEXITSTATUS(st), 5);
}

// A 5000-byte message is cut to 999 bytes. doSystem returns system()'s raw wait status, so "exit
// 4" gives 4 << 8 = 1024. The over-long command, if cut short and run, would still create "ran";
// its absence shows it was refused whole.
TEST(VolmuxHelpers, MessagesCommandsAndPathsWithinTheirBuffers) {
    testing::internal::CaptureStderr();
    errorMessage("Maximum # of CDs exceeded");
    errorMessage("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error : Maximum # of CDs exceeded \nError : " + std::string(999, 'x') + " \n");

    YmTempDir d;
    EXPECT_EQ(doSystem("exit %d", 4), 4 << 8);
    // A command that does not fit is not run at all, not run cut.
    std::string longCmd = "touch " + d.file("ran") + " #" + std::string(3000, 'x');
    EXPECT_EQ(doSystem("%s", longCmd.c_str()), -1);
    EXPECT_FALSE(d.exists("ran"));

    // Readable gives 1; missing gives 0; a 600-byte name pushes the path past 499 bytes and gives
    // 0; mode 0 gives 0 except for root.
    d.write("IM", "58");
    EXPECT_EQ(doesFileExist("%s/IM", d.path().c_str()), 1);
    EXPECT_EQ(doesFileExist("%s/none", d.path().c_str()), 0);
    EXPECT_EQ(doesFileExist("%s/%s", d.path().c_str(), std::string(600, 'y').c_str()), 0);
    if (geteuid() != 0) {  // root reads anything
        chmod(d.file("IM").c_str(), 0);
        EXPECT_EQ(doesFileExist("%s/IM", d.path().c_str()), 0);
    }
}

// With neither variable, dst gets "/usr/tmp" and the result is null; YM_ROOT's trailing slashes
// are not doubled ("/opt/root//" gives "/opt/root/usr/tmp"); a usable TMPDIR is copied and dst
// returned; oversize TMPDIR and YM_ROOT are both ignored, leaving plain "/usr/tmp".
TEST(VolmuxHelpers, InstallAndHomeDirectories) {
    char dst[256];
    {
        EnvGuard t("TMPDIR", nullptr), r("YM_ROOT", nullptr);
        EXPECT_EQ(getInstallDir(dst), nullptr);
        EXPECT_STREQ(dst, "/usr/tmp");
    }
    {
        EnvGuard t("TMPDIR", nullptr), r("YM_ROOT", "/opt/root//");
        EXPECT_EQ(getInstallDir(dst), nullptr);
        EXPECT_STREQ(dst, "/opt/root/usr/tmp");
    }
    {
        EnvGuard t("TMPDIR", "/var/inst");
        EXPECT_EQ(getInstallDir(dst), dst);
        EXPECT_STREQ(dst, "/var/inst");
    }
    {
        std::string huge(10000, 'T');
        EnvGuard t("TMPDIR", huge.c_str()), r("YM_ROOT", std::string(10000, 'R').c_str());
        EXPECT_EQ(getInstallDir(dst), nullptr);
        EXPECT_STREQ(dst, "/usr/tmp");
    }
    // The password file's home directory is the expected fallback when HOME is unset or too long
    // to fit dst.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    std::string pwHome = pw->pw_dir;
    {
        EnvGuard h("HOME", "/home/someone");
        EXPECT_EQ(getHomeDir(dst), dst);
        EXPECT_STREQ(dst, "/home/someone");
    }
    {
        EnvGuard h("HOME", nullptr), u("USER", nullptr);
        EXPECT_EQ(getHomeDir(dst), pwHome);
    }
    {
        EnvGuard h("HOME", std::string(10000, 'H').c_str()), u("USER", pw->pw_name);
        EXPECT_EQ(getHomeDir(dst), pwHome);
    }
}

// createUserTree checks VORACD/html, then VORACD/.bin, with one message for each that is missing;
// only with both does it return 1 and set userRoot to installDir/VORACD/$USER, without creating
// that directory. A USER too long for the path gives 0 and leaves userRoot as before. installDir
// is emptied so later tests do not see this installation.
TEST(VolmuxHelpers, UserTreeNeedsACompleteInstallation) {
    YmTempDir inst;
    ASSERT_LT(inst.path().size(), sizeof installDir);
    strcpy(installDir, inst.path().c_str());
    EnvGuard u("USER", "alice");
    testing::internal::CaptureStderr();
    EXPECT_EQ(createUserTree(), 0);
    inst.mkdir("VORACD/html");
    EXPECT_EQ(createUserTree(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error : " + inst.path() + "/VORACD/html ... Please install it from CD \n" +
                  "Error : " + inst.path() +
                  "/VORACD/.bin not found... Please install it from CD \n");
    inst.mkdir("VORACD/.bin");
    ASSERT_EQ(createUserTree(), 1);
    EXPECT_EQ(userRoot, inst.path() + "/VORACD/alice");
    EXPECT_FALSE(inst.exists("VORACD/alice"));
    {
        EnvGuard longUser("USER", std::string(10000, 'u').c_str());
        EXPECT_EQ(createUserTree(), 0);
        EXPECT_EQ(userRoot, inst.path() + "/VORACD/alice");
    }
    EXPECT_EQ(cleanUserTree(), 1);
    installDir[0] = '\0';
}

// At (7,7) both B and C contain the point and B is returned, so the first matching rectangle wins;
// corners are inclusive ((0,0) and (10,10) give B); (30,30) and (20,21) miss every rectangle and
// fall back to the default A. In badcorner.map, (1,1) gives A rather than C or Z, so nothing after
// the malformed "rect B 5" line is used. In long.map, the 171-byte default is kept whole, and the
// 500-byte line and out-of-range numbers still let (3,3) reach W.
TEST(VolmuxMap, ClicksResolveToLinks) {
    YmTempDir d;
    d.write("a.map",
            "# comment\n"
            "default A\n"
            "circle X 1,1 5\n"
            "rect B 0,0 10,10\n"
            "rect C 5,5 20,20\n"
            "rect R 10,10 0,0\n");
    d.write("nodefault.map", "rect B 0,0 10,10\n");
    d.write("badcorner.map", "default A\nrect B 5 10,10\nrect C 0,0 100,100\ndefault Z\n");
    // Fields as long as a whole line piece, and numbers beyond int.
    d.write("long.map", "default " + std::string(171, 'L') + "\n" + std::string(500, 'k') +
                            "\nrect H 99999999999999,0 99999999999999,10\nrect W 0,0 5,5\n");
    struct Case {
        const char* map;
        int x, y;
        const char* link;  // null: no answer
    } cases[] = {
        {"a.map", 7, 7, "B"},           {"a.map", 15, 15, "C"},       {"a.map", 30, 30, "A"},
        {"a.map", 10, 10, "B"},         {"a.map", 0, 0, "B"},         {"a.map", 20, 21, "A"},
        {"nodefault.map", 50, 50, ""},  {"badcorner.map", 1, 1, "A"}, {"long.map", 3, 3, "W"},
        {"missing.map", 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        char* got = getHtmlFromMapFile(const_cast<char*>(d.file(c.map).c_str()), c.x, c.y);
        if (!c.link)
            EXPECT_EQ(got, nullptr) << c.map;
        else
            EXPECT_STREQ(got, c.link) << c.map << " " << c.x << "," << c.y;
    }
    EXPECT_EQ(getHtmlFromMapFile(const_cast<char*>(d.file("long.map").c_str()), 50, 50),
              std::string(171, 'L'));
    // Xnew_stat returns 0 for a readable map, a missing one and a null path alike.
    leftMouseX = leftMouseY = 7;
    EXPECT_EQ(Xnew_stat(const_cast<char*>(d.file("a.map").c_str())), 0);
    EXPECT_EQ(Xnew_stat(const_cast<char*>("/no/such.map")), 0);
    EXPECT_EQ(Xnew_stat(nullptr), 0);
}

// The first stat of the process fixes the base; from then on paths and link
// targets of any length are answered without overrunning a buffer.
TEST(VolmuxStat, LongPathsAndTargetsAreRefused) {
    // The first call fixes the base as this tree's htdocs/. The marker written afterwards makes
    // the 6000-byte kitbag path fall under internal CD 1, and both it and the 5000-byte ext_cd42
    // path must be refused with -1.
    YmTempDir t;
    t.mkdir("htdocs/cdspace");
    struct stat st;
    ASSERT_EQ(vmStatPath(t.path().c_str(), &st, 0), 0);
    std::string base = t.path() + "/htdocs/";
    std::string deep = base + "kitbag";
    for (int i = 0; i < 600; i++) deep += "/abcdefghi";
    t.write("htdocs/cdspace/__CD", "1\n");
    EXPECT_EQ(vmStatPath(deep.c_str(), &st, 0), -1);
    std::string longExt = base + "ext_cd42/" + std::string(5000, 'e');
    EXPECT_EQ(vmStatPath(longExt.c_str(), &st, 0), -1);
    // A mount link whose (relative, resolvable) target is as long as a link
    // can be: the target fits, the target below the base does not.
    t.mkdir("htdocs/m43");
    std::string target;
    for (int i = 0; i < 2046; i++) target += "./";
    target += "m43";
    ASSERT_EQ(target.size(), 4095u);
    ASSERT_EQ(symlink(target.c_str(), (base + "ext_cd43").c_str()), 0);
    EXPECT_EQ(vmStatPath((base + "ext_cd43/x").c_str(), &st, 0), -1);
    EXPECT_EQ(errno, ENOENT);

    // A 5000-byte base cannot be joined with "kitbag", so both link functions refuse it and return
    // 0.
    std::string longBase(5000, 'b');
    EXPECT_EQ(link_cdnum_common(const_cast<char*>(longBase.c_str()), 58), 0);
    EXPECT_EQ(link_common(const_cast<char*>(longBase.c_str())), 0);
}

}  // namespace
