// drusk view of the other media against a real server: an image in both
// display forms comes out as a PNG that reads back with the picture's
// pixels (top row first), a presentation is saved as its bytes, audio is
// named for the user to play.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "YmServerFixture.h"
#include "YmTestDatabase.h"
#include "drusk_testrun.h"
#include "imp.h"

namespace {

// 3 x 2, bottom row red and green and blue, top row white, black, grey.
const unsigned char kPixels[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                        {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}};

class DruskMedia : public DruskServerTest {
  protected:
    void SetUp() override {
        useOwnRoot();
        data.write("drusktree", "0|Library|x|y|kb\n");
        data.write("kb/notes.txt", "Notes on a picture.\n");
        data.write("kb/talk.slides", std::string("SLIDES\0\x01 one\n", 13));
        data.write("kb/song.au", ".snd");
        IMPImage* im = impOpen(data.file("kb/pic.rgb").c_str(), "w", IMP_RLE(1), 3u, 3u, 2u, 3u,
                               0u, "pic");
        ASSERT_NE(im, nullptr);
        for (unsigned z = 0; z < 3; z++)
            for (unsigned y = 0; y < 2; y++) {
                unsigned short row[3];
                for (unsigned x = 0; x < 3; x++) row[x] = kPixels[y][x][z];
                ASSERT_EQ(impWriteRow(im, row, y, z), 3);
            }
        ASSERT_EQ(impClose(im), 0);
        ASSERT_TRUE(ymIndexDatabase(data.path(), "kb", data.file("kb")));
        startServer();
    }

    // The PNG's pixels as RGBA, top row first; empty when it cannot be read.
    std::vector<unsigned char> readPng(const std::string& path, unsigned* w, unsigned* h) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
        img.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
        *w = img.width;
        *h = img.height;
        return px;
    }
};

TEST_F(DruskMedia, AnImageBecomesAPngTopRowFirst) {
    Outcome r = drusk({"view", "-f", data.file("kb/pic.rgb"), "-t", "11", "-o", out.file("a.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("image 3x2 written to"), std::string::npos) << r.err;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px = readPng(out.file("a.png"), &w, &h);
    ASSERT_EQ(px.size(), 3u * 2 * 4);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    for (unsigned y = 0; y < 2; y++)
        for (unsigned x = 0; x < 3; x++) {
            const unsigned char* p = &px[(y * 3 + x) * 4];
            const unsigned char* want = kPixels[1 - y][x];
            EXPECT_EQ(std::vector<int>({p[0], p[1], p[2], p[3]}),
                      std::vector<int>({want[0], want[1], want[2], 255}))
                << x << "," << y;
        }

    // Colour-mapped: dithered, but pure colours, white and black stay.
    r = drusk({"view", "-f", data.file("kb/pic.rgb"), "-t", "17", "-o", out.file("b.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    px = readPng(out.file("b.png"), &w, &h);
    ASSERT_EQ(px.size(), 3u * 2 * 4);
    EXPECT_EQ(std::vector<int>({px[0], px[1], px[2]}), std::vector<int>({255, 255, 255}));
    EXPECT_EQ(std::vector<int>({px[4], px[5], px[6]}), std::vector<int>({0, 0, 0}));
    EXPECT_EQ(std::vector<int>({px[12], px[13], px[14]}), std::vector<int>({255, 0, 0}));
}

TEST_F(DruskMedia, PresentationsAreSavedAndAudioIsNamed) {
    Outcome r = drusk({"view", "-f", data.file("kb/talk.slides"), "-t", "10", "-o",
                       out.file("talk.slides")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.read("talk.slides"), std::string("SLIDES\0\x01 one\n", 13));
    r = drusk({"view", "-f", data.file("kb/song.au"), "-t", "19"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "audio document: play " + data.file("kb/song.au") + " yourself\n");
    // A text file asked for as an image: the server refuses it.
    r = drusk({"view", "-f", data.file("kb/notes.txt"), "-t", "11", "-o", out.file("c.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(out.exists("c.png"));
}

}  // namespace
