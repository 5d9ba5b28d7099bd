// Fuzz target: the query parser. The input is a search request's query
// text (field number and query lines); the first byte, when there is one,
// picks the proximity distance and the thesaurus switch.
#include <cstdint>
#include <cstring>
#include <string>

#include "YmParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int distance = 10;
    bool thes = false;
    if (size > 0) {
        distance = int(data[0] & 0x7f) - 8;  // negative distances too
        thes = data[0] & 0x80;
        data++;
        size--;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    YmParser p;
    p.init();
    p.setNearDistance(distance);
    p.useThes(thes);
    p.setThes("druskthes.fth");
    YmBool ok = p.parse(text.c_str());
    p.getErrMsg();
    // The same parser serves every request of a connection.
    if (p.parse(text.c_str()) != ok) __builtin_trap();
    return 0;
}
