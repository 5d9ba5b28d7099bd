// Image conversion: the gamma and dither tables against their values
// computed by hand, packed words for 1 to 4 channels, the colour-mapped form
// of grey and colour images, 2-byte samples, and files that are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "YmImage.h"
#include "imp.h"

namespace {

const int kDith[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct TempFile {
    TempFile() {
        char t[] = "/tmp/ymimage.XXXXXX";
        int fd = mkstemp(t);
        close(fd);
        path = t;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

// Writes an image whose sample at (x, y, z) is f(x, y, z).
void makeImage(const std::string& path, unsigned type, unsigned x, unsigned y, unsigned z,
               const std::function<unsigned(unsigned, unsigned, unsigned)>& f) {
    IMPImage* im = impOpen(path.c_str(), "w", type, 3u, x, y, z, 0u, "t");
    ASSERT_NE(im, nullptr);
    std::vector<unsigned short> row(x);
    for (unsigned c = 0; c < z; c++)
        for (unsigned r = 0; r < y; r++) {
            for (unsigned i = 0; i < x; i++) row[i] = (unsigned short)f(i, r, c);
            ASSERT_EQ(impWriteRow(im, row.data(), r, c), int(x));
        }
    ASSERT_EQ(impClose(im), 0);
}

uint32_t wordAt(const YmImage& img, size_t i) {
    const unsigned char* p = img._bits + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(YmImageTables, GammaAndDither) {
    short s[5] = {0, 1, 128, 254, 255};
    YmImage::gammawarp(s, 0.6666667f, 5);
    EXPECT_EQ(std::vector<short>(s, s + 5), (std::vector<short>{0, 6, 161, 254, 255}));
    // Every entry: 255 * (i / 255) ^ gamma + 0.5, truncated.
    const short* g = YmImage::gammaTable();
    for (int i = 0; i < 256; i++) {
        double v = 255.0;
        double base = double(i) / 255.0;
        v *= i == 0 ? 0.0 : std::exp(double(0.6666667f) * std::log(base));
        EXPECT_EQ(g[i], short(v + 0.5)) << i;
    }

    // The red table of grey images (16 levels): sample 161 (grey 128 after
    // correction) is level 10 where the matrix entry is below 8, else 9;
    // 0 and 255 are the ends at every position.
    short** t = YmImage::makedittab(16, 1, 0);
    for (int j = 0; j < 4; j++)
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(t[j][k * 256 + 161], kDith[k][j] < 8 ? 10 : 9) << j << k;
            EXPECT_EQ(t[j][k * 256 + 0], 0);
            EXPECT_EQ(t[j][k * 256 + 255], 15);
        }
    YmImage::freedittab(t);
    // Multiplier and offset: blue of colour images, 4 levels times 64.
    t = YmImage::makedittab(4, 64, 3);
    EXPECT_EQ(t[2][3 * 256 + 255], 3 * 64 + 3);
    EXPECT_EQ(t[0][0], 3);
    YmImage::freedittab(t);
}

TEST(YmImagePacked, WordsForOneToFourChannels) {
    TempFile f;
    struct Case {
        unsigned z;
        uint32_t pixel0;  // (x 0, row 0): samples 10 + z * 50 per channel
    } cases[] = {
        {1, 0xFF0A0A0A}, {2, 0xFF0A0A0A}, {3, 0xFF6E3C0A}, {4, 0xA06E3C0A},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.z);
        // 9 x 2: one group of eight pixels and one more per row.
        makeImage(f.path, IMP_RLE(1), 9, 2, k.z,
                  [](unsigned x, unsigned y, unsigned z) { return 10 + z * 50 + x + 100 * y; });
        YmImage img;
        ASSERT_EQ(img.init(&f.path[0], 11), 1);
        EXPECT_EQ(img._width, 9);
        EXPECT_EQ(img._height, 2);
        ASSERT_EQ(img._imgsize, 9u * 2 * 4);
        EXPECT_EQ(wordAt(img, 0), k.pixel0);
        // File row 0 first; the ninth pixel like the others.
        EXPECT_EQ(wordAt(img, 8) & 0xFF, 18u);
        EXPECT_EQ(wordAt(img, 9) & 0xFF, 110u);
        img.close();
        EXPECT_EQ(img._bits, nullptr);
    }
}

TEST(YmImageMapped, GreyImages) {
    TempFile f;
    // Row 0 (the bottom) all 0, rows 1 to 4 all 128, row 5 all 255.
    makeImage(f.path, IMP_VERBATIM(1), 6, 6, 1, [](unsigned, unsigned y, unsigned) {
        return y == 0 ? 0u : y == 5 ? 255u : 128u;
    });
    YmImage img;
    ASSERT_EQ(img.init(&f.path[0], 17), 1);
    ASSERT_EQ(img._imgsize, 6u * 6 + 1024);
    const unsigned char* idx = img._bits + 1024;
    for (int i = 0; i < 6; i++)
        for (int x = 0; x < 6; x++) {
            int want = i == 0 ? 15 : i == 5 ? 0 : (kDith[x % 4][i % 4] < 8 ? 10 : 9);
            ASSERT_EQ(idx[i * 6 + x], want) << "output row " << i << " pixel " << x;
        }
    // The map: greys i * 17 in 0..15, flags on the used entries only.
    for (int e = 0; e < 256; e++) {
        const unsigned char* m = img._bits + 4 * e;
        bool used = e == 0 || e == 9 || e == 10 || e == 15;
        EXPECT_EQ(m[0], used ? 0x80 : 0) << e;
        EXPECT_EQ(m[1], e < 16 ? e * 17 : 0);
        EXPECT_EQ(m[3], m[1]);
    }
    img.close();
}

TEST(YmImageMapped, ColourImagesAndWideSamples) {
    TempFile f;
    // Pixel 0 red, pixel 1 white, pixel 2 black; channel 3 is not used.
    auto rgb = [](unsigned x, unsigned, unsigned z) -> unsigned {
        if (x == 0) return z == 0 ? 255 : 0;
        return x == 1 ? 255 : 0;
    };
    for (unsigned type : {IMP_VERBATIM(1), IMP_RLE(2)}) {
        SCOPED_TRACE(type);
        // 2-byte samples are scaled by the image's max (here 255 * 257).
        makeImage(f.path, type, 3, 1, 4, [&](unsigned x, unsigned y, unsigned z) {
            return rgb(x, y, z) * (IMP_BPP(type) == 2 ? 257u : 1u);
        });
        YmImage img;
        ASSERT_EQ(img.init(&f.path[0], 17), 1);
        EXPECT_EQ(img._iscolor, 1);
        const unsigned char* idx = img._bits + 1024;
        EXPECT_EQ(idx[0], 7);
        EXPECT_EQ(idx[1], 255);
        EXPECT_EQ(idx[2], 0);
        const unsigned char* red = img._bits + 4 * 7;
        EXPECT_EQ(red[0], 0x80);
        EXPECT_EQ(red[1], 0);    // blue
        EXPECT_EQ(red[2], 0);    // green
        EXPECT_EQ(red[3], 255);  // red
        const unsigned char* e = img._bits + 4 * (3 + 8 * 5 + 64 * 2);
        EXPECT_EQ(e[0], 0);
        EXPECT_EQ(e[1], 170);
        EXPECT_EQ(e[2], 182);
        EXPECT_EQ(e[3], 109);
        img.close();
    }
    // 2-byte samples of a header whose max is below them are clamped.
    makeImage(f.path, IMP_VERBATIM(2), 2, 1, 1, [](unsigned x, unsigned, unsigned) {
        return x ? 65535u : 300u;
    });
    {
        // Claim a max of 200 (the writer recorded 65535).
        IMPImage* im = impOpen(f.path.c_str(), "r");
        ASSERT_NE(im, nullptr);
        impClose(im);
        FILE* fp = fopen(f.path.c_str(), "r+b");
        ASSERT_NE(fp, nullptr);
        fseek(fp, 16, SEEK_SET);
        const unsigned char max200[4] = {0, 0, 0, 200};
        fwrite(max200, 1, 4, fp);
        fclose(fp);
    }
    YmImage img;
    ASSERT_EQ(img.init(&f.path[0], 11), 1);
    EXPECT_EQ(wordAt(img, 0), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(img, 1), 0xFFFFFFFFu);
    img.close();
}

TEST(YmImageRefused, WhatCannotBeShown) {
    TempFile f;
    auto refused = [&](const std::string& bytes, int type) {
        FILE* fp = fopen(f.path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
        YmImage img;
        int ok = img.init(&f.path[0], type);
        bool none = img._bits == nullptr;
        img.close();
        return ok == 0 && none;
    };
    EXPECT_TRUE(refused("not an image at all", 17));
    // A header only: 60000 x 60000 grey verbatim, the rows not in the file.
    std::string h(512, '\0');
    const unsigned char hdr[] = {0x01, 0xDA, 0, 1, 0, 2, 0xEA, 0x60, 0xEA, 0x60, 0, 1};
    h.replace(0, sizeof hdr, reinterpret_cast<const char*>(hdr), sizeof hdr);
    EXPECT_TRUE(refused(h, 11));
    EXPECT_TRUE(refused(h, 17));
    // Zero width.
    std::string z = h;
    z[6] = z[7] = 0;
    EXPECT_TRUE(refused(z + std::string(100, '\0'), 17));
    // Run-length rows that all share one short row: a real 4100 x 4100
    // picture, over the limit in packed form.
    makeImage(f.path, IMP_RLE(1), 4100, 4100, 1, [](unsigned, unsigned, unsigned) { return 7u; });
    YmImage big;
    EXPECT_EQ(big.init(&f.path[0], 11), 0);
    EXPECT_EQ(big.init(&f.path[0], 17), 1);  // 16.8 MB colour-mapped is fine
    EXPECT_EQ(big._imgsize, 4100u * 4100 + 1024);
    big.close();
}

}  // namespace
