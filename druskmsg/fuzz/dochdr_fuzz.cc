// Fuzz target: the document header parser, with what is made of a header:
// its text rebuilt with and without marks, each mark, the dates and the
// source.
#include <cstdint>
#include <cstring>
#include <string>

#include "YmDocHdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    YmDocHdr h;
    h.init(text.c_str());
    h.hdrLine(1);
    h.hdrLine(0);
    for (int i = 0; i < 8; i++) h.mark(i);
    h.date();
    h.modifyDate();
    h.setSrc();
    h.parseMark(YmStr(text.c_str()));
    // A rebuilt text, read and rebuilt again, stays as it is. (Not after the
    // first rebuild: a one-character value that cannot travel, such as a
    // form feed, is written as a blank, and a blank reads back as empty.)
    std::string once = h.hdrLine(1);
    YmDocHdr h2;
    h2.init(once.c_str());
    std::string twice = h2.hdrLine(1);
    YmDocHdr h3;
    h3.init(twice.c_str());
    if (std::string(h3.hdrLine(1)) != twice) __builtin_trap();
    return 0;
}
