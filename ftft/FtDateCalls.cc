// The engine's date calls: reading, converting and printing engine dates
// (YYYYMMDD as a long) through FtDate.h.
#include <cstdio>
#include <string>

#include "FtBase.h"
#include "FtDate.h"
#include "ftft.h"

using namespace ft;

extern "C" {

// Only FTDM_PARSE is accepted; any other mode sets FTE_ARG and returns 0. A zero from parseDate
// means the text is no date and is reported as FTE_DATE.
long ftdhston(FTAPIH, const char* text, int mode) {
    if (mode != FTDM_PARSE) {
        setErr(FTE_ARG, FTW_DATE);
        return 0;
    }
    long d = parseDate(text);
    if (!d) setErr(FTE_DATE, FTW_DATE);
    return d;
}

long ftudnix(FTAPIH, long date, int mode) {
    long r = 0;
    switch (mode) {
        case FTDM_UNIX: r = dateFromUnix(time_t(date)); break;
        // FTDM_NORM gives the date back unchanged when printDate can print it, else 0. A zero
        // result from any mode is reported as FTE_DATE.
        case FTDM_NORM: r = printDate(date).empty() ? 0 : date; break;
        case FTDM_TOUNIX: r = long(unixFromDate(date)); break;
        default: setErr(FTE_ARG, FTW_DATE); return 0;
    }
    if (!r) setErr(FTE_DATE, FTW_DATE);
    return r;
}

int ftdhntos(FTAPIH, long date, int mode, char* buf) {
    if (!buf) {
        setErr(FTE_ARG, FTW_DATE);
        return 0;
    }
    // The buffer is emptied first, so a failing call leaves an empty string. Any mode but FTDM_YMD
    // prints nothing and so fails with FTE_DATE, not FTE_ARG.
    buf[0] = '\0';
    std::string s = mode == FTDM_YMD ? printDate(date) : "";
    if (s.empty()) {
        setErr(FTE_DATE, FTW_DATE);
        return 0;
    }
    snprintf(buf, FTDATE_BUFSZ, "%s", s.c_str());
    return 1;
}

}  // extern "C"
