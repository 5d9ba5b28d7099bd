// Image documents as PNG files; see YmCliImage.h.
#include "YmCliImage.h"

#include <unistd.h>

#include <cstdio>

#include "YmPng.h"

// The PNG is built in memory first, so data that fail to encode leave no file behind at path.
bool ymCliWritePng(const std::string& path, int type, const unsigned char* data, size_t len,
                   unsigned width, unsigned height, std::string* why) {
    std::string png;
    if (!ymEncodePng(type, data, len, width, height, &png, why)) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *why = "cannot create " + path;
        return false;
    }
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered bytes are flushed at close, so a failing fclose also means the file on disk may be
    // incomplete.
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        *why = "cannot write " + path;
        unlink(path.c_str());
    }
    return ok;
}
