// Marks as byte ranges; see YmDocMarks.h.
#include "YmDocMarks.h"

#include <algorithm>

std::vector<YmDocMarkSpan> ymDocMarkSpans(YmDocHdr& hdr, size_t textLen) {
    std::vector<YmDocMarkSpan> out;
    const YmStr line = hdr._markLine;
    unsigned int posn = 0;
    // Each item once, in one pass: mark(n) would read the line again from
    // its start for every n.
    while (posn < line.slength - 1) {
        YmStr item = line.token(posn, '\t');
        if (item.slength < 2) break;
        hdr._mark[0] = hdr._mark[1] = hdr._mark[2] = -1;
        hdr.parseMark(item);
        int off = hdr._mark[1], len = hdr._mark[2];
        if (off >= 0 && len > 0 && size_t(off) < textLen)
            out.push_back({size_t(off), std::min(size_t(len), textLen - size_t(off))});
    }
    std::sort(out.begin(), out.end(),
              [](const YmDocMarkSpan& a, const YmDocMarkSpan& b) { return a.offset < b.offset; });
    std::vector<YmDocMarkSpan> kept;
    for (const YmDocMarkSpan& s : out)
        if (kept.empty() || s.offset >= kept.back().offset + kept.back().length) kept.push_back(s);
    return kept;
}
