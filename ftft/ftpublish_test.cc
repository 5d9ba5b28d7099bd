// ftpublish in a publishing folder where another user planted links: at the
// temporary name the settings file was once written under (NAME.cfg.tmpPID),
// at the lock and at the reference file. Nothing is written or created
// through them; each run either publishes correctly or fails saying why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "FtTestCorpus.h"

using namespace fttest;

namespace {

bool isLink(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Runs ftpublish -q -s settings -n kb -o out in a child that first plants a
// link at out/kb.cfg.tmp<its pid> to cfgVictim (when given): the pid the
// child execs with is the one ftpublish has. Its exit status and stderr.
int publish(const std::string& settings, const std::string& out, const std::string& cfgVictim,
            const std::string& logPath, std::string* err) {
    std::string bin = tool("ftpublish");
    pid_t pid = fork();
    if (pid == 0) {
        if (!cfgVictim.empty()) {
            std::string planted = out + "/kb.cfg.tmp" + std::to_string(getpid());
            if (symlink(cfgVictim.c_str(), planted.c_str()) != 0) _exit(97);
        }
        int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(98);
        execl(bin.c_str(), bin.c_str(), "-q", "-s", settings.c_str(), "-n", "kb", "-o", out.c_str(),
              static_cast<char*>(nullptr));
        _exit(99);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    *err = readAll(logPath);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Publish, PlantedLinksAreNeverWrittenThrough) {
    TempDir dir;
    const std::string settings = dir.path() + "/build", docs = dir.path() + "/docs";
    mkdir(settings.c_str(), 0755);
    writeFile(docs + "/a.txt", "the quokka smiles\n");
    ASSERT_EQ(ftindex(settings, "kb", docs), 0);

    struct Case {
        const char* name;
        bool cfgTmp, lock, ref;
        const char* error;  // null: the publish must succeed
    } cases[] = {
        {"the old temporary name of the settings", true, false, false, nullptr},
        {"the lock", false, true, false, "cannot lock"},
        {"the reference file", false, false, true, "cannot touch"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.path() + "/pub" + std::to_string(n);
        const std::string victims = dir.path() + "/victims" + std::to_string(n++);
        mkdir(out.c_str(), 0755);
        mkdir(victims.c_str(), 0755);
        writeFile(victims + "/admin", "keep me\n");
        // Links to a file that exists (written over) and to names that do
        // not (created through the link).
        if (c.lock) {
            ASSERT_EQ(symlink((victims + "/lock").c_str(), (out + "/.kb.publish").c_str()), 0);
        }
        if (c.ref) {
            ASSERT_EQ(symlink((victims + "/ref").c_str(), (out + "/kb.ref").c_str()), 0);
        }
        std::string err;
        int st = publish(settings, out, c.cfgTmp ? victims + "/admin" : "", dir.path() + "/log", &err);

        EXPECT_EQ(readAll(victims + "/admin"), "keep me\n");
        EXPECT_FALSE(exists(victims + "/lock"));
        EXPECT_FALSE(exists(victims + "/ref"));
        if (c.error) {
            EXPECT_NE(st, 0);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
        } else {
            EXPECT_EQ(st, 0) << err;
            EXPECT_FALSE(isLink(out + "/kb.cfg"));
            std::string cfg = readAll(out + "/kb.cfg");
            EXPECT_NE(cfg.find("\nIDX=" + out + "/kb.ftdb."), std::string::npos) << cfg;
            EXPECT_TRUE(exists(out + "/kb.ref"));
        }
    }
}

}  // namespace
