// The client's handling of image documents: the server's display forms of
// an image (see YmPng.h) written as a PNG file any viewer opens.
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
