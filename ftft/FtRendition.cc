// Stored displayed texts; see FtRendition.h.
#include "FtRendition.h"

#include <zstd.h>

namespace ft {

bool packRendition(const std::string& text, std::string* z, int level) {
    z->clear();
    if (text.size() > kRenditionMax) return false;
    z->resize(ZSTD_compressBound(text.size()));
    size_t n = ZSTD_compress(&(*z)[0], z->size(), text.data(), text.size(), level);
    if (ZSTD_isError(n)) {
        z->clear();
        return false;
    }
    z->resize(n);
    return true;
}

bool unpackRendition(const void* z, size_t zlen, long long len, std::string* text) {
    text->clear();
    if (!z || len < 0 || (unsigned long long)len > kRenditionMax) return false;
    // The frame must say how much it holds, and that must be len: the
    // buffer is sized from it before anything is decompressed.
    unsigned long long said = ZSTD_getFrameContentSize(z, zlen);
    if (said == ZSTD_CONTENTSIZE_ERROR || said == ZSTD_CONTENTSIZE_UNKNOWN || said != (unsigned long long)len ||
        ZSTD_findFrameCompressedSize(z, zlen) != zlen)
        return false;
    text->resize(size_t(len));
    size_t n = ZSTD_decompress(len ? &(*text)[0] : nullptr, size_t(len), z, zlen);
    if (ZSTD_isError(n) || n != size_t(len)) {
        text->clear();
        return false;
    }
    return true;
}

}  // namespace ft
