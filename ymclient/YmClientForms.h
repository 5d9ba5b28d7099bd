// The argument texts of the document actions, built from typed fields. The
// server reads each as lines, and a line that is empty vanishes (the next
// one takes its place), so every builder refuses a field that holds a line
// break and never sends an empty line where a later one must keep its
// place.
#ifndef YM_CLIENT_FORMS_H
#define YM_CLIENT_FORMS_H

#include <string>

// Print: the printer's host and the printer; both empty: the default
// printer. A printer without a host prints on "localhost".
struct YmPrintForm {
    std::string host, printer;
};
// Mail: the recipient, the sender (empty: the logged-in user) and a comment.
struct YmMailForm {
    std::string to, from, comment;
};
// Fax: the cover sheet's fields. From and user default to the logged-in
// user, the client host to this machine's name.
struct YmFaxForm {
    std::string name, number, company, location, voice, comments, faxHost, from, user,
        clientHost;
};

// Each fills *arg and returns true, or returns false with *why in words.
bool ymPrintArg(const YmPrintForm& f, std::string* arg, std::string* why);
bool ymMailArg(const YmMailForm& f, const std::string& user, std::string* arg, std::string* why);
bool ymFaxArg(const YmFaxForm& f, const std::string& user, std::string* arg, std::string* why);
// Copy: an absolute path on the server's machine.
bool ymCopyArg(const std::string& target, std::string* arg, std::string* why);

// True when s is one line of text: no control characters, at most 1 KiB.
bool ymOneLine(const std::string& s);

// Reads a decimal number of at most max (no sign, nothing after it) into
// *v; false, with *v unchanged, otherwise.
bool ymParseNumber(const char* s, unsigned long max, unsigned long* v);

#endif
