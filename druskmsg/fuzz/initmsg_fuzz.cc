// Fuzz target: the login messages' readers. The input is a payload; every
// reader of the login exchange takes it, in both of its forms (counted,
// without a NUL after it, and as a C string).
#include <cstdint>
#include <cstring>
#include <string>

#include "YmInitMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* s = reinterpret_cast<const char*>(data);
    std::string text(s, size);  // the C-string form stops at the first NUL

    YmInitReqMsg req;
    req.readIn(s, int(size));
    req.prepareForSend();
    req.readIn(text.c_str());

    YmInitResultMsg res;
    res.readIn(s, int(size));
    res.prepareForSend();
    res.readIn(text.c_str());
    return 0;
}
