// Types by name and compressed heads; see YmDocType.h.
#include "YmDocType.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The last extension of a base name; "" when none (or only a leading dot).
std::string extensionOf(const std::string& base) {
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot + 1);
}

// When the name has no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is the
// base.
std::string baseOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }

bool manualExtension(const std::string& ext) {
    return (ext.size() == 1 && ext[0] >= '1' && ext[0] <= '9') || ext == "man";
}

}  // namespace

bool ymCompressedName(const std::string& name) {
    std::string ext = extensionOf(baseOf(name));
    return ext == "gz" || ext == "Z";
}

int ymDocTypeOfName(const std::string& name) {
    std::string base = baseOf(name);
    std::string ext = extensionOf(base);
    if (ext == "gz" || ext == "Z") {
        // Drops ".gz" or ".Z" and its dot to test the extension beneath. Example: "ls.1.gz" gives
        // inner "ls.1", extension "1", so type 4; "notes.gz" gives 9.
        std::string inner = base.substr(0, base.size() - ext.size() - 1);
        return manualExtension(extensionOf(inner)) ? 4 : 9;
    }
    if (manualExtension(ext)) return 4;
    if (ext == "ms" || ext == "me" || ext == "t" || ext == "tr") return 3;
    if (ext == "mm") return 5;
    // Lowercase ".z" is distinct from ".Z", since the comparison is case-sensitive.
    if (ext == "z") return 8;
    return 1;
}

bool ymCompressedHead(const char* head, size_t n) {
    return n >= 2 && (unsigned char)head[0] == 0x1f &&
           ((unsigned char)head[1] == 0x8b || (unsigned char)head[1] == 0x9d);
}

bool ymFileIsCompressed(const std::string& path) {
    // O_NONBLOCK keeps open and read from waiting on a FIFO with no writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char head[2];
    ssize_t n;
    do {
        n = read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // A file shorter than two bytes, or a failed read, counts as not compressed.
    return n == 2 && ymCompressedHead(head, 2);
}
