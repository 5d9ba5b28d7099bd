// Image documents as PNG: the server sends an image in one of two display
// forms (see the server's YmImage.h), which clients turn into a PNG that any
// viewer or browser shows.
//
//   type 11: width * height words, bytes alpha, blue, green, red, the bottom
//            row first -> an RGBA PNG
//   type 17: a 256-entry colour map (flag, blue, green, red) and one index
//            per pixel, the top row first -> a palette PNG
#ifndef YM_PNG_H
#define YM_PNG_H

#include <cstddef>
#include <string>

// Largest side of an image we encode; the server's images are far smaller.
constexpr unsigned YM_PNG_MAX_SIDE = 65535;

// The PNG file's bytes in *png. False, with *why in words, when the data do
// not match the size and type (they come from the network).
bool ymEncodePng(int type, const unsigned char* data, size_t len, unsigned width, unsigned height,
                 std::string* png, std::string* why);

#endif
