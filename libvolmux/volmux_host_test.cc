// End-to-end tests of libvolmux: plain C hosts (vmhost, and vmhost64 built
// with -D_FILE_OFFSET_BITS=64) run with the library in LD_PRELOAD over a
// document tree made here, with a stand-in prompt program that records its
// arguments and "mounts" the CD asked for. Also the exported names, and
// kgCDmgr itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "YmServerFixture.h"

namespace {

std::string binDir() { return getenv("YM_BIN_DIR"); }
std::string libPath() { return std::string(getenv("YM_LIB_DIR")) + "/libvolmux.so"; }
std::string host64() { return std::string(getenv("YM_TEST_DIR")) + "/vmhost64"; }

struct Outcome {
    int status = -1;  // exit status; -1 when killed or not run
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs prog with args in the directory cwd, the test's environment changed
// by env ("NAME=value" sets, "NAME" unsets), stdin from the text input, in a
// session of its own (so no terminal is reachable). Waits at most 20 s.
Outcome run(const std::string& prog, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const YmTempDir& io, const std::string& input = "",
            const std::string& cwd = "") {
    io.write("stdin", input);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (!freopen(io.file("stdin").c_str(), "r", stdin) ||
            !freopen(io.file("stdout").c_str(), "w", stdout) ||
            !freopen(io.file("stderr").c_str(), "w", stderr))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    Outcome r;
    int st = 0;
    for (int i = 0; i < 2000 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = slurp(io.file("stdout"));
    r.err = slurp(io.file("stderr"));
    return r;
}

std::string linkTarget(const std::string& link) {
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, n);
}

// The worked example tree below top/NAME (NAME may hold any characters):
//   cds/57, cds/58, cds/59   the CDs' contents, each with its identity file
//   htdocs/ext_cd57          link to cds/57 (the other CDs are not mounted)
//   htdocs/kitbag            link to ext_cd57/kitbag
//   htdocs/cdspace           markers: a/b on internal CD 1, shared "common"
//   htdocs/kgCDmgr           stand-in: logs its arguments, links ext_cdN
class VolmuxHost : public testing::Test {
  protected:
    void makeTree(const std::string& name = "kb") {
        root = top.file(name);
        base = root + "/htdocs/";
        top.write(name + "/cds/57/IM", "57\n");
        top.write(name + "/cds/57/kitbag/welcome.txt", "on 57\n");
        top.write(name + "/cds/57/kitbag/shared/s.txt", "shared on 57\n");
        top.write(name + "/cds/58/.IM", "58\n");
        top.write(name + "/cds/58/kitbag/a/b/c/doc.txt", "on 58\n");
        top.write(name + "/cds/58/kitbag/shared/s.txt", "shared on 58\n");
        top.write(name + "/cds/59/IM", "59\n");
        top.write(name + "/cds/59/kitbag/only59.txt", "on 59\n");
        top.write(name + "/htdocs/cdspace/a/b/__CD", "1\n");
        top.write(name + "/htdocs/cdspace/shared/__CD", "common\n");
        top.write(name + "/htdocs/cdspace/bad/__CD", "7\n");
        top.write(name + "/htdocs/cdspace/junk/__CD", "no number\n");
        top.write(name + "/htdocs/kgCDmgr",
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "printf '%s|' \"$@\" >> \"$here/../prompt.log\"\n"
                  "echo >> \"$here/../prompt.log\"\n"
                  "[ -e \"$here/../cds/$1\" ] && ln -s \"../cds/$1\" \"$here/ext_cd$1\"\n"
                  "exit 0\n");
        ASSERT_EQ(chmod((base + "kgCDmgr").c_str(), 0755), 0);
        mountLink(57);
        ASSERT_EQ(symlink((base + "ext_cd57/kitbag").c_str(), (base + "kitbag").c_str()), 0);
    }
    void mountLink(int cd) {
        std::string n = std::to_string(cd);
        ASSERT_EQ(symlink((root + "/cds/" + n).c_str(), (base + "ext_cd" + n).c_str()), 0);
    }
    std::string prompts() { return slurp(root + "/prompt.log"); }

    // vmhost (or another host) with the library preloaded; the first step
    // stats the tree's root, which fixes the base.
    Outcome host(std::vector<std::string> steps, std::vector<std::string> env = {},
                 const std::string& prog = "") {
        steps.insert(steps.begin(), {"stat", root});
        env.insert(env.begin(), "LD_PRELOAD=" + libPath());
        return run(prog.empty() ? binDir() + "/vmhost" : prog, steps, env, io, "", top.path());
    }

    YmTempDir top, io;
    std::string root, base;
};

TEST_F(VolmuxHost, ExistingPathsPassThroughUnchanged) {
    makeTree();
    Outcome r =
        host({"stat", root + "/htdocs", "stat", base + "kitbag/welcome.txt", "stat", base + "cd0",
              "stat", top.file("elsewhere/missing"), "cat", base + "kitbag/welcome.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stat " + root + "/htdocs = 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stat " + base + "kitbag/welcome.txt = 0 size 6"), std::string::npos);
    EXPECT_NE(r.out.find("stat " + base + "cd0 = -1 errno 2"), std::string::npos);
    EXPECT_NE(r.out.find("stat " + top.file("elsewhere/missing") + " = -1 errno 2"),
              std::string::npos);
    EXPECT_NE(r.out.find("on 57\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd57/kitbag");
}

TEST_F(VolmuxHost, MissingFileRelinkedToMountedCdWithoutPrompt) {
    makeTree();
    mountLink(58);
    Outcome r = host({"stat", base + "kitbag/a/b/c/doc.txt", "cat", base + "kitbag/a/b/c/doc.txt"});
    EXPECT_NE(r.out.find("doc.txt = 0 size 6\non 58\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd58/kitbag");
    EXPECT_EQ(prompts(), "");
}

// The prompt program gets the CD's number and title (one argument); once it
// has mounted the CD the link is re-pointed and the stat answered. The same
// with the large-file host, whose calls are stat64 and fopen64.
TEST_F(VolmuxHost, MissingCdBringsUpThePrompt) {
    for (const std::string& prog : {binDir() + "/vmhost", host64()}) {
        SCOPED_TRACE(prog);
        makeTree(prog == host64() ? "kb64" : "kb");  // a new tree per host
        Outcome r =
            host({"stat", base + "kitbag/a/b/c/doc.txt", "cat", base + "kitbag/a/b/c/doc.txt"}, {},
                 prog);
        EXPECT_NE(r.out.find("doc.txt = 0 size 6\non 58\n"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(prompts(), "58|Knowledge base, volume 2 of 3|\n");
        EXPECT_EQ(linkTarget(base + "ext_cd58"), "../cds/58");
        EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd58/kitbag");
    }
}

TEST_F(VolmuxHost, CommonMarkers) {
    makeTree();
    // kitbag resolves: answered at once from the current CD.
    Outcome r = host({"cat", base + "kitbag/shared/s.txt", "stat", base + "kitbag/shared/none"});
    EXPECT_NE(r.out.find("shared on 57\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("none = -1 errno 2"), std::string::npos);
    EXPECT_EQ(prompts(), "");
    EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd57/kitbag");

    // kitbag dangles: the first reachable CD of the set (58) is linked.
    ASSERT_EQ(unlink((base + "ext_cd57").c_str()), 0);
    mountLink(58);
    r = host({"stat", base + "kitbag/shared/s.txt"});
    EXPECT_NE(r.out.find("s.txt = 0 size 13"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd58/kitbag");
    EXPECT_EQ(prompts(), "");
}

// Paths whose numbers name no CD of the set: an internal number outside
// 0..2 ends the host with the message and status 1; a missing number, a
// marker naming no CD, or no marker at all leave the path as it is.
TEST_F(VolmuxHost, InvalidAndUnknownCdNumbers) {
    makeTree();
    struct Case {
        const char* rest;
        int status;
        const char* err;
    } cases[] = {
        {"cd5/x", 1, "Invalid internal CD number (5)"},
        {"cd-1/x", 1, "Invalid internal CD number (-1)"},
        {"cd99999999999/x", 1, "Invalid internal CD number (2147483647)"},
        {"cdspace/none", 0, ""},
        {"cd/x", 0, ""},
        {"ext_cdfoo", 0, ""},
        {"kitbag/bad/doc", 0, ""},
        {"kitbag/junk/doc", 0, ""},
        {"kitbag/nomarker/x/y", 0, ""},
    };
    for (const Case& c : cases) {
        Outcome r = host({"stat", base + c.rest, "exit", "0"});
        EXPECT_EQ(r.status, c.status) << c.rest << " " << r.err;
        EXPECT_EQ(r.err, c.err) << c.rest;
        if (c.status == 0) {
            EXPECT_NE(r.out.find(c.rest + std::string(" = -1 errno 2")), std::string::npos);
        }
    }
    EXPECT_EQ(prompts(), "");
    EXPECT_EQ(linkTarget(base + "kitbag"), base + "ext_cd57/kitbag");
}

TEST_F(VolmuxHost, MountedCdWithMissingFileIsNotAskedFor) {
    makeTree();
    top.write("kb/cds/42/.IM", "42\n");
    mountLink(42);
    Outcome r = host({"stat", base + "ext_cd42/nothing"});
    EXPECT_NE(r.out.find("nothing = -1 errno 2"), std::string::npos) << r.out;
    EXPECT_EQ(prompts(), "");
    // Not mounted: asked for by its number and the unknown-CD title.
    r = host({"stat", base + "ext_cd90/x"});
    EXPECT_EQ(prompts(), "90|VXA CD with ID number 90|\n");
}

TEST_F(VolmuxHost, SignalsIgnoredAndExitThroughTheLibrary) {
    makeTree();
    Outcome r = host({"raise", "15", "raise", "2", "raise", "1", "raise", "3", "exit", "7"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.out.find("survived 15\nsurvived 2\nsurvived 1\nsurvived 3\n"), std::string::npos)
        << r.out;
}

// After start-up the library is gone from LD_PRELOAD (other entries kept,
// however the library was named), so children do not load it.
TEST_F(VolmuxHost, ChildrenDoNotLoadTheLibrary) {
    makeTree();
    std::string probe =
        "printf 'LD=%s\\n' \"$LD_PRELOAD\"; grep -q libvolmux /proc/self/maps && echo loaded || "
        "echo clean";
    std::string libDir = getenv("YM_LIB_DIR");
    for (const std::string& preload :
         std::vector<std::string>{libPath(), "libm.so.6 " + libPath(), "libvolmux.so:libm.so.6"}) {
        SCOPED_TRACE(preload);
        Outcome r = run(binDir() + "/vmhost", {"stat", root, "run", probe},
                        {"LD_PRELOAD=" + preload, "LD_LIBRARY_PATH=" + libDir}, io);
        std::string expected = preload == libPath() ? "LD=\nclean\n" : "LD=libm.so.6\nclean\n";
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out << r.err;
    }
    // Without an intercepted call the library has not started: still loaded.
    Outcome r = run(binDir() + "/vmhost", {"run", probe}, {"LD_PRELOAD=" + libPath()}, io);
    EXPECT_NE(r.out.find("LD=" + libPath() + "\nloaded\n"), std::string::npos) << r.out;
}

// A base holding blanks, ';', $( ) and quotes reaches the prompt program as
// one word and runs nothing.
TEST_F(VolmuxHost, ShellQuotedBase) {
    makeTree("we ird;$(touch pwned);`touch pwned2`'q\"");
    Outcome r = host({"stat", base + "kitbag/a/b/c/doc.txt"});
    EXPECT_NE(r.out.find("doc.txt = 0 size 6"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(prompts(), "58|Knowledge base, volume 2 of 3|\n");
    EXPECT_FALSE(top.exists("pwned"));
    EXPECT_FALSE(top.exists("pwned2"));
    EXPECT_FALSE(top.exists(std::string("we ird;$(touch pwned);`touch pwned2`'q\"/pwned")));
}

// Over-long values in the environment and in paths are refused, not copied
// past a buffer: a first path too long to be a base leaves every path alone.
TEST_F(VolmuxHost, LongValuesAndPaths) {
    makeTree();
    std::string huge(20000, 'v');
    Outcome r = host(
        {"stat", base + "kitbag/" + std::string(6000, 'p'), "stat", base + "kitbag/a/b/c/doc.txt"},
        {"HOME=" + huge, "TMPDIR=" + huge, "USER=" + huge, "YM_ROOT=" + huge});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("doc.txt = 0 size 6"), std::string::npos) << r.out;

    std::string longFirst = "/" + std::string(5000, 'f');
    r = run(binDir() + "/vmhost", {"stat", longFirst, "stat", base + "kitbag/x/y"},
            {"LD_PRELOAD=" + libPath()}, io);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kitbag/x/y = -1 errno 2"), std::string::npos) << r.out;
    EXPECT_EQ(prompts(), "58|Knowledge base, volume 2 of 3|\n");  // from the first run only
}

TEST(VolmuxLibrary, ExportsExactlyItsNamesAndNeedsOnlyTheCLibrary) {
    YmTempDir io;
    Outcome nm =
        run("/bin/sh", {"-c", "nm -D --defined-only \"$0\" | awk '{print $3}'", libPath()}, {}, io);
    std::set<std::string> got;
    std::istringstream lines(nm.out);
    for (std::string s; std::getline(lines, s);)
        if (!s.empty()) got.insert(s);
    // clang-format off
    const std::set<std::string> expected = {
        "stat", "stat64", "fopen", "fopen64", "exit",
        "driver_init", "link_common", "link_cdnum_common", "new_fopen", "new_exit", "new_stat",
        "addDev", "readResourceFile", "writeResourceFile", "getResourceFileDate",
        "createUserTree", "cleanUserTree", "verifyFingerPrint", "cd_title",
        "getHtmlFromMapFile", "Xnew_stat",
        "systemWait", "catchSignals", "setSignal", "handleSignal", "errorMessage", "logit",
        "doSystem", "doesFileExist", "isEmptyDir", "orig_isEmptyDir", "getInstallDir", "getHomeDir",
        "dev", "nDev", "cdresFile", "titles", "num_titles", "cd_ids", "installDir", "homeDir",
        "tmpStr", "userRoot", "resourceFileDate", "orig_stat", "orig_fopen", "orig_exit",
        "torig_stat", "initDone", "leftMouseX", "leftMouseY",
    };
    // clang-format on
    EXPECT_EQ(got, expected);
    Outcome needed = run("/bin/sh", {"-c", "readelf -d \"$0\" | grep NEEDED", libPath()}, {}, io);
    EXPECT_NE(needed.out.find("[libc.so.6]"), std::string::npos) << needed.out;
    EXPECT_EQ(std::count(needed.out.begin(), needed.out.end(), '\n'), 1) << needed.out;
}

// The real prompt program, with no terminal: it answers from its input.
TEST(VolmuxPrompt, WaitsForTheCdAndLinksIt) {
    YmTempDir t, io;
    std::string prog = t.file("htdocs/kgCDmgr");
    t.mkdir("htdocs");
    ASSERT_EQ(symlink((std::string(getenv("YM_BIN_DIR")) + "/kgCDmgr").c_str(), prog.c_str()), 0);
    t.write("drive/IM", "57\n");
    std::string mounts = "KGCD_MOUNTS=" + t.file("none") + ":" + t.file("drive");

    // The wrong CD in the drive, then the user gives up.
    Outcome r = run(prog, {"58", "Volume two"}, {mounts}, io, "\nq\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Please insert CD 58 \"Volume two\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is CD 57, not CD 58"), std::string::npos) << r.err;
    EXPECT_FALSE(t.exists("htdocs/ext_cd58"));

    // The right CD: linked, without waiting for an answer.
    t.write("drive/IM", "58\n");
    r = run(prog, {"58", "Volume two"}, {mounts}, io, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linkTarget(t.file("htdocs/ext_cd58")), t.file("drive"));
    // Already there: nothing to do.
    r = run(prog, {"58", "Volume two"}, {"KGCD_MOUNTS="}, io, "");
    EXPECT_EQ(r.status, 0);
    r = run(prog, {"fifty", "x"}, {}, io);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
