// The marks of a header the server returned, as byte ranges of the
// document's text: what a client highlights. Shared by the clients (drusk
// shows them on a terminal, drusk-web in a page).
#ifndef YM_DOC_MARKS_H
#define YM_DOC_MARKS_H

#include <cstddef>
#include <vector>

#include "YmDocHdr.h"

struct YmDocMarkSpan {
    size_t offset, length;
};

// The marks of hdr's marks line, each entry read by the header's own
// parseMark, sorted by offset, cut to a text of textLen bytes, and without
// overlaps (a mark that starts inside the one before it is dropped). The
// marks come from the network: entries outside the text are left out.
// Changes hdr._mark.
std::vector<YmDocMarkSpan> ymDocMarkSpans(YmDocHdr& hdr, size_t textLen);

#endif
