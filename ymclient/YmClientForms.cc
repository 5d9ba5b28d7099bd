// The document actions' argument texts; see YmClientForms.h.
#include "YmClientForms.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Every byte below 0x20 fails, tab and line breaks included, and so does DEL. Bytes from 0x80 up
// pass, so UTF-8 text counts, and the empty string is one line. The limit counts bytes.
bool ymOneLine(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return s.size() <= 1024;
}

bool ymParseNumber(const char* s, unsigned long max, unsigned long* v) {
    char* end = nullptr;
    // strtoul reports overflow only through errno, so errno is cleared first. "12x" fails on *end,
    // "" on !*s, and "-5" on its sign.
    errno = 0;
    unsigned long n = strtoul(s, &end, 10);
    if (!*s || *end || errno || s[0] == '-' || n > max) return false;
    *v = n;
    return true;
}

namespace {

bool lines(std::initializer_list<const std::string*> fields, std::string* why) {
    for (const std::string* f : fields)
        if (!ymOneLine(*f)) {
            *why = "every field is one line of text";
            return false;
        }
    return true;
}

}  // namespace

bool ymPrintArg(const YmPrintForm& f, std::string* arg, std::string* why) {
    if (!lines({&f.host, &f.printer}, why)) return false;
    std::string host = f.host;
    // Host "" and printer "lp" give "localhost\nlp". Both empty give "\n", the default printer.
    if (!f.printer.empty() && host.empty()) host = "localhost";
    *arg = host + "\n" + f.printer;
    return true;
}

bool ymMailArg(const YmMailForm& f, const std::string& user, std::string* arg, std::string* why) {
    if (!lines({&f.to, &f.from, &f.comment}, why)) return false;
    if (f.to.empty()) {
        *why = "name the recipient's address";
        return false;
    }
    // The server reads three lines; an empty sender line would vanish and
    // make the comment the sender, so the sender line is never empty.
    *arg = f.to + "\n" + (f.from.empty() ? user : f.from) + "\n" + f.comment;
    return true;
}

bool ymFaxArg(const YmFaxForm& f, const std::string& user, std::string* arg, std::string* why) {
    if (!lines({&f.name, &f.number, &f.company, &f.location, &f.voice, &f.comments, &f.faxHost,
                &f.from, &f.user, &f.clientHost},
               why))
        return false;
    // The length is counted in bytes: "12" is refused, "123" passes.
    if (f.number.size() < 3) {
        *why = "give the fax number (3 characters or more)";
        return false;
    }
    std::string client = f.clientHost;
    if (client.empty()) {
        // The buffer is zeroed and its last byte is never passed to gethostname, so a truncated
        // name still ends in a terminator.
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        client = host;
    }
    // The form's ten lines; an empty one would vanish, so a field not given
    // travels as one blank.
    const std::string v[10] = {f.name,    f.number,   f.company, f.location,
                               f.voice,   f.comments, f.faxHost, f.from.empty() ? user : f.from,
                               f.user.empty() ? user : f.user, client};
    arg->clear();
    // Each value ends in LF. An empty company travels as " \n", so location stays the fourth line.
    for (const std::string& s : v) *arg += (s.empty() ? " " : s) + "\n";
    return true;
}

bool ymCopyArg(const std::string& target, std::string* arg, std::string* why) {
    if (!ymOneLine(target)) {
        *why = "the target is one line of text";
        return false;
    }
    // "/" alone fails the length test, and "doc.txt" fails the leading-slash test.
    if (target.size() < 2 || target[0] != '/') {
        *why = "the target must be an absolute path on the server's machine";
        return false;
    }
    *arg = target;
    return true;
}
