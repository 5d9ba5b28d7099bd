// Fuzz target: ftindex's catalogue reader. The input is a catalogue file's
// text; every entry it accepts must name a file below the documents'
// folder.
#include <cstdint>
#include <map>
#include <string>

#include "FtCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, ft::CatalogEntry> entries;
    std::string why;
    if (!ft::parseCatalog(text, "catalogue", &entries, &why)) return 0;
    for (const auto& e : entries) {
        const std::string& f = e.first;
        if (f.empty() || f[0] == '/' || f == ".." || f.compare(0, 3, "../") == 0 ||
            f.find("/../") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
