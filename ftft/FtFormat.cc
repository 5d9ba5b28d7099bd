// Types and displayed texts; see FtFormat.h.
#include "FtFormat.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "FtStore.h"
#include "YmDocType.h"
#include "YmPlatform.h"

namespace ft {

namespace {

// A troff source of a manual page: a ".TH" request at a line start.
bool hasTH(const std::string& head) {
    for (size_t p = 0; p < head.size(); p = head.find('\n', p) + 1) {
        if (head.compare(p, 4, ".TH ") == 0 || head.compare(p, 4, ".TH\t") == 0) return true;
        if (head.find('\n', p) == std::string::npos) break;
    }
    return false;
}

// The first bytes that compressed data (gzip) unpacks to, at most 8 KiB; ""
// when it is not gzip data. Only the start is needed, so a truncated or
// damaged file gives what came before the damage.
std::string inflatedHead(const std::string& head) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
    std::string out(8192, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
    z.avail_in = static_cast<uInt>(head.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

int detectType(const std::string& name, const std::string& head) {
    int byName = ymDocTypeOfName(name);
    if (ymCompressedName(name)) {
        // A compressed manual page by its name, or by a ".TH" in the first
        // bytes it unpacks to; other compressed files are compressed text.
        // A file that is not compressed data at all is left to zcat, which
        // refuses it (the run skips it with a warning).
        if (!ymCompressedHead(head.data(), head.size())) return kCompressed;
        if (byName == kMan) return kMan;
        return hasTH(inflatedHead(head)) ? kMan : kCompressed;
    }
    if (byName == kTroff) return hasTH(head) ? kMan : kTroff;
    if (byName != kText) return byName;
    if (head.size() >= 2 && (unsigned char)head[0] == 0x01 && (unsigned char)head[1] == 0xda) return kRgbImage;
    if (memchr(head.data(), '\0', head.size())) return 0;
    if (hasTH(head)) return kMan;
    return kText;
}

bool hasText(int type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

std::string filterCommand(int type, const std::string& path) {
    std::string f = ymShellQuote(path);
    std::string tbl = std::string(ymPath(YmPath::Tbl)) + " " + f + " | " + ymPath(YmPath::Nroff);
    std::string col = std::string(" | ") + ymPath(YmPath::Col) + " -xb ";
    switch (type) {
        case kMan:
            // A compressed manual page (name.1.gz) is unpacked on its way in.
            if (ymFileIsCompressed(path))
                return std::string(ymPath(YmPath::Zcat)) + " " + f + " | " + ymPath(YmPath::Tbl) + " | " +
                       ymPath(YmPath::Nroff) + " -i " + ymPath(YmPath::TmacAn) + col;
            return tbl + " -i " + ymPath(YmPath::TmacAn) + col;
        case kTroff:
            return tbl + col;
        case kMm:
            return tbl + " -mm" + col;
        case kPacked:
            return std::string(ymPath(YmPath::Pcat)) + " " + f + col;
        case kCompressed:
            return std::string(ymPath(YmPath::Zcat)) + " " + f + col;
        default:
            return "";
    }
}

bool displayedText(int type, const std::string& path, std::string* text, std::string* why) {
    text->clear();
    if (!hasText(type)) return true;
    std::string cmd = filterCommand(type, path);
    if (cmd.empty()) {
        if (!readFile(path, text)) {
            *why = std::string("cannot read: ") + strerror(errno);
            return false;
        }
        return true;
    }
    // The formatters' messages go where ours go; their input is the file.
    // A plain shell reports only the last stage of a pipeline ("zcat f |
    // tbl | nroff | col"), so that a file zcat or troff refused would pass
    // for an empty document: bash with pipefail, where the machine has it,
    // fails the whole line when any stage fails.
    cmd = "exec </dev/null; " + cmd;
    if (access("/bin/bash", X_OK) == 0) cmd = "/bin/bash -o pipefail -c " + ymShellQuote(cmd);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *why = "cannot run the formatter";
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text->append(buf, n);
    int status = pclose(p);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "the formatter failed: " + cmd;
        return false;
    }
    return true;
}

std::string deriveTitle(int type, const std::string& text) {
    using sv = std::string_view;
    std::vector<sv> lines;
    size_t pos = 0;
    while (pos < text.size() && lines.size() < 400) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        lines.push_back(sv(text).substr(pos, eol - pos));
        pos = eol + 1;
    }
    auto trimv = [](sv s) {
        size_t b = s.find_first_not_of(" \t\r");
        if (b == sv::npos) return sv();
        return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
    };
    // At most 200 bytes, cut only where a word ends: a word cut short would
    // be indexed as a title word the document does not have. Only ASCII
    // bytes other than letters and digits count as separators, so that a
    // cut never falls inside a UTF-8 sequence or a word of any script; a
    // line without such a place within the limit gives no title.
    auto cut = [](sv s) {
        constexpr size_t kMax = 200;
        if (s.size() <= kMax) return std::string(s);
        auto sep = [&](size_t i) { return (unsigned char)s[i] < 128 && !isalnum((unsigned char)s[i]); };
        size_t n = kMax;
        while (n > 0 && !sep(n) && !sep(n - 1)) n--;
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
        return std::string(s.substr(0, n));
    };
    if (type == kMan) {
        for (size_t i = 0; i + 1 < lines.size(); i++)
            if (trimv(lines[i]) == "NAME") {
                std::string t;
                for (size_t j = i + 1; j < lines.size() && !trimv(lines[j]).empty(); j++) {
                    if (!t.empty()) t += ' ';
                    t += trimv(lines[j]);
                }
                if (!t.empty()) return cut(t);
            }
    }
    auto hasLetterOrDigit = [](sv s) {
        for (char c : s)
            if (isalnum((unsigned char)c)) return true;
        return false;
    };
    // A fence line opens or closes a fenced code block: ``` or ~~~ (three
    // or more) after at most three spaces.
    auto fence = [](sv s) {
        size_t b = s.find_first_not_of(' ');
        if (b == sv::npos || b > 3 || s.size() < b + 3) return false;
        char c = s[b];
        return (c == '`' || c == '~') && s[b + 1] == c && s[b + 2] == c;
    };
    // An editor's mode line: "-*- text -*-".
    auto modeLine = [](sv t) { return t.size() >= 6 && t.substr(0, 3) == "-*-" && t.substr(t.size() - 3) == "-*-"; };
    bool inFence = false;
    for (sv l : lines) {
        if (fence(l)) {
            inFence = !inFence;
            continue;
        }
        if (inFence) continue;
        sv t = trimv(l);
        if (!hasLetterOrDigit(t) || t.substr(0, 3) == ".. " || modeLine(t)) continue;
        // A Markdown heading: one to six "#" and a blank; the text without
        // them (and without closing "#"s).
        size_t h = t.find_first_not_of('#');
        if (h >= 1 && h <= 6 && h < t.size() && (t[h] == ' ' || t[h] == '\t')) {
            sv rest = trimv(t.substr(h));
            size_t end = rest.find_last_not_of('#');
            if (end != sv::npos && end + 1 < rest.size() && (rest[end] == ' ' || rest[end] == '\t'))
                rest = trimv(rest.substr(0, end + 1));
            return cut(rest);
        }
        return cut(t);
    }
    return "";
}

}  // namespace ft
