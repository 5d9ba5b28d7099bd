// Fuzz target: the search messages' readers, and what a client then does
// with a result it read (titles, records, fields, sorting by every key).
#include <cstdint>
#include <cstring>
#include <string>

#include "YmSrchMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* s = reinterpret_cast<const char*>(data);
    std::string text(s, size);

    YmSrchReqMsg req;
    req.readIn(s, unsigned(size));
    req.prepareForSend();
    req.readIn(text.c_str());

    YmSrchResultMsg count;
    count.readIn(s, unsigned(size), 1);

    YmSrchResultMsg res;
    res.readIn(s, unsigned(size), 0);
    res.titles();
    int n = int(res._hits);
    // A hostile count only bounds the records that exist; a few past the
    // end must read as empty.
    for (int i = -1; i <= n + 1 && i < 50; i++) {
        res.get(i);
        res.getField(i, 110);
        res.getField(i, 100);
    }
    static const int keys[] = {0, 1, 2, 3, 99, 112, 255};
    for (int k : keys) {
        res.sort(k, 1);
        res.sort(k, 0);
    }
    res.readIn(text.c_str(), 0);
    return 0;
}
