// Image conversion for display; see YmImage.h.
#include "YmImage.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Thresholds 0 to 15, each used once. makedittab compares them with a pixel's remainder, indexed
// by column and row, both taken mod 4.
const short dithmat[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The gamma the server corrects with: the single-precision value nearest
// 2/3.
const float kGamma = 0.6666667f;

// Stores w high byte first, whatever the host's byte order.
void putWord(unsigned char* p, uint32_t w) {
    p[0] = (unsigned char)(w >> 24);
    p[1] = (unsigned char)(w >> 16);
    p[2] = (unsigned char)(w >> 8);
    p[3] = (unsigned char)w;
}

// Keeps the low byte of a sample as an unsigned value, so a negative short never indexes a table.
inline uint32_t u8(short s) { return (unsigned short)s & 0xffu; }

}  // namespace

// Shared by every image, and rebuilt only when gammawarp gets a different gamma.
short YmImage::gamtab[256];
float YmImage::curgamma = 0;

YmImage::YmImage()
    : _bits(nullptr), _width(0), _height(0), _imgsize(0), _iscolor(0), _type(0), _rtab(nullptr),
      _gtab(nullptr), _btab(nullptr) {}

YmImage::~YmImage() {
    freedittab(_rtab);
    freedittab(_gtab);
    freedittab(_btab);
}

// Resets the fields before reading, so a failed read leaves a zero size and no tables; returns
// read's 1 or 0.
int YmImage::init(char* fn, int type) {
    _bits = nullptr;
    _width = _height = 0;
    _imgsize = 0;
    _iscolor = 0;
    _rtab = _gtab = _btab = nullptr;
    _type = type;
    return read(fn);
}

void YmImage::close() {
    free(_bits);
    _bits = nullptr;
}

// Opens the image and checks its header. It then fills _bits either with 4-byte pixels (type 11)
// or with a 1024-byte colormap followed by one dithered index per pixel. Returns 1 on success,
// else 0.
int YmImage::read(char* name) {
    IMPImage* img = impOpen(name, "r");
    if (!img) return 0;
    const size_t x = img->xsize, y = img->ysize, z = img->zsize;
    const int bpp = IMP_BPP(img->type);
    // Only 4, 3 or 1 channels are read, so a two-channel image counts as one.
    const size_t zread = z >= 4 ? 4 : z >= 3 ? 3 : 1;
    // A 100 by 50 image needs 20000 bytes packed, or 5000 + 1024 = 6024 as indices after 256
    // four-byte colormap entries.
    const size_t size = _type == 11 ? x * y * 4 : x * y + 1024;
    bool ok = x > 0 && y > 0 && z > 0 && (bpp == 1 || bpp == 2) && size <= kMaxImageBytes;
    // Verbatim rows lie at fixed places: a header that claims more than
    // the file holds is refused before the output is allocated.
    struct stat st;
    if (ok && IMP_ISVERBATIM(img->type) && fstat(img->file, &st) == 0) {
        // A 3-channel, 1-byte, 10 by 10 verbatim image needs the header plus 30 rows of 10 bytes.
        size_t rows = img->dim >= 3 ? y * zread : img->dim == 2 ? y : 1;
        ok = (unsigned long long)st.st_size >= IMP_HEADER_SIZE + rows * x * size_t(bpp);
    }
    if (!ok) {
        impClose(img);
        return 0;
    }
    _width = img->xsize;
    _height = img->ysize;
    // Zeroed: a row that fails to read shows as black, not as old memory.
    short* rbuf = (short*)calloc(x, sizeof(short));
    short* gbuf = nullptr;
    short* bbuf = nullptr;
    short* abuf = nullptr;
    if (z >= 3) {
        gbuf = (short*)calloc(x, sizeof(short));
        bbuf = (short*)calloc(x, sizeof(short));
        _iscolor = 1;
    }
    if (z >= 4) abuf = (short*)calloc(x, sizeof(short));
    _imgsize = unsigned(size);
    _bits = (unsigned char*)calloc(size, 1);
    // Any failed allocation gives 0, with no pixels and a zero size; the row buffers are freed
    // below on every path.
    if (!rbuf || (z >= 3 && (!gbuf || !bbuf)) || (z >= 4 && !abuf) || !_bits) {
        free(_bits);
        _bits = nullptr;
        _imgsize = 0;
        ok = false;
    } else if (_type != 11) {
        uint32_t cmap[256];
        setupcmap(cmap);
        for (int i = 0; i < 256; i++) putWord(_bits + 4 * i, cmap[i]);
        tocmap(img, rbuf, gbuf, bbuf, abuf);
    } else {
        tocpack(img, rbuf, gbuf, bbuf, abuf);
    }
    free(rbuf);
    free(gbuf);
    free(bbuf);
    free(abuf);
    impClose(img);
    return ok ? 1 : 0;
}

void YmImage::readrow(IMPImage* img, short* buf, int y, int z) {
    // A failed row keeps what the buffer held; the image is shown anyway.
    impReadRow(img, reinterpret_cast<unsigned short*>(buf), unsigned(y), unsigned(z));
    if (IMP_BPP(img->type) != 2) return;
    // 2-byte samples: scaled by the image's largest sample when that is
    // above 255, else clamped, so that no sample indexes past a table.
    const int n = img->xsize;
    const long max = img->max;
    for (int i = 0; i < n; i++) {
        long v = (unsigned short)buf[i];
        if (max > 255) v = v * 255 / max;
        buf[i] = short(v > 255 ? 255 : v);
    }
}

// Rows are written in file order, y from 0, each pixel as a big-endian 32-bit word.
void YmImage::tocpack(IMPImage* img, short* rbuf, short* gbuf, short* bbuf, short* abuf) {
    const int n = img->xsize;
    uint32_t* words = (uint32_t*)malloc(size_t(n) * sizeof(uint32_t));
    if (!words) return;
    unsigned char* out = _bits;
    for (int y = 0; y < img->ysize; y++) {
        if (img->zsize >= 4) {
            readrow(img, rbuf, y, 0);
            readrow(img, gbuf, y, 1);
            readrow(img, bbuf, y, 2);
            readrow(img, abuf, y, 3);
            rgbatocpack(rbuf, gbuf, bbuf, abuf, words, n);
        } else if (img->zsize == 3) {
            readrow(img, rbuf, y, 0);
            readrow(img, gbuf, y, 1);
            readrow(img, bbuf, y, 2);
            rgbtocpack(rbuf, gbuf, bbuf, words, n);
        } else {
            readrow(img, rbuf, y, 0);
            bwtocpack(rbuf, words, n);
        }
        for (int i = 0; i < n; i++, out += 4) putWord(out, words[i]);
    }
    free(words);
}

// Rows are written in reverse order of the file's numbering, while the dither pattern follows the
// output row i.
void YmImage::tocmap(IMPImage* img, short* rbuf, short* gbuf, short* bbuf, short*) {
    const int n = img->xsize;
    short* wp = (short*)calloc(size_t(n), sizeof(short));
    if (!wp) return;
    unsigned char* out = _bits + 1024;
    for (int i = 0; i < img->ysize; i++, out += n) {
        int fy = img->ysize - 1 - i;
        if (_iscolor != 1) {
            readrow(img, rbuf, fy, 0);
            gammawarp(rbuf, kGamma, n);
            ditherrow(rbuf, rbuf, rbuf, wp, n, i);
            // Grey keeps the low four bits: the red table gives 0 to 15, and the green and blue
            // tables add only 0 or 16 and 0 or 32, which the mask removes.
            for (int x = 0; x < n; x++) out[x] = (unsigned char)(wp[x] & 15);
        } else {
            readrow(img, rbuf, fy, 0);
            readrow(img, gbuf, fy, 1);
            readrow(img, bbuf, fy, 2);
            gammawarp(rbuf, kGamma, n);
            gammawarp(gbuf, kGamma, n);
            gammawarp(bbuf, kGamma, n);
            ditherrow(rbuf, gbuf, bbuf, wp, n, i);
            for (int x = 0; x < n; x++) out[x] = (unsigned char)wp[x];
        }
        // For each colormap entry a pixel uses, sets the top byte (left zero by setupcmap) to
        // 0x80; the colour bytes stay.
        for (int x = 0; x < n; x++) _bits[4 * out[x]] = 0x80;
    }
    free(wp);
    // The tables are dropped after each image, so the next one builds grey or colour tables as its
    // own _iscolor needs.
    freedittab(_rtab);
    freedittab(_gtab);
    freedittab(_btab);
    _rtab = _gtab = _btab = nullptr;
}

namespace {

// The packers take eight pixels a step, then the rest one by one.
template <class Word>
void packRow(uint32_t* l, int n, Word word) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        l[i + 0] = word(i + 0);
        l[i + 1] = word(i + 1);
        l[i + 2] = word(i + 2);
        l[i + 3] = word(i + 3);
        l[i + 4] = word(i + 4);
        l[i + 5] = word(i + 5);
        l[i + 6] = word(i + 6);
        l[i + 7] = word(i + 7);
    }
    for (; i < n; i++) l[i] = word(i);
}

}  // namespace

// A grey value 0x40 becomes 0xFF404040: full alpha, and the value in all three colour bytes.
void YmImage::bwtocpack(short* b, uint32_t* l, int n) {
    packRow(l, n, [&](int k) { return 0xFF000000u + u8(b[k]) * 0x010101u; });
}

// Red sits in the low byte and blue in the third, with the top byte set to 0xFF.
void YmImage::rgbtocpack(short* r, short* g, short* b, uint32_t* l, int n) {
    packRow(l, n, [&](int k) { return 0xFF000000u | u8(b[k]) << 16 | u8(g[k]) << 8 | u8(r[k]); });
}

void YmImage::rgbatocpack(short* r, short* g, short* b, short* a, uint32_t* l, int n) {
    packRow(l, n,
            [&](int k) { return u8(a[k]) << 24 | u8(b[k]) << 16 | u8(g[k]) << 8 | u8(r[k]); });
}

// In colour, index bits 0 to 2 give red, bits 3 to 5 green, and bits 6 to 7 blue. Index 77 is red
// 5, green 1 and blue 1, giving 182, 36 and 85. In grey, the first 16 entries step by 17 and the
// rest are black.
void YmImage::setupcmap(uint32_t* colormap) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r, g, b;
        if (_iscolor) {
            r = (i & 7) * 255 / 7;
            g = ((i >> 3) & 7) * 255 / 7;
            b = (i >> 6) * 255 / 3;
        } else if (i < 16) {
            r = g = b = i * 255 / 15;
        } else {
            r = g = b = 0;
        }
        colormap[i] = b << 16 | g << 8 | r;
    }
}

// One table per row mod 4, each holding 256 values per column mod 4. With 8 levels nshades is 113,
// and v = 128 gives 56: level 3 with remainder 8, so the 8 cells with a threshold below 8 take
// level 4. v = 255 would give 113, is held at 112, and is level 7 everywhere.
short** YmImage::makedittab(int levels, int mult, int add) {
    short** tab = (short**)calloc(4, sizeof(short*));
    if (!tab) abort();
    const int nshades = 16 * (levels - 1) + 1;
    for (int j = 0; j < 4; j++) {
        tab[j] = (short*)malloc(4 * 256 * sizeof(short));
        if (!tab[j]) abort();
        for (int k = 0; k < 4; k++)
            for (int v = 0; v < 256; v++) {
                int val = nshades * v / 255;
                if (val == nshades) val = nshades - 1;
                int q = val / 16, r = val % 16;
                int level = dithmat[k][j] < r ? q + 1 : q;
                tab[j][k * 256 + v] = short(level * mult + add);
            }
    }
    return tab;
}

void YmImage::freedittab(short** tab) {
    if (!tab) return;
    for (int j = 0; j < 4; j++) free(tab[j]);
    free(tab);
}

void YmImage::ditherrow(short* r, short* g, short* b, short* wp, int n, int y) {
    if (!_rtab) {
        if (_iscolor) {
            // The multipliers match setupcmap: red 0 to 7, green in steps of 8 and blue in steps
            // of 64 add up to one colormap index.
            _rtab = makedittab(8, 1, 0);
            _gtab = makedittab(8, 8, 0);
            _btab = makedittab(4, 64, 0);
        } else {
            _rtab = makedittab(16, 1, 0);
            _gtab = makedittab(2, 16, 0);
            _btab = makedittab(2, 32, 0);
        }
    }
    const short* rt = _rtab[y & 3];
    const short* gt = _gtab[y & 3];
    const short* bt = _btab[y & 3];
    for (int x = 0; x < n; x++) {
        int col = (x & 3) * 256;
        wp[x] = short(rt[col + u8(r[x])] + gt[col + u8(g[x])] + bt[col + u8(b[x])]);
    }
}

// The table is rebuilt only when gam differs from the last gamma. With 2/3, the sample 64 becomes
// 101. Samples above 255 are clamped before the lookup.
void YmImage::gammawarp(short* sbuf, float gam, int n) {
    if (gam != curgamma) {
        for (int i = 0; i < 256; i++)
            gamtab[i] = short(255.0 * pow(double(i) / 255.0, double(gam)) + 0.5);
        curgamma = gam;
    }
    for (int i = 0; i < n; i++) {
        unsigned short s = (unsigned short)sbuf[i];
        sbuf[i] = gamtab[s > 255 ? 255 : s];
    }
}
