// Fuzz target: the configuration file readers of the login: an admin file
// and a tree file, as the user "jo" of group "staff" (id 100) logs in. The
// input is the file's text; both readers take it, the admin reader first so
// that its exclusions act on the tree.
#include <cstdint>
#include <string>

#include "YmInitModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers get the text as the server's file reading leaves it: cut
    // at the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    YmStr body(text.c_str());

    YmInitModel m;
    m._initReqMsg.setUsr("jo");
    m._initReqMsg.setGroup("staff");
    m._initReqMsg.setGroupId("100");
    m._treeBuff.resize(2);
    m.readAdminText(body);
    // A folder that does not exist: a node naming a database is hidden, as
    // its settings file is missing.
    m.readTreeText(body, YmStr("/nonexistent/ym-fuzz/"));
    m.dbAllowed("notes");
    return 0;
}
