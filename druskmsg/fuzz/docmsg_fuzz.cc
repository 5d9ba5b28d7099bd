// Fuzz target: the document messages' readers (action, result, edit and
// edit error), each followed by the encoding the server or client makes of
// what it read.
#include <cstdint>
#include <cstring>
#include <string>

#include "YmDocMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* s = reinterpret_cast<const char*>(data);
    std::string text(s, size);

    YmDocActionMsg act;
    act.readIn(s, unsigned(size));
    act.prepareForSend();
    act.readIn(text.c_str());
    act.prepareForSend();

    YmDocResultMsg res;
    res.readIn(s, unsigned(size));
    res.parseAttrib();
    res.prepareForSend();

    YmDocEditMsg edit;
    edit.readIn(s, unsigned(size));
    edit.prepareForSend();

    YmDocEditErrMsg::readIn(s, unsigned(size));
    return 0;
}
