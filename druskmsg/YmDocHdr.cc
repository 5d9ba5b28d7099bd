// The document header and its text form; see YmDocHdr.h.
#include "YmDocHdr.h"

#include <unistd.h>

#include <cctype>

#include "YmFields.h"
#include "YmMsgField.h"

namespace {

const char kNl = '\n';

// A text value "as sent": exactly one blank stands for an empty value.
void setBlankIsEmpty(YmStr& field, const YmStr& value) {
    if (value == " ")
        field.resize(0, 0);
    else
        field = value;
}

// Appends code and value as two lines. Newlines and form feeds inside the
// value become blanks: a newline would start a line of its own and shift
// every later pair, a form feed would cut the header out of its message.
void appendPair(YmStr& out, int code, const YmStr& value) {
    // Formats the code with its newline. slength counts the terminating NUL, so the append below
    // takes slength - 1 bytes. For example, code 27 gives "27\n", slength 4, and 3 bytes are
    // appended.
    YmStr c(code, "%d\n");
    out.append(reinterpret_cast<const char*>(c.data), c.slength - 1);
    // The position where the value's bytes begin, so the scan below changes only the value and
    // never the newline that ends the code line.
    unsigned int start = out.slength - 1;
    out.append(reinterpret_cast<const char*>(value.data), value.slength - 1);
    for (unsigned int i = start; i + 1 < out.slength; i++)
        if (out.data[i] == '\n' || out.data[i] == '\f') out.data[i] = ' ';
    out.append(kNl);
}

// A value of slength 1 holds only its NUL and is empty, so an empty field leaves no pair at all;
// init then finds it absent and keeps it empty. Type and Security are always written.
void appendText(YmStr& out, int code, const YmStr& value) {
    if (value.slength > 1) appendPair(out, code, value);
}

// Each name ends in a blank so that the day can follow it directly.
const char* const kMonth[12] = {"January ", "February ", "March ",     "April ",   "May ",      "June ",
                                "July ",    "August ",   "September ", "October ", "November ", "December "};

// The empty text that formatDate returns when a date is too short to read.
char gEmptyText[1] = {0};

}  // namespace

// -1 in every slot means no mark.
YmDocHdr::YmDocHdr() : _type(0), _security(0) { _mark[0] = _mark[1] = _mark[2] = -1; }

YmDocHdr::~YmDocHdr() {}

void YmDocHdr::init(const char* catLine) {
    // Copied first: catLine may be the text of one of our own members.
    YmStr text(catLine);
    // Every field is cleared first, so a field that the text lacks reads as empty or 0 rather than
    // keeping an earlier value.
    _hdrLine.resize(0, 0);
    _markLine.resize(0, 0);
    _modifyDate.resize(0, 0);
    _date.resize(0, 0);
    _owner.resize(0, 0);
    _title.resize(0, 0);
    _fname.resize(0, 0);
    _code.resize(0, 0);
    _src.resize(0, 0);
    _components.resize(0, 0);
    _type = 0;
    _security = 0;
    unsigned int end = text.slength - 1;
    if (end < 2) return;

    unsigned int posn = 0;
    // The text alternates between a code line and a value line. token takes a run of newlines as
    // one separator, which is why an empty value travels as one blank.
    YmStr line = text.token(posn, kNl);
    while (posn < end) {
        int code = ymMsgAtoi(line);
        YmStr value = text.token(posn, kNl);
        // The marks pair is the last one hdrLine writes, so nothing after it is read.
        if (code == YmField::Marks) {
            setMarkLine(reinterpret_cast<const char*>(value.data));
            break;
        }
        switch (code) {
            case YmField::Modified: _modifyDate = value; break;
            case YmField::Created: _date = value; break;
            case YmField::Owner: setBlankIsEmpty(_owner, value); break;
            case YmField::Type: _type = ymMsgAtoi(value); break;
            case YmField::File: setBlankIsEmpty(_fname, value); break;
            case YmField::Title: setBlankIsEmpty(_title, value); break;
            // _src is derived from the code, so an empty code clears it as well.
            case YmField::Code:
                setBlankIsEmpty(_code, value);
                if (_code.slength > 1)
                    setSrc();
                else
                    _src.resize(0, 0);
                break;
            case YmField::Security: _security = ymMsgAtoi(value); break;
            case YmField::Components: setBlankIsEmpty(_components, value); break;
            default: break;
        }
        line = text.token(posn, kNl);
    }
}

void YmDocHdr::setMarkLine(const char* inMark) { ymSetText(_markLine, inMark); }

// Rebuilds _hdrLine in the order that init reads. The returned pointer stays valid until the next
// call. Without bMark, the marks value is the placeholder "0;0;0", which mark() treats as no mark.
char* YmDocHdr::hdrLine(YmBool bMark) {
    _hdrLine.resize(0, 0);
    appendText(_hdrLine, YmField::Modified, _modifyDate);
    appendText(_hdrLine, YmField::Created, _date);
    appendText(_hdrLine, YmField::Owner, _owner);
    appendPair(_hdrLine, YmField::Type, YmStr(_type, "%d"));
    appendText(_hdrLine, YmField::File, _fname);
    appendText(_hdrLine, YmField::Title, _title);
    appendText(_hdrLine, YmField::Code, _code);
    appendPair(_hdrLine, YmField::Security, YmStr(_security, "%d"));
    appendText(_hdrLine, YmField::Components, _components);
    _hdrLine.append("256\n");
    if (!bMark)
        _hdrLine.append("0;0;0");
    else if (_markLine.slength > 1)
        _hdrLine.append(reinterpret_cast<const char*>(_markLine.data), _markLine.slength - 1);
    return reinterpret_cast<char*>(_hdrLine.data);
}

// entry counts the tab-separated items from 0. For "0;5;3\t0;20;4", mark(1) gives {0, 20, 4}. A
// negative entry, or one past the last item, leaves -1 in every slot. The returned array is
// overwritten by the next call.
int* YmDocHdr::mark(int entry) {
    _mark[0] = _mark[1] = _mark[2] = -1;
    if (_markLine.slength < 2) return _mark;
    unsigned int posn = 0;
    YmStr piece = _markLine.token(posn, '\t');
    for (int n = 0; piece.slength > 1 && n != entry; n++) piece = _markLine.token(posn, '\t');
    if (piece.slength > 1) parseMark(piece);
    return _mark;
}

void YmDocHdr::parseMark(const YmStr& markline) {
    unsigned int posn = 0;
    int line = ymMsgAtoi(markline.token(posn, ';'));
    int offset = ymMsgAtoi(markline.token(posn, ';'));
    int len = ymMsgAtoi(markline.token(posn, ';'));
    // An all-zero item is the no-positions placeholder and keeps the -1s.
    if (line == 0 && offset == 0 && len == 0) return;
    _mark[0] = line;
    _mark[1] = offset;
    _mark[2] = len;
}

// Returns the document type only when the named file exists and the name does not end in '/'.
// Otherwise it returns 0, so a type of 0 cannot be told apart from a refusal.
int YmDocHdr::accessOk() {
    if (_fname.slength < 2) return 0;
    const char* f = reinterpret_cast<const char*>(_fname.data);
    if (access(f, F_OK) != 0) return 0;
    if (_fname.data[_fname.slength - 2] == '/') return 0;
    return _type;
}

char* YmDocHdr::date() { return formatDate(_date); }

char* YmDocHdr::modifyDate() { return formatDate(_modifyDate); }

// Reads YYYYMMDD. A month from 01 to 12 becomes its name, for example 03 gives "March " followed
// by the day, ", " and the year. Any other month keeps its two characters. The result lives in
// _tmpDate until the next call of date() or modifyDate().
char* YmDocHdr::formatDate(const YmStr& d) {
    if (d.slength - 1 < 8) return gEmptyText;
    YmStr year = d.extract(0, 4);
    YmStr month = d.extract(4, 2);
    YmStr day = d.extract(6, 2);
    bool digits = isdigit(month.data[0]) && isdigit(month.data[1]);
    int m = digits ? (month.data[0] - '0') * 10 + (month.data[1] - '0') : 0;
    bool named = m >= 1 && m <= 12;
    // Through a local: d may be _tmpDate itself.
    YmStr out = (named ? YmStr(kMonth[m - 1]) : month) | day | ", " | year;
    _tmpDate = out;
    return reinterpret_cast<char*>(_tmpDate.data);
}

// Returns the number in the same code-line form that appendPair writes, with a trailing newline.
YmStr YmDocHdr::convertNum(int val) { return YmStr(val, "%d\n"); }

// _src becomes the part of _code before its first blank. For a code of the form "database
// document-number", that part is the database.
void YmDocHdr::setSrc() {
    unsigned int blank = _code.next(0, ' ');
    _src = _code.head(blank);
}
