// The client's handling of image documents: the server sends an image in
// one of two display forms (see the server's YmImage.h), which the client
// writes as a PNG file any viewer opens.
//
//   type 11: width * height words, bytes alpha, blue, green, red, the bottom
//            row first -> an RGBA PNG
//   type 17: a 256-entry colour map (flag, blue, green, red) and one index
//            per pixel, the top row first -> a palette PNG
#ifndef YM_CLI_IMAGE_H
#define YM_CLI_IMAGE_H

#include <cstddef>
#include <string>

// Writes the image to path as a PNG. False, with *why in words, when the
// data do not match the size and type (they come from the network) or the
// file cannot be written; a partly written file is removed.
bool ymCliWritePng(const std::string& path, int type, const unsigned char* data, size_t len,
                   unsigned width, unsigned height, std::string* why);

#endif
