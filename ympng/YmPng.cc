// Image display forms to PNG bytes; see YmPng.h.
#include "YmPng.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

// libpng's write callback. Each chunk is appended to the std::string that png_set_write_fn
// registered as the io pointer, so the whole file builds up in *out.
void appendBytes(png_structp png, png_bytep data, png_size_t len) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), len);
}

// The output is a string in memory, so there is nothing to flush.
void noFlush(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor lives between
// setjmp and the calls that may jump.
bool writePng(std::string* out, int type, const unsigned char* data, unsigned w, unsigned h,
              std::vector<png_bytep>& rows, std::vector<unsigned char>& pixels,
              std::vector<png_color>& palette, std::string* why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *why = "out of memory";
        return false;
    }
    // setjmp returns nonzero when libpng jumps back on an error. The structs are destroyed here,
    // and ymEncodePng clears whatever part of the file was already written.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *why = "cannot encode the PNG";
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    // In type 11 each pixel is 4 bytes, alpha, blue, green, red, and rows are copied so that the
    // PNG's top row comes first. For example, with h = 2, output row 0 reads source row 1.
    if (type == 11) {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        for (unsigned y = 0; y < h; y++) {
            // The bottom row comes first from the server.
            const unsigned char* src = data + size_t(h - 1 - y) * w * 4;
            unsigned char* dst = &pixels[size_t(y) * w * 4];
            for (unsigned x = 0; x < w; x++, src += 4, dst += 4) {
                // Reading the source bytes backwards, 3 to 0, gives red, green, blue and alpha,
                // the RGBA order PNG expects.
                dst[0] = src[3];
                dst[1] = src[2];
                dst[2] = src[1];
                dst[3] = src[0];
            }
            rows[y] = &pixels[size_t(y) * w * 4];
        }
    } else {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Type 17: the first 1024 bytes are 256 four-byte entries. Bytes 3, 2 and 1 give red,
        // green and blue, and byte 0, the flag, is dropped.
        for (int i = 0; i < 256; i++) {
            palette[size_t(i)].red = data[4 * i + 3];
            palette[size_t(i)].green = data[4 * i + 2];
            palette[size_t(i)].blue = data[4 * i + 1];
        }
        png_set_PLTE(png, info, palette.data(), 256);
        // Index rows point straight into data after the colour map, with no copy. The const_cast
        // is there only because libpng's row type is not const.
        for (unsigned y = 0; y < h; y++)
            rows[y] = const_cast<png_bytep>(data + 1024 + size_t(y) * w);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// len must equal the size the type implies. For a 2 by 3 image, type 11 wants 2*3*4 = 24 bytes and
// type 17 wants 6 + 1024 = 1030. Any other length is refused before libpng is called.
bool ymEncodePng(int type, const unsigned char* data, size_t len, unsigned width, unsigned height,
                 std::string* png, std::string* why) {
    png->clear();
    if (type != 11 && type != 17) {
        *why = "not an image type";
        return false;
    }
    size_t pixels = size_t(width) * height;
    size_t want = type == 11 ? pixels * 4 : pixels + 1024;
    if (width == 0 || height == 0 || width > YM_PNG_MAX_SIDE || height > YM_PNG_MAX_SIDE ||
        len != want) {
        *why = "the image's size does not match its data";
        return false;
    }
    std::vector<png_bytep> rows(height);
    // Only type 11 needs a pixel buffer, because its bytes are reordered. Palette rows point into
    // data.
    std::vector<unsigned char> buf(type == 11 ? pixels * 4 : 0);
    std::vector<png_color> palette(256);
    if (writePng(png, type, data, width, height, rows, buf, palette, why)) return true;
    // On failure *png is left empty, never holding a partial file.
    png->clear();
    return false;
}
