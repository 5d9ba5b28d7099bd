// Renditions: each document's displayed text as ftindex formatted it to
// index its words, kept compressed in the index (table rendition, one row
// per document: len, the text's length, and z, one zstd frame holding it).
// Context lines are cut from them without running a formatter; a document
// whose file no longer has the size and time that docs recorded has
// changed since, and its stored text is not used.
#ifndef FT_RENDITION_H
#define FT_RENDITION_H

#include <string>

namespace ft {

// The compression level: fast enough to cost the indexing little, and well
// under half the text's size for the texts of a documentation tree.
constexpr int kRenditionLevel = 6;

// The longest text kept (and the longest one read back): a document the
// server could not send either.
constexpr size_t kRenditionMax = size_t(256) << 20;

// Compresses text into *z; false (nothing kept) for a text longer than
// kRenditionMax or when the compressor fails.
bool packRendition(const std::string& text, std::string* z, int level = kRenditionLevel);

// Reads a stored text back: z must be one frame that holds exactly len
// bytes (len at most kRenditionMax). The index is a file anyone may have
// changed, so anything else is refused (false, *text empty).
bool unpackRendition(const void* z, size_t zlen, long long len, std::string* text);

}  // namespace ft

#endif
