// The gateway's pages, built as text. Everything that comes from the server
// (titles, file names, database names, document text, notes) and from the
// user (the query, form values) goes through ymHtml, so that a document
// holding markup shows as text; the pages carry no inline script or style,
// so the Content-Security-Policy can forbid both.
#ifndef YM_WEB_HTML_H
#define YM_WEB_HTML_H

#include <string>
#include <utility>
#include <vector>

#include "YmDocMarks.h"
#include "YmClientConn.h"

// Hits on one page of a hit list.
constexpr unsigned YM_WEB_PAGE_SIZE = 20;

// The policy every page is sent with: only this gateway's own script, style
// and images; no frames, plugins or form posts elsewhere.
extern const char* const YM_WEB_CSP;

// The page's script and style, served as /static/app.js and /static/app.css.
extern const char* const YM_WEB_SCRIPT;
extern const char* const YM_WEB_STYLE;

// s with & < > " ' as character references, so that it is text in an
// element and inside a quoted attribute. A NUL byte, which a browser would
// drop or replace anyway, becomes U+FFFD.
std::string ymHtml(const std::string& s);

// s for a URL's query part: letters, digits and -._~ as they are, the rest
// as %XX.
std::string ymUrlEncode(const std::string& s);

// The document text with each mark in <mark class="hit" id="markN">,
// everything escaped. marks must be sorted, inside the text and disjoint
// (as ymDocMarkSpans gives them).
std::string ymWebMarkedText(const std::string& text, const std::vector<YmDocMarkSpan>& marks);

// A whole page: the title, a bar with the user and a logout button when
// logged in (csrf is then the session's form token), and body (already
// HTML).
std::string ymWebPage(const std::string& title, const std::string& user, const std::string& csrf,
                      const std::string& body);

// The login form, with an error above it when there is one; token is the
// log-in token the post must bring back (see the gateway's log-in check).
std::string ymWebLoginBody(const std::string& server, const std::string& error,
                           const std::string& token);

// The search form: query and database (all, or one of the login's nodes).
std::string ymWebSearchForm(const std::string& query, const std::string& db,
                            const std::vector<std::pair<std::string, std::string>>& nodes);

// Page `page` (from 1) of the hits of s: "hits A-B of N", the table (number,
// title linking to the document, database, date, score, context) and links
// to the other pages. A page past the end shows the last page.
std::string ymWebHitList(const YmClientSearch& s, unsigned page);

// A text document's view: title, the text with its marks, and the "next
// mark" button.
std::string ymWebTextView(const YmClientDoc& doc);

// The forms for print, copy, mail and fax of hit n.
std::string ymWebActionForms(unsigned n, const std::string& csrf);

// A short message (already HTML) with a link back to where the user was.
std::string ymWebNotice(const std::string& messageHtml, const std::string& backUrl,
                        const std::string& backText);

#endif
