// Types and titles of documents: the title rule over a table of small texts,
// the type guess by name and content, and a compressed manual page formatted
// as a manual page (the platform root's formatters, YM_ROOT).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "FtFormat.h"
#include "YmDocType.h"
#include "YmPlatform.h"

namespace {

TEST(Titles, FirstLineOrTheHeadingAtTheTop) {
    struct Case {
        const char* what;
        std::string text;
        std::string title;
    };
    const Case cases[] = {
        {"a later underlined heading does not win", "First line title\n\nsome words\nA later line\n----------\nmore\n",
         "First line title"},
        {"leading blank lines", "\n\n  \t\n   Centred Title  \n\nbody\n", "Centred Title"},
        {"underlined title", "Setting Up\n==========\n\ntext\n", "Setting Up"},
        {"overlined and underlined", "=========\nOverlined\n=========\n\ntext\n", "Overlined"},
        {"Markdown heading", "# Project Notes\n\ntext\n## Later\n", "Project Notes"},
        {"Markdown heading, closing #s", "### Third level ###\n", "Third level"},
        {"a # without a blank is text", "#hashtag line\n", "#hashtag line"},
        {"seven #s are no heading", "####### seven\n", "####### seven"},
        {"a README with an indented code block", "Build notes for the tool\n\nTo install:\n\n    # make install\n"
                                                 "    make check\n\nDone\n-----\n",
         "Build notes for the tool"},
        {"a README of options and a rule further down", "Calculator version 1.07:\n\nExtra configuration options:\n\n"
                                                       "\t--with-readline tells it to use readline\n\n"
                                                       "\teach print as the number is printed.\n\t---------\n\n"
                                                       "-------- Original README --------\n",
         "Calculator version 1.07:"},
        {"a fenced block at the top", "```sh\n# not a title\nmake\n```\nAfter the fence\n", "After the fence"},
        {"a tilde fence", "~~~\ncode line\n~~~\n\nReal title\n", "Real title"},
        {"an unclosed fence hides the rest", "```\ncode\nmore\n", ""},
        {"comment and mode lines pass", ".. a comment\n-*- text -*-\nThe Title\n", "The Title"},
        {"decoration only", "\n=====\n-----\n*****\n", ""},
        {"a date is a line with digits", "2024-05-01\nNotes\n", "2024-05-01"},
        {"carriage returns", "\r\nWindows Title\r\n", "Windows Title"},
    };
    for (const Case& c : cases) EXPECT_EQ(ft::deriveTitle(ft::kText, c.text), c.title) << c.what;
}

TEST(Titles, ManualPageByItsNameSection) {
    std::string page = "LS(1)   User Commands   LS(1)\n\nNAME\n       ls - list directory\n       contents\n\n"
                       "SYNOPSIS\n       ls [OPTION]...\n";
    EXPECT_EQ(ft::deriveTitle(ft::kMan, page), "ls - list directory contents");
    // Without a NAME section a manual page falls back on the first line.
    EXPECT_EQ(ft::deriveTitle(ft::kMan, "\nLS(1)  x  LS(1)\n"), "LS(1)  x  LS(1)");
}

// drusk's guess for a file named on the server is ftindex's guess by name.
TEST(Types, ByName) {
    struct Case {
        const char* name;
        int type;
    };
    const Case cases[] = {
        {"a/ls.1", 4},     {"x.man", 4},         {"ls.1.gz", 4},      {"d/sh.8.Z", 4},     {"x.man.gz", 4},
        {"notes.gz", 9},   {"notes.txt.gz", 9},  {"a.10.gz", 9},      {"paper.ms", 3},     {"paper.tr", 3},
        {"memo.mm", 5},    {"old.z", 8},         {"README", 1},       {"dir.1/readme", 1}, {".1", 1},
        {"a.b/.gz", 1},    {"x.3pm", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ymDocTypeOfName(c.name), c.type) << c.name;
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ftformat.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ymPlatformInit();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Writes text to name, gzip-compressed when zip is set.
    std::string write(const std::string& name, const std::string& text, bool zip) {
        std::string path = dir_ + "/" + name;
        std::string plain = zip ? path + ".plain" : path;
        std::ofstream(plain, std::ios::binary) << text;
        if (zip) {
            std::string cmd = "gzip -n -c '" + plain + "' > '" + path + "' && rm '" + plain + "'";
            EXPECT_EQ(system(cmd.c_str()), 0);
        }
        return path;
    }
    std::string head(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string h(8192, '\0');
        in.read(&h[0], h.size());
        h.resize(in.gcount());
        return h;
    }
    std::string dir_;
};

const char kPage[] =
    ".\\\" Copyright (c) a comment the title must not be\n"
    ".TH GREET 1\n.SH NAME\ngreet \\- say hello to a reader\n.SH DESCRIPTION\n.B greet\nprints a greeting.\n";

// A compressed manual page is a manual page: its title from NAME, its text
// formatted (no troff requests left), by name and by content alike.
TEST_F(Files, CompressedManualPagesAreFormatted) {
    for (const char* name : {"greet.1.gz", "greet.gz"}) {
        std::string path = write(name, kPage, true);
        ASSERT_EQ(ft::detectType(name, head(path)), ft::kMan) << name;
        std::string text, why;
        ASSERT_TRUE(ft::displayedText(ft::kMan, path, &text, &why)) << name << ": " << why;
        EXPECT_EQ(text.find(".TH"), std::string::npos) << name << ": troff source shown";
        EXPECT_NE(text.find("prints a greeting"), std::string::npos) << text;
        EXPECT_EQ(ft::deriveTitle(ft::kMan, text), "greet - say hello to a reader") << name;
    }
    // The same page stored plainly is formatted as before.
    std::string plain = write("greet.1", kPage, false);
    std::string text, why;
    ASSERT_TRUE(ft::displayedText(ft::kMan, plain, &text, &why)) << why;
    EXPECT_EQ(ft::deriveTitle(ft::kMan, text), "greet - say hello to a reader");
}

TEST_F(Files, CompressedTextAndImpostors) {
    // Compressed plain text stays compressed text, shown unpacked.
    std::string notes = write("notes.gz", "Shopping list\nbread\n", true);
    EXPECT_EQ(ft::detectType("notes.gz", head(notes)), ft::kCompressed);
    std::string text, why;
    ASSERT_TRUE(ft::displayedText(ft::kCompressed, notes, &text, &why)) << why;
    EXPECT_EQ(ft::deriveTitle(ft::kCompressed, text), "Shopping list");
    // A file named as a compressed page that is not compressed data is not
    // taken for a page; its formatter (zcat) refuses it, which ftindex
    // reports as a skipped file.
    std::string fake = write("fake.1.gz", ".TH FAKE 1\n", false);
    EXPECT_EQ(ft::detectType("fake.1.gz", head(fake)), ft::kCompressed);
    EXPECT_FALSE(ft::displayedText(ft::kCompressed, fake, &text, &why));
    // Damaged compressed data named as a page: the formatter fails.
    std::string broken = dir_ + "/broken.1.gz";
    std::ofstream(broken, std::ios::binary) << std::string("\x1f\x8b\x08\x00garbage", 11);
    EXPECT_EQ(ft::detectType("broken.1.gz", head(broken)), ft::kMan);
    EXPECT_FALSE(ft::displayedText(ft::kMan, broken, &text, &why));
}

}  // namespace
