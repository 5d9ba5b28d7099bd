// A document's type from its file's name, the one guess that ftindex (before
// it looks at the content) and drusk (for a file named on the server) make
// alike, and compressed contents known by their first bytes.
//
// By the name's last extension: .1 to .9 and .man a manual page (4); .ms
// .me .t .tr troff (3); .mm troff with the mm macros (5); .z packed (8); .gz
// and .Z compressed (9), except a compressed manual page (.1.gz to .9.gz,
// .man.gz, and the same with .Z), which is a manual page (4) whose
// formatter reads it through zcat; anything else plain text (1). A leading
// dot (".profile") is no extension.
#ifndef YM_DOC_TYPE_H
#define YM_DOC_TYPE_H

#include <cstddef>
#include <string>

int ymDocTypeOfName(const std::string& name);

// True when the name ends in .gz or .Z (whatever the type it gives).
bool ymCompressedName(const std::string& name);

// True when the bytes start as gzip (1f 8b) or compress (1f 9d) output,
// which zcat reads.
bool ymCompressedHead(const char* head, size_t n);

// True when the file is readable and starts as compressed data. Never
// blocks on a FIFO.
bool ymFileIsCompressed(const std::string& path);

#endif
