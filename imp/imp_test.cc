// The image library: round trips over a table of formats, the exact bytes
// of written files, files in the reversed byte order, damaged files and
// misuse as a table of cases, and the error texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imp.h"

// Resetting the catalogue makes a changed IMP_MSGCAT take effect on the next error text.
extern "C" void _impCatalogReset(void);

namespace {

// A private directory under /tmp, created with mkdtemp and removed with its contents when the
// object goes out of scope.
class TempDir {
  public:
    TempDir() {
        char t[] = "/tmp/imp_test.XXXXXX";
        // mkdtemp rewrites the X's of t in place, and the result is copied into _path before t
        // goes out of scope.
        _path = mkdtemp(t);
    }
    ~TempDir() { system(("rm -rf '" + _path + "'").c_str()); }
    std::string file(const std::string& n) const { return _path + "/" + n; }

  private:
    std::string _path;
};

// Returns the whole file as bytes; a missing file gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    // The bytes are written verbatim, replacing any earlier file, and the stream closes at the end
    // of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 16-bit value is stored big-endian unless le: put16(s, 0, 0x1234, true) puts 0x34 at 0 and 0x12
// at 1.
void put16(std::string& s, size_t at, unsigned v, bool le = false) {
    s[at + (le ? 1 : 0)] = char(v >> 8);
    s[at + (le ? 0 : 1)] = char(v);
}

// Byte i of v, counted from the low end, goes to at + 3 - i, or to at + i when le.
void put32(std::string& s, size_t at, unsigned v, bool le = false) {
    for (int i = 0; i < 4; i++) s[at + size_t(le ? i : 3 - i)] = char(v >> (8 * i));
}

// The defaults describe a valid verbatim 1-byte image, 4 x 2 with one channel, holding values 0 to
// 255.
struct Hdr {
    unsigned magic = 474, storage = 0, bpp = 1, dim = 2, x = 4, y = 2, z = 1;
    int min = 0, max = 255;
    unsigned cmap = 0;
    const char* name = "test";
};

// A 512-byte header as the format gives it (le: the reversed order).
std::string header(const Hdr& h, bool le = false) {
    // Every byte not set below is zero, including the name padding and all bytes from 108 on.
    std::string s(512, '\0');
    put16(s, 0, h.magic, le);
    // The library treats storage and bytes per sample as one 16-bit field, so the reversed order
    // exchanges them too.
    if (le) {
        s[2] = char(h.bpp);
        s[3] = char(h.storage);
    } else {
        s[2] = char(h.storage);
        s[3] = char(h.bpp);
    }
    put16(s, 4, h.dim, le);
    put16(s, 6, h.x, le);
    put16(s, 8, h.y, le);
    put16(s, 10, h.z, le);
    put32(s, 12, unsigned(h.min), le);
    put32(s, 16, unsigned(h.max), le);
    memcpy(&s[24], h.name, strlen(h.name));
    put32(s, 104, h.cmap, le);
    return s;
}

// A run-length file: header, tables, then the encoded rows in order.
// starts/sizes, when given, replace the computed table entries.
std::string rleFile(Hdr h, const std::vector<std::string>& rows, bool le = false,
                    std::vector<long> starts = {}, std::vector<long> sizes = {}) {
    // Storage is forced to run-length, whatever h says.
    h.storage = 1;
    std::string s = header(h, le);
    size_t n = rows.size();
    // Both tables hold n entries of 4 bytes, rowstart then rowsize; data collects the rows in
    // order.
    std::string tables(n * 8, '\0'), data;
    unsigned at = unsigned(512 + n * 8);
    for (size_t i = 0; i < n; i++) {
        // By default each start is 512 + 8n plus the bytes of the earlier rows: two 3-byte rows
        // give 16 bytes of tables and starts 528 and 531.
        put32(tables, i * 4, i < starts.size() ? unsigned(starts[i]) : at + unsigned(data.size()),
              le);
        put32(tables, n * 4 + i * 4, i < sizes.size() ? unsigned(sizes[i]) : unsigned(rows[i].size()),
              le);
        data += rows[i];
    }
    return s + tables + data;
}

// Small integers go in literally, so 0 and 0xff are easy to write.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// --------------------------------------------------------------- round trips

struct Format {
    // Fields follow the table below: storage (0 verbatim, 1 run-length), bytes per sample, dim,
    // then the three sizes.
    unsigned storage, bpp, dim, x, y, z;
};

unsigned short sampleFor(const Format& f, unsigned x, unsigned y, unsigned z) {
    // Runs of three and more, pairs and singles, and for 2-byte images
    // values above 255 whose low bytes repeat.
    unsigned v = (x / 3) * 7 + y * 13 + z * 31 + (x % 5 == 0 ? 1 : 0);
    // For x 0 to 8 with y = z = 0, v runs 1, 0, 0, 7, 7, 8, 14, 14, 14. For 2-byte images v * 257
    // + 3 puts v in the high byte, so 1 becomes 0x0104.
    return f.bpp == 1 ? (v & 0xff) : ((v * 257 + 3) & 0xffff);
}

TEST(ImpRoundTrip, EveryFormatReadsBackWhatWasWritten) {
    TempDir dir;
    // The table covers each storage and width in one, two and three dimensions. It adds widths 300
    // and 400, which make packets split at 126 samples, a row one sample wide, and an image 260 x
    // 2 x 4.
    const Format formats[] = {
        {0, 1, 1, 9, 1, 1},   {1, 1, 1, 9, 1, 1},   {0, 2, 1, 300, 1, 1}, {1, 2, 1, 300, 1, 1},
        {0, 1, 2, 17, 5, 1},  {1, 1, 2, 17, 5, 1},  {0, 2, 2, 17, 5, 1},  {1, 2, 2, 17, 5, 1},
        {0, 1, 3, 6, 4, 2},   {1, 1, 3, 6, 4, 3},   {0, 2, 3, 6, 4, 4},   {1, 2, 3, 6, 4, 4},
        {1, 1, 3, 400, 3, 3}, {1, 1, 2, 1, 3, 1},   {0, 1, 3, 260, 2, 4}, {1, 2, 3, 2, 2, 2},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(testing::Message() << "storage " << f.storage << " bpp " << f.bpp << " dim "
                                        << f.dim << " " << f.x << "x" << f.y << "x" << f.z);
        std::string path = dir.file("rt.rgb");
        // The type is (storage << 8) | bpp; the remaining arguments follow openCommon's order, all
        // unsigned, with colormap 1.
        IMPImage* w = impOpen(path.c_str(), "w", (f.storage << 8) | f.bpp, f.dim, f.x, f.y, f.z,
                              1u, "round trip");
        ASSERT_NE(w, nullptr) << IMPerrno;
        // lo and hi are what the header's min and max must read back, the extremes of all samples
        // written.
        int lo = 65536, hi = -1;
        std::vector<unsigned short> row(f.x);
        // Rows written backwards: the file order need not be the row order.
        for (unsigned z = f.z; z-- > 0;)
            for (unsigned y = f.y; y-- > 0;) {
                for (unsigned x = 0; x < f.x; x++) {
                    row[x] = sampleFor(f, x, y, z);
                    lo = std::min(lo, int(row[x]));
                    hi = std::max(hi, int(row[x]));
                }
                ASSERT_EQ(impWriteRow(w, row.data(), y, z), int(f.x));
            }
        ASSERT_EQ(impClose(w), 0);

        IMPImage* r = impOpen(path.c_str(), "r");
        ASSERT_NE(r, nullptr) << IMPerrno;
        EXPECT_EQ(r->dim, f.dim);
        EXPECT_EQ(r->xsize, f.x);
        EXPECT_EQ(r->ysize, f.y);
        EXPECT_EQ(r->zsize, f.z);
        EXPECT_EQ(r->min, lo);
        EXPECT_EQ(r->max, hi);
        EXPECT_EQ(r->colormap, 1u);
        EXPECT_STREQ(r->name, "round trip");
        // Each row was written once, so no encoding was replaced.
        EXPECT_EQ(r->wastebytes, 0u);
        std::vector<unsigned short> got(f.x);
        std::vector<unsigned char> gotB(f.x);
        for (unsigned z = 0; z < f.z; z++)
            for (unsigned y = 0; y < f.y; y++) {
                ASSERT_EQ(impReadRow(r, got.data(), y, z), int(f.x));
                for (unsigned x = 0; x < f.x; x++) ASSERT_EQ(got[x], sampleFor(f, x, y, z)) << x;
                // For 1-byte images the byte-row reader gives the same samples; for 2-byte images
                // it fails, as MisuseGivesItsErrorNumber shows.
                if (f.bpp == 1) {
                    ASSERT_EQ(impReadRowB(r, gotB.data(), y, z), int(f.x));
                    for (unsigned x = 0; x < f.x; x++) ASSERT_EQ(gotB[x], got[x]);
                }
            }
        // Lower dimensions ignore the coordinates they lack.
        if (f.dim < 3) {
            // dim 1 ignores y as well, so 40000 still reads row 0; dim 2 ignores the z of 77.
            ASSERT_EQ(impReadRow(r, got.data(), f.dim == 1 ? 40000 : 0, 77), int(f.x));
            EXPECT_EQ(got[0], sampleFor(f, 0, 0, 0));
        }
        EXPECT_EQ(impClose(r), 0);
    }
}

TEST(ImpRoundTrip, ByteRowsAndOneByteImagesFromWideSamples) {
    TempDir dir;
    std::string path = dir.file("b.rgb");
    // A run-length 1-byte image of 6 x 2, whose NULL name is stored as "no name".
    IMPImage* w = impOpen(path.c_str(), "w", IMP_RLE(1), 2u, 6u, 2u, 1u, 0u, nullptr);
    ASSERT_NE(w, nullptr);
    unsigned char b[6] = {9, 9, 9, 1, 2, 3};
    ASSERT_EQ(impWriteRowB(w, b, 0, 0), 6);
    // Only the low byte of a wide sample is stored in a 1-byte image.
    unsigned short s[6] = {0x1ff, 0x2ff, 0x3ff, 4, 4, 4};
    ASSERT_EQ(impWriteRow(w, s, 1, 0), 6);
    ASSERT_EQ(impClose(w), 0);
    IMPImage* r = impOpen(path.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "no name");
    unsigned char got[6];
    ASSERT_EQ(impReadRowB(r, got, 1, 0), 6);
    EXPECT_EQ(std::string((char*)got, 6), bytes({0xff, 0xff, 0xff, 4, 4, 4}));
    ASSERT_EQ(impReadRowB(r, got, 0, 0), 6);
    EXPECT_EQ(std::string((char*)got, 6), std::string((char*)b, 6));
    impClose(r);
}

// ------------------------------------------------------------ exact bytes

TEST(ImpFormat, WrittenFilesAreTheFormatByteForByte) {
    TempDir dir;
    std::string path = dir.file("v.rgb");
    // Verbatim, 2 bytes, 2 x 2 x 2: rows at 512 + (y * x + z * x * y) * 2.
    IMPImage* w = impOpen(path.c_str(), "w", IMP_VERBATIM(2), 3u, 2u, 2u, 2u, 3u, "vb");
    ASSERT_NE(w, nullptr);
    unsigned short rows[4][2] = {{1, 0x0203}, {0x0405, 6}, {0xff00, 7}, {8, 9}};
    for (unsigned i = 0; i < 4; i++) ASSERT_EQ(impWriteRow(w, rows[i], i % 2, i / 2), 2);
    ASSERT_EQ(impClose(w), 0);
    Hdr h;
    h.bpp = 2;
    h.dim = 3;
    h.x = h.y = h.z = 2;
    h.min = 1;
    h.max = 0xff00;
    h.cmap = 3;
    h.name = "vb";
    // Samples follow big-endian in row-index order, y + z * ysize; 1 and 0xff00 are the extremes
    // of the eight samples.
    std::string want = header(h) +
                       bytes({0, 1, 2, 3, 4, 5, 0, 6, 0xff, 0, 0, 7, 0, 8, 0, 9});
    std::string got = readAll(path);
    ASSERT_EQ(got.size(), want.size());
    // Offsets 108 to 151 are the writer's bookkeeping; readers ignore them.
    EXPECT_EQ(got.substr(0, 108), want.substr(0, 108));
    EXPECT_EQ(got.substr(152), want.substr(152));

    // Run-length, 1 byte: the encodings of rows of the format's examples.
    std::vector<std::vector<unsigned short>> in = {
        {7}, {1, 2, 2, 2, 2, 3}, {1, 2, 3, 4, 5}, std::vector<unsigned short>(300, 9)};
    // Traced through _impCompactRow: in {1,2,2,2,2,3} the literal part ends at the first three
    // equal samples (0x81 1), then come a run of four 2s and a run of one 3. {1,2,3,4,5} keeps its
    // last two out of the literal, so they become runs of one. The 300 nines split as 126 + 126 +
    // 48.
    std::vector<std::string> enc = {
        bytes({1, 7, 0}),
        bytes({0x81, 1, 4, 2, 1, 3, 0}),
        bytes({0x83, 1, 2, 3, 1, 4, 1, 5, 0}),
        bytes({126, 9, 126, 9, 48, 9, 0}),
    };
    std::string rpath = dir.file("r.rgb");
    for (unsigned y = 0; y < 4; y++) {
        // Each example alone, as a one-row image of its width.
        std::string one = dir.file("one.rgb");
        IMPImage* o = impOpen(one.c_str(), "w", IMP_RLE(1), 1u, unsigned(in[y].size()), 1u, 1u,
                              0u, "x");
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(impWriteRow(o, in[y].data(), 0, 0), int(in[y].size()));
        ASSERT_EQ(impClose(o), 0);
        // 512 + 8 skips the header and the two 4-byte table entries of a one-row image.
        EXPECT_EQ(readAll(one).substr(512 + 8), enc[y]) << "example " << y;
    }
    // A whole file: two rows, the first written twice (its first copy stays,
    // counted in wastebytes).
    std::vector<unsigned short> a = {1, 2, 2, 2, 2, 3}, b = {7, 7, 7, 7, 7, 7};
    // rleend starts at 528. Row 0's first copy 6 7 0 goes there, row 1 to 531, and row 0's new
    // 7-byte encoding to 534.
    w = impOpen(rpath.c_str(), "w", IMP_RLE(1), 2u, 6u, 2u, 1u, 0u, "rle");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(impWriteRow(w, b.data(), 0, 0), 6);
    ASSERT_EQ(impWriteRow(w, b.data(), 1, 0), 6);
    ASSERT_EQ(impWriteRow(w, a.data(), 0, 0), 6);
    ASSERT_EQ(impClose(w), 0);
    Hdr r;
    r.storage = 1;
    r.x = 6;
    r.y = 2;
    r.min = 1;
    r.max = 7;
    r.name = "rle";
    std::string rwant = header(r);
    put32(rwant, 20, 3);  // wastebytes: the first copy of row 0
    // The tables are rowstart then rowsize, big-endian: row 0 at 534 with 7 bytes, row 1 at 531
    // with 3.
    std::string tables(16, '\0');
    put32(tables, 0, 528 + 6);
    put32(tables, 4, 528 + 3);
    put32(tables, 8, 7);
    put32(tables, 12, 3);
    rwant += tables + bytes({6, 7, 0}) + bytes({6, 7, 0}) + enc[1];
    got = readAll(rpath);
    ASSERT_EQ(got.size(), rwant.size());
    EXPECT_EQ(got.substr(0, 108), rwant.substr(0, 108));
    EXPECT_EQ(got.substr(152), rwant.substr(152));
}

TEST(ImpFormat, WhatOpeningForWritingStores) {
    TempDir dir;
    std::string path = dir.file("w.rgb");
    std::string longName(100, 'n');
    // dim 3 with zsize 1 is stored as 2, and as 1 when ysize is 1 too; an
    // image without rows keeps the starting min and max.
    struct Case {
        // Each case holds dim, ysize and zsize as passed and the dim the header must then hold;
        // xsize is 3 throughout.
        unsigned dim, y, z, storedDim;
    } cases[] = {{3, 4, 1, 2}, {3, 1, 1, 1}, {2, 1, 9, 1}, {1, 5, 5, 1}, {3, 1, 2, 3}};
    for (const Case& k : cases) {
        IMPImage* w = impOpen(path.c_str(), "w", IMP_VERBATIM(1), k.dim, 3u, k.y, k.z, 0u,
                              longName.c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(impClose(w), 0);
        IMPImage* r = impOpen(path.c_str(), "r");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->dim, k.storedDim);
        EXPECT_EQ(r->min, 32767);
        EXPECT_EQ(r->max, -32768);
        // The 100-character name is cut to 78.
        EXPECT_EQ(std::string(r->name), longName.substr(0, 78));
        impClose(r);
    }
}

TEST(ImpFormat, FilesInTheReversedByteOrderAreRead) {
    TempDir dir;
    Hdr h;
    h.bpp = 2;
    h.dim = 3;
    h.x = 3;
    h.y = 1;
    h.z = 2;
    h.min = 2;
    h.max = 0x1234;
    h.cmap = 2;
    // Verbatim: every 2-byte sample little-endian.
    std::string v = header(h, true) + bytes({0x34, 0x12, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0});
    writeAll(dir.file("v.rgb"), v);
    IMPImage* r = impOpen(dir.file("v.rgb").c_str(), "r");
    ASSERT_NE(r, nullptr) << IMPerrno;
    // dorev is set by reading the magic with its bytes exchanged.
    EXPECT_EQ(r->dorev, 1);
    EXPECT_EQ(r->xsize, 3);
    EXPECT_EQ(r->zsize, 2);
    EXPECT_EQ(r->max, 0x1234);
    EXPECT_EQ(r->colormap, 2u);
    unsigned short row[3];
    // Row (0, 0) is the first three samples; z = 1 starts at the fourth, 4 5 6.
    ASSERT_EQ(impReadRow(r, row, 0, 0), 3);
    EXPECT_EQ(row[0], 0x1234);
    EXPECT_EQ(row[2], 3);
    ASSERT_EQ(impReadRow(r, row, 0, 1), 3);
    EXPECT_EQ(row[1], 5);
    impClose(r);
    // Run-length: tables and the elements of each 2-byte row swapped.
    std::string f = rleFile(h, {bytes({0x83, 0, 1, 0, 0, 1, 2, 0, 0, 0}), bytes({3, 0, 9, 0, 0, 0})},
                            true);
    writeAll(dir.file("r.rgb"), f);
    r = impOpen(dir.file("r.rgb").c_str(), "r");
    ASSERT_NE(r, nullptr) << IMPerrno;
    // Elements are 16-bit, low byte first. 0x0083 is a literal of three (1, 0x0100, 2) followed by
    // the terminator; 0x0003 repeats 9 three times.
    ASSERT_EQ(impReadRow(r, row, 0, 0), 3);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 0x100);
    EXPECT_EQ(row[2], 2);
    ASSERT_EQ(impReadRow(r, row, 0, 1), 3);
    EXPECT_EQ(row[2], 9);
    impClose(r);
}

// ------------------------------------------------------- damage and misuse

TEST(ImpErrors, DamagedFilesGiveAnErrorNumberAndNoOverrun) {
    TempDir dir;
    Hdr h2;  // 4 x 2, one channel
    Hdr wide = h2;
    wide.bpp = 2;
    // The sizes are 65535 on every axis, far more rows than any of these files holds.
    Hdr huge = h2;
    huge.dim = 3;
    huge.y = huge.z = 65535;
    huge.x = 65535;
    std::string okRow = bytes({4, 5, 0});
    struct Case {
        const char* name;
        std::string file;
        int openErr;  // 0: opens
        int readErr;  // error of reading row (0, 0); 0: reads
    } cases[] = {
        {"magic 01 DB", [] { Hdr h; h.magic = 0x1db; return header(h); }(), 502, 0},
        {"not an image", std::string(600, 'x'), 502, 0},
        {"storage 2", [] { Hdr h; h.storage = 2; return header(h); }(), 503, 0},
        {"colormap 4", [] { Hdr h; h.cmap = 4; return header(h); }(), 504, 0},
        {"header cut short", header(h2).substr(0, 100), 511, 0},
        {"empty file", "", 511, 0},
        {"three bytes a sample", [] { Hdr h; h.bpp = 3; return header(h) + std::string(24, 'a'); }(),
         0, 508},
        {"dimension 0", [] { Hdr h; h.dim = 0; return header(h) + std::string(8, 'a'); }(), 0, 506},
        {"dimension 4", [] { Hdr h; h.dim = 4; return header(h) + std::string(8, 'a'); }(), 0, 506},
        {"rows missing", header(h2) + "ab", 0, 511},
        {"zero rows", [] { Hdr h; h.y = 0; return header(h); }(), 0, 505},
        {"verbatim claim of 65535^3 samples", header(huge), 0, 511},
        {"tables claim 4 G rows in a small file", rleFile(huge, {}), 511, 0},
        {"tables cut short", rleFile(h2, {okRow, okRow}).substr(0, 520), 511, 0},
        {"row size over the scratch buffer", rleFile(h2, {okRow, okRow}, false, {}, {100000, 3}), 0,
         510},
        {"row size -1", rleFile(h2, {okRow, okRow}, false, {}, {-1, 3}), 0, 510},
        {"row start past the end", rleFile(h2, {okRow, okRow}, false, {1 << 30}), 0, 511},
        {"row start 0xFFFFFFFF", rleFile(h2, {okRow, okRow}, false, {0xFFFFFFFFL}), 0, 511},
        {"run past xsize", rleFile(h2, {bytes({5, 1, 0}), okRow}), 0, 510},
        {"literal past xsize", rleFile(h2, {bytes({0x85, 1, 2, 3, 4, 5, 0}), okRow}), 0, 510},
        {"literal past the bytes", rleFile(h2, {bytes({0x84, 1, 2}), okRow}), 0, 510},
        {"run without its sample", rleFile(h2, {bytes({4}), okRow}), 0, 510},
        {"row without terminator, short", rleFile(h2, {bytes({2, 1}), okRow}), 0, 510},
        {"2-byte row of an odd size", rleFile(wide, {bytes({0, 0x84, 0, 1, 0}), okRow}), 0, 510},
        {"row ends early: the rest is 0", rleFile(h2, {bytes({1, 9, 0}), okRow}), 0, 0},
        {"row complete without terminator", rleFile(h2, {bytes({4, 9}), okRow}), 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir.file("d.rgb");
        writeAll(path, k.file);
        // IMPerrno is cleared so that an expected number cannot be left over from an earlier case.
        IMPerrno = 0;
        // The open fails on bad magic, storage or colormap, or on a file shorter than the header
        // or than header and tables ("tables cut short" has 520 of 528 bytes). Bytes per sample,
        // dim and row counts are checked only when a row is read.
        IMPImage* r = impOpen(path.c_str(), "r");
        if (k.openErr) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(IMPerrno, k.openErr);
            continue;
        }
        ASSERT_NE(r, nullptr) << IMPerrno;
        // The element past xsize, set to 0xbeef, shows whether a reader writes beyond the row.
        std::vector<unsigned short> row(size_t(r->xsize) + 1, 0xbeef);
        // Size 100000 exceeds the scratch bound for xsize 4, max(16, 18) = 18, and size -1 marks
        // an unwritten row: both give 510. Starts past the end or at 0xFFFFFFFF read short or lie
        // beyond 32-bit offsets: 511 either way.
        int n = impReadRow(r, row.data(), 0, 0);
        // Only the huge case has xsize 65535. Its row (0, 0) at 512 reads short, and row (65534,
        // 65534) would start far past 4 GiB.
        if (r->xsize == 65535) {
            // A claim the file cannot back: the rows are not there, also
            // where their offset is beyond 4 GiB.
            EXPECT_EQ(impReadRow(r, row.data(), 65534, 65534), -1);
            EXPECT_EQ(IMPerrno, 511);
        }
        // 510 comes from decoding: a count beyond xsize, a literal or run needing more elements
        // than the row holds, or a row ending before xsize samples without a terminator.
        if (k.readErr) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(IMPerrno, k.readErr);
        } else {
            EXPECT_EQ(n, 4);
            EXPECT_EQ(row[4], 0xbeef);  // nothing written past xsize
            // The row 1 9 0 ends after one sample, and the rest is filled with 0.
            if (k.file.find(bytes({1, 9, 0})) != std::string::npos) {
                EXPECT_EQ(row[1], 0);
            }
        }
        // The image stays usable after a failed row.
        row.assign(row.size(), 0);
        // okRow encodes four 5s as bytes, so only 1-byte run-length images can read row 1 back.
        if (IMP_ISRLE(r->type) && IMP_BPP(r->type) == 1) {
            EXPECT_EQ(impReadRow(r, row.data(), 1, 0), 4);
        }
        EXPECT_EQ(impClose(r), 0);
    }
}

TEST(ImpErrors, MisuseGivesItsErrorNumber) {
    TempDir dir;
    std::string path = dir.file("m.rgb");
    IMPerrno = 0;
    // The "r+" mode is refused before any open, so no file is created.
    EXPECT_EQ(impOpen(path.c_str(), "r+"), nullptr);
    EXPECT_EQ(IMPerrno, 500);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);  // nothing was touched
    // creat fails in a missing directory, and its system error number, ENOENT, becomes IMPerrno.
    EXPECT_EQ(impOpen(dir.file("no/such/dir").c_str(), "w", 1u, 1u, 1u, 1u, 1u, 0u, "x"), nullptr);
    EXPECT_EQ(IMPerrno, ENOENT);
    EXPECT_EQ(impOpen(dir.file("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(IMPerrno, ENOENT);

    IMPImage* w = impOpen(path.c_str(), "w", IMP_VERBATIM(2), 2u, 2u, 2u, 1u, 0u, "m");
    ASSERT_NE(w, nullptr);
    unsigned short row[2] = {1, 2};
    unsigned char rowB[2] = {1, 2};
    // On an image open for writing, reading gives 507, a byte row of a 2-byte image 508 (width is
    // checked before mode), and y 2 with ysize 2 gives 505.
    EXPECT_EQ(impReadRow(w, row, 0, 0), -1);
    EXPECT_EQ(IMPerrno, 507);
    EXPECT_EQ(impWriteRowB(w, rowB, 0, 0), -1);
    EXPECT_EQ(IMPerrno, 508);
    EXPECT_EQ(impWriteRow(w, row, 2, 0), -1);
    EXPECT_EQ(IMPerrno, 505);
    EXPECT_EQ(impWriteRow(w, row, 1, 0), 2);
    ASSERT_EQ(impClose(w), 0);
    IMPImage* r = impOpen(path.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(impWriteRow(r, row, 0, 0), -1);
    EXPECT_EQ(IMPerrno, 509);
    EXPECT_EQ(impReadRowB(r, rowB, 0, 0), -1);
    EXPECT_EQ(IMPerrno, 508);
    impClose(r);

    // Descriptors: a closed one, a pipe; a good one stays open after
    // impCloseFd.
    EXPECT_EQ(impOpenFd(1000, "r"), nullptr);
    // fstat fails on a closed descriptor (513), and a pipe cannot seek (514).
    EXPECT_EQ(IMPerrno, 513);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(impOpenFd(p[0], "r"), nullptr);
    EXPECT_EQ(IMPerrno, 514);
    close(p[0]);
    close(p[1]);
    int fd = open(path.c_str(), O_RDONLY);
    r = impOpenFd(fd, "r");
    ASSERT_NE(r, nullptr);
    int back = -1;
    // impCloseFd hands the descriptor back, and F_GETFD returning 0 shows it is still open with no
    // flags set.
    EXPECT_EQ(impCloseFd(r, &back), 0);
    EXPECT_EQ(back, fd);
    EXPECT_EQ(fcntl(fd, F_GETFD), 0);
    close(fd);
}

// IMP_ASSERT stops the program with a message that contains the failed condition.
TEST(ImpErrors, NullArgumentsStopTheProgram) {
    unsigned short row[1];
    EXPECT_DEATH(impOpen(nullptr, "r"), "fname != NULL");
    EXPECT_DEATH(impOpen("x", nullptr), "mode != NULL");
    EXPECT_DEATH(impReadRow(nullptr, row, 0, 0), "image != NULL");
    EXPECT_DEATH(impCloseFd(reinterpret_cast<IMPImage*>(row), nullptr), "fdp != NULL");
}

TEST(ImpErrors, Texts) {
    // Without IMP_MSGCAT the built-in texts apply: a code with no text gives "error code N", and a
    // system error number gives the strerror text.
    unsetenv("IMP_MSGCAT");
    _impCatalogReset();
    EXPECT_STREQ(impErrorString(501), "could not allocate memory");
    EXPECT_STREQ(impErrorString(514), "cannot seek on file descriptor");
    EXPECT_STREQ(impErrorString(600), "error code 600");
    EXPECT_STREQ(impErrorString(ENOENT), strerror(ENOENT));
    testing::internal::CaptureStderr();
    IMPerrno = 502;
    // An empty prefix prints the text alone; otherwise the prefix, a colon and a space come first,
    // and each message ends in a newline.
    impPerror("");
    impPerror("pic.rgb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "bad magic number - file may not be image file\n"
              "pic.rgb: bad magic number - file may not be image file\n");

    // A catalogue of translations; a format with other conversions than
    // the default's is not taken.
    TempDir dir;
    // The first entry is separated by a space and the others by a tab, and both forms are taken;
    // codes the catalogue lacks keep their built-in text.
    writeAll(dir.file("cat"), "# texts\nuxvxaimpr:41 kein Speicher\nuxvxaimpr:55\tFehler %s\n"
                              "uxvxaimpr:42\tfalsche Kennung\n");
    setenv("IMP_MSGCAT", dir.file("cat").c_str(), 1);
    _impCatalogReset();
    EXPECT_STREQ(impErrorString(501), "kein Speicher");
    EXPECT_STREQ(impErrorString(502), "falsche Kennung");
    EXPECT_STREQ(impErrorString(503), "unreconized raster encoding");
    EXPECT_STREQ(impErrorString(700), "error code 700");
    unsetenv("IMP_MSGCAT");
    _impCatalogReset();
}

}  // namespace
