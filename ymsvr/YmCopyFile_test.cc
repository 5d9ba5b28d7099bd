// The copy through descriptors: what it writes, and every target it refuses
// without writing a byte, with the folder opened by openat2 and by the walk
// from "/".
#include "YmCopyFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "YmServerFixture.h"
#include "YmTestRoot.h"

namespace {

// Each case runs twice, once through openat2 and once through the walk from "/", with fresh
// folders each time so one pass cannot see the other's files.
TEST(CopyFile, WritesNewAndPlainFilesAndRefusesTheRest) {
    for (bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "openat2" : "walk from /");
        YmTempDir docs, out, victims;
        docs.write("doc.txt", "the document\n");
        const std::string src = docs.file("doc.txt");
        victims.write("admin", "keep me\n");
        // The old text is longer than the document, so reading back only the document shows the
        // existing file was emptied, not just overwritten from its start.
        out.write("old", "a much longer old text that must not survive\n");
        out.mkdir("real");
        out.write("tool", "#!/bin/sh\n");
        // The execute bits make "tool" an existing program, which the copy refuses.
        chmod(out.file("tool").c_str(), 0755);
        symlink(victims.file("admin").c_str(), out.file("link").c_str());
        symlink(victims.file("new").c_str(), out.file("dangling").c_str());
        symlink(victims.path().c_str(), out.file("folder link").c_str());
        // "hard" shares its inode with the victim's file, so its link count is 2 and it is
        // refused.
        link(victims.file("admin").c_str(), out.file("hard").c_str());
        // The target is opened non-blocking, so this FIFO without a reader is refused instead of
        // hanging the test.
        mkfifo(out.file("fifo").c_str(), 0600);

        EXPECT_EQ(ymCopyFile(src, out.path(), "new", openat2), "");
        EXPECT_EQ(out.read("new"), "the document\n");
        EXPECT_EQ(ymCopyFile(src, out.path(), "old", openat2), "");
        EXPECT_EQ(out.read("old"), "the document\n");
        EXPECT_EQ(ymCopyFile(src, out.file("real"), "x", openat2), "");
        EXPECT_EQ(out.read("real/x"), "the document\n");

        struct Case {
            const char* name;
            std::string dir, file;
        } refused[] = {
            {"the name is a link", out.path(), "link"},
            {"the name is a link that leads nowhere", out.path(), "dangling"},
            {"a folder of the path is a link", out.file("folder link"), "admin"},
            {"the same with a trailing slash", out.file("folder link") + "/", "admin"},
            {"the name has another name", out.path(), "hard"},
            {"the name is a FIFO", out.path(), "fifo"},
            {"the name is a folder", out.path(), "real"},
            {"the name is a program", out.path(), "tool"},
            {"the document itself", docs.path(), "doc.txt"},
            {"a relative folder", "relative", "x"},
            {"no name", out.path(), ""},
        };
        // Every refused case must return a non-empty reason.
        for (const Case& c : refused) {
            SCOPED_TRACE(c.name);
            EXPECT_NE(ymCopyFile(src, c.dir, c.file, openat2), "");
        }
        // None of the refusals may have written through a link, created a file at the dangling
        // link's end, or changed the program or the document.
        EXPECT_EQ(victims.read("admin"), "keep me\n");
        EXPECT_FALSE(victims.exists("new"));
        EXPECT_EQ(out.read("tool"), "#!/bin/sh\n");
        EXPECT_EQ(docs.read("doc.txt"), "the document\n");
        // A source that is a link is not followed either.
        EXPECT_NE(ymCopyFile(out.file("link"), out.path(), "new", openat2), "");
        // A linked source fails before the target is opened, so the earlier copy in "new" is
        // untouched.
        EXPECT_EQ(out.read("new"), "the document\n");
    }
}

TEST(CopyFile, FolderWalkRefusesLinksAndDots) {
    YmTempDir d;
    d.mkdir("a/b");
    // "l" is a link to "a", so any path through "l/" must fail with ELOOP.
    symlink(d.file("a").c_str(), d.file("l").c_str());
    for (bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "openat2" : "walk from /");
        int fd = ymOpenFolderNoLinks(d.file("a/b"), openat2);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        EXPECT_EQ(ymOpenFolderNoLinks(d.file("l/b"), openat2), -1);
        EXPECT_EQ(errno, ELOOP);
        // A ".." part is refused before anything is opened.
        EXPECT_EQ(ymOpenFolderNoLinks(d.file("a/../a/b"), openat2), -1);
        EXPECT_EQ(ymOpenFolderNoLinks(d.file("a/missing"), openat2), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

}  // namespace
