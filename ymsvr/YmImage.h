// YmImage: an image file of the knowledge base converted for display, in one
// of two forms the client draws.
//
// Type 11, packed: width * height 32-bit words, file row 0 first, each word
// big-endian with the bytes alpha, blue, green, red (grey images: alpha FF
// and the grey value in all three colours; three channels: alpha FF; four:
// channel 3 is alpha).
//
// Any other type, colour-mapped: a map of 256 four-byte entries (byte 0 is
// 0x80 when a pixel uses the entry, then blue, green, red), then one index
// per pixel, the file's last row first (the top of the picture). Samples are
// gamma-corrected (2/3) and dithered with a 4 x 4 ordered matrix: colour
// images to 8 red x 8 green x 4 blue levels (index = r + 8 g + 64 b), grey
// images to 16 greys (entries 0 to 15).
//
// Images come from the knowledge base: 2-byte samples are scaled to 0..255
// (by the header's max when that is above 255, else clamped), and an image
// whose converted form would pass kMaxImageBytes, or whose verbatim rows the
// file does not hold, is refused rather than allocated.
#ifndef YM_IMAGE_H
#define YM_IMAGE_H

#include <cstdint>

#include "YmLimits.h"
#include "imp.h"

class YmImage {
  public:
    // The largest converted image: it goes to the client in one frame with
    // the document header.
    static constexpr unsigned int kMaxImageBytes = YM_MAX_FRAME_LENGTH - 1024 * 1024;

    YmImage();
    // Converts the file; 1 on success, 0 when it cannot be opened or is
    // refused (_bits then stays empty).
    virtual int read(char* name);
    // Does not free _bits: close() does.
    virtual ~YmImage();
    virtual const char* className() const { return "YmImage"; }
    // Resets the members, selects the output form by type and reads fn.
    virtual int init(char* fn, int type);
    virtual void close();

    // The steps of the conversion, open for tests. Row buffers hold samples
    // 0..255 once scaled; the packers write host-order words.
    void tocpack(IMPImage* img, short* rbuf, short* gbuf, short* bbuf, short* abuf);
    void tocmap(IMPImage* img, short* rbuf, short* gbuf, short* bbuf, short* abuf);
    static void bwtocpack(short* b, uint32_t* l, int n);
    static void rgbtocpack(short* r, short* g, short* b, uint32_t* l, int n);
    static void rgbatocpack(short* r, short* g, short* b, short* a, uint32_t* l, int n);
    void setupcmap(uint32_t* colormap);
    // 4 row phases of 4 * 256 values (column phase * 256 + sample); the
    // caller frees it with freedittab.
    static short** makedittab(int levels, int mult, int add);
    static void freedittab(short** tab);
    void ditherrow(short* r, short* g, short* b, short* wp, int n, int y);
    static void gammawarp(short* sbuf, float gam, int n);
    // The gamma table, built for the gamma last asked for.
    static const short* gammaTable() { return gamtab; }

    unsigned char* _bits;
    unsigned short _width;
    unsigned short _height;
    unsigned int _imgsize;
    int _iscolor;
    int _type;
    short** _rtab;
    short** _gtab;
    short** _btab;

  private:
    // Reads row y of channel z into buf as samples 0..255.
    void readrow(IMPImage* img, short* buf, int y, int z);
    static short gamtab[256];
    static float curgamma;
};

#endif
