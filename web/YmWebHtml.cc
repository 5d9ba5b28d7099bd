// The gateway's pages; see YmWebHtml.h.
#include "YmWebHtml.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstdio>

const char* const YM_WEB_CSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// On load the script finds the next-mark button and disables it when there is no mark.hit element.
// Each click moves the current class to the next mark, wrapping by modulo (with 3 marks, clicks
// give indexes 0, 1, 2, 0), scrolls it to the centre and writes "mark k of n". The ids it uses
// come from ymWebTextView and the class from ymWebMarkedText.
const char* const YM_WEB_SCRIPT = R"JS(// drusk-web: the "next mark" button of a document view.
'use strict';
document.addEventListener('DOMContentLoaded', function () {
  var button = document.getElementById('next-mark');
  var status = document.getElementById('mark-status');
  if (!button) return;
  var marks = document.querySelectorAll('mark.hit');
  var current = -1;
  if (marks.length === 0) {
    button.disabled = true;
    return;
  }
  button.addEventListener('click', function () {
    if (current >= 0) marks[current].classList.remove('current');
    current = (current + 1) % marks.length;
    marks[current].classList.add('current');
    marks[current].scrollIntoView({block: 'center'});
    if (status) status.textContent = 'mark ' + (current + 1) + ' of ' + marks.length;
  });
});
)JS";

// .context:empty hides a hit's context div until a line is filled in, the toolbar stays sticky so
// the next-mark button remains in reach while scrolling, and mark.hit.current colours the mark the
// script selected.
const char* const YM_WEB_STYLE = R"CSS(/* drusk-web */
body { font-family: sans-serif; margin: 0; color: #222; background: #fafafa; }
header { display: flex; align-items: center; gap: 1em; padding: 0.5em 1em;
         background: #234; color: #fff; }
header a.brand { color: #fff; font-weight: bold; text-decoration: none; font-size: 1.2em; }
header .user { margin-left: auto; }
header form { display: inline; }
main { padding: 1em; max-width: 72em; }
.error { color: #a00; background: #fee; border: 1px solid #e99; padding: 0.5em; }
.notice { background: #efe; border: 1px solid #9c9; padding: 0.5em; }
form.search { display: flex; gap: 0.5em; margin-bottom: 1em; flex-wrap: wrap; }
form.search input[name=q] { flex: 1; min-width: 20em; }
table.hits { border-collapse: collapse; width: 100%; }
table.hits th, table.hits td { text-align: left; padding: 0.3em 0.6em;
                               border-bottom: 1px solid #ddd; vertical-align: top; }
table.hits td.num, table.hits td.score { text-align: right; }
table.hits td.date { white-space: nowrap; }
.context { color: #555; font-size: 0.9em; font-family: monospace; }
.context:empty { display: none; }
.pager { margin: 1em 0; display: flex; gap: 1em; }
.meta { color: #555; }
.toolbar { position: sticky; top: 0; background: #fafafa; padding: 0.4em 0;
           display: flex; gap: 1em; align-items: center; }
pre.doc { background: #fff; border: 1px solid #ddd; padding: 1em; overflow-x: auto;
          white-space: pre-wrap; }
mark.hit { background: #ff6; }
mark.hit.current { background: #f90; outline: 2px solid #c60; }
img.doc { max-width: 100%; image-rendering: pixelated; border: 1px solid #ddd; min-width: 320px; }
section.actions { display: flex; flex-wrap: wrap; gap: 1em; margin-top: 1.5em; }
section.actions form { background: #fff; border: 1px solid #ddd; padding: 0.5em 1em; }
section.actions label { display: block; margin: 0.3em 0; }
form.login label { display: block; margin: 0.5em 0; }
)CSS";

std::string ymHtml(const std::string& s) {
    std::string out;
    // Reserves an eighth more than the input as room for the references; the string still grows
    // past that when needed.
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // A NUL cannot pass through as text, so it is written as the replacement character's
            // reference.
            case '\0':
                out += "&#xFFFD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Iterating as unsigned char keeps bytes above 127 non-negative for isalnum, which is undefined
// for other negative values. In the C locale those bytes are then encoded: a space gives %20, and
// UTF-8 "é" gives %C3%A9. hex holds '%', two digits and the terminator.
std::string ymUrlEncode(const std::string& s) {
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// at is the end of the text already written. A mark that starts before it (out of order or
// overlapping), starts past the end, or runs past the end is skipped, not clipped. The length test
// subtracts so that offset plus length cannot overflow. Example: "abcdef" with marks {1,2}, {2,1},
// {4,2} gives "a", mark1 "bc", skips {2,1} since 2 < 3, then "d", mark2 "ef". n counts only
// emitted marks, so ids stay consecutive.
std::string ymWebMarkedText(const std::string& text, const std::vector<YmDocMarkSpan>& marks) {
    std::string out;
    size_t at = 0;
    int n = 0;
    for (const YmDocMarkSpan& m : marks) {
        if (m.offset < at || m.offset > text.size() || m.length > text.size() - m.offset) continue;
        out += ymHtml(text.substr(at, m.offset - at));
        out += "<mark class=\"hit\" id=\"mark" + std::to_string(++n) + "\">" +
               ymHtml(text.substr(m.offset, m.length)) + "</mark>";
        at = m.offset + m.length;
    }
    return out + ymHtml(text.substr(at));
}

// title and user are escaped here, but body is inserted as it is, so callers pass HTML they built
// with ymHtml. The bar appears only for a non-empty user. Logging out is a POST that carries the
// session's csrf token in a hidden field.
std::string ymWebPage(const std::string& title, const std::string& user, const std::string& csrf,
                      const std::string& body) {
    std::string bar;
    if (!user.empty())
        bar = "<span class=\"user\">Logged in as <b>" + ymHtml(user) +
              "</b></span><form method=\"post\" action=\"/logout\">"
              "<input type=\"hidden\" name=\"csrf\" value=\"" +
              ymHtml(csrf) + "\"><button id=\"logout\">Log out</button></form>";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           ymHtml(title) +
           " - drusk</title>"
           "<link rel=\"stylesheet\" href=\"/static/app.css\">"
           "<script src=\"/static/app.js\" defer></script></head>\n<body><header>"
           "<a class=\"brand\" href=\"/\">drusk</a>" +
           bar + "</header>\n<main>" + body + "</main></body></html>\n";
}

std::string ymWebLoginBody(const std::string& server, const std::string& error,
                           const std::string& token) {
    std::string out = "<h1>Log in to the knowledge base</h1>";
    // The error paragraph is added only when there is an error; server, error and token are all
    // escaped.
    if (!error.empty()) out += "<p class=\"error\" id=\"error\">" + ymHtml(error) + "</p>";
    out += "<p class=\"meta\">Server: " + ymHtml(server) +
           "</p>"
           "<form class=\"login\" method=\"post\" action=\"/login\">"
           "<input type=\"hidden\" name=\"token\" value=\"" +
           ymHtml(token) +
           "\">"
           "<label>User <input name=\"user\" id=\"user\" required autofocus></label>"
           "<label>Group <input name=\"group\" id=\"group\"></label>"
           "<label>Group id <input name=\"groupid\" id=\"groupid\" inputmode=\"numeric\"></label>"
           "<label>Password <input type=\"password\" name=\"password\" id=\"password\" "
           "autocomplete=\"current-password\" placeholder=\"when the server asks for one\">"
           "</label>"
           "<button id=\"login\">Log in</button></form>";
    return out;
}

std::string ymWebSearchForm(const std::string& query, const std::string& db,
                            const std::vector<std::pair<std::string, std::string>>& nodes) {
    // The placeholder's &quot; is already markup, so this literal is not passed through ymHtml.
    // The empty option value stands for all databases, matching the empty db of a search.
    std::string out =
        "<form class=\"search\" method=\"get\" action=\"/search\">"
        "<input name=\"q\" id=\"q\" value=\"" +
        ymHtml(query) +
        "\" placeholder=\"words, &quot;a phrase&quot;, a | b, ^a, [a b], wor*\" "
        "aria-label=\"Query\" required>"
        "<select name=\"db\" id=\"db\" aria-label=\"Database\">"
        "<option value=\"\">All databases</option>";
    // Each node's database is the option's value, marked selected when it equals db. Both name and
    // database are shown in the label.
    for (const auto& node : nodes)
        out += "<option value=\"" + ymHtml(node.second) + "\"" +
               (node.second == db ? " selected" : "") + ">" + ymHtml(node.first) + " (" +
               ymHtml(node.second) + ")</option>";
    out +=
        "</select><button id=\"search\">Search</button></form>"
        "<p class=\"meta\">Query language: <code>a b</code> both, <code>a | b</code> either, "
        "<code>^a</code> or <code>NOT a</code> without, <code>\"a phrase\"</code>, "
        "<code>( )</code>, <code>[a b]</code> near each other, <code>*</code> and "
        "<code>?</code> inside words.</p>";
    return out;
}

namespace {

// A score as a whole percentage of best; as it came when either is no
// positive number.
std::string relevance(const std::string& score, double best) {
    char* end = nullptr;
    double v = strtod(score.c_str(), &end);
    // An empty score must be caught before strtod: "" parses as 0 with end at the terminator and
    // would show as 0%. Trailing text (*end set), a non-positive best or a negative value shows
    // the score as it came. Example: "12.5" with best 50 gives 25 + 0.5, so 25, then "25%".
    if (score.empty() || *end || best <= 0 || v < 0) return ymHtml(score);
    return std::to_string(int(v / best * 100 + 0.5)) + "%";
}

}  // namespace

std::string ymWebHitList(const YmClientSearch& s, unsigned page) {
    size_t n = s.hits.size();
    // Returning early for no hits keeps pages at least 1, so page - 1 below cannot wrap.
    if (n == 0) return "<p class=\"count\" id=\"count\">No document matches.</p>";
    // Pages are the ceiling of n over the page size. With 45 hits, pages is 3; page 0 becomes 1
    // and page 5 becomes 3, giving first 40, last 45 and "hits 41-45 of" the total.
    unsigned pages = unsigned((n + YM_WEB_PAGE_SIZE - 1) / YM_WEB_PAGE_SIZE);
    if (page < 1) page = 1;
    if (page > pages) page = pages;
    size_t first = size_t(page - 1) * YM_WEB_PAGE_SIZE;
    size_t last = std::min(n, first + YM_WEB_PAGE_SIZE);
    std::string out = "<p class=\"count\" id=\"count\">hits " + std::to_string(first + 1) + "-" +
                      std::to_string(last) + " of " + std::to_string(s.total);
    // A total above n means the server matched more documents than were fetched.
    if (s.total > n) out += " (the first " + std::to_string(n) + " are listed)";
    out +=
        "</p><table class=\"hits\" id=\"hits\"><thead><tr><th>#</th><th>Title</th>"
        "<th>Database</th><th>Date</th><th>Relevance</th></tr></thead><tbody>";
    // People read relevance as a share of the best hit of the whole list,
    // not as the engine's raw number.
    double best = 0;
    // best is taken over every hit, not just this page, so a percentage means the same thing on
    // every page. A score atof cannot read counts as 0.
    for (const YmClientHit& h : s.hits) best = std::max(best, atof(h.score.c_str()));
    for (size_t i = first; i < last; i++) {
        const YmClientHit& h = s.hits[i];
        // num is the hit's 1-based place in the whole list, and the /doc link passes it back as n.
        std::string num = std::to_string(i + 1);
        out += "<tr><td class=\"num\">" + num + "</td><td><a class=\"hit\" href=\"/doc?n=" + num +
               "\">" + ymHtml(h.title) + "</a>";
        // The place of the hit's context line: a line of the text around its
        // first match, once the server is asked for it.
        out += "<div class=\"context\">" + ymHtml(h.context) + "</div>";
        out += "</td><td>" + ymHtml(h.db) + "</td><td class=\"date\">" + ymHtml(h.date) +
               "</td><td class=\"score\">" + relevance(h.score, best) + "</td></tr>";
    }
    out += "</tbody></table>";
    if (pages > 1) {
        // The query and db are URL-encoded, which leaves only characters that are harmless in an
        // attribute. The separators are written as &amp; because the URL sits in an href.
        std::string base =
            "/search?q=" + ymUrlEncode(s.query) + "&amp;db=" + ymUrlEncode(s.db) + "&amp;page=";
        out += "<nav class=\"pager\">";
        if (page > 1)
            out += "<a id=\"prev\" href=\"" + base + std::to_string(page - 1) + "\">Previous</a>";
        out += "<span>page " + std::to_string(page) + " of " + std::to_string(pages) + "</span>";
        if (page < pages)
            out += "<a id=\"next\" href=\"" + base + std::to_string(page + 1) + "\">Next</a>";
        out += "</nav>";
    }
    return out;
}

std::string ymWebTextView(const YmClientDoc& doc) {
    YmDocHdr hdr;
    // The returned header's marks are parsed into a header so that ymDocMarkSpans can turn them
    // into spans bounded by the text's length.
    hdr.setMarkLine(doc.markLine.c_str());
    std::vector<YmDocMarkSpan> marks = ymDocMarkSpans(hdr, doc.data.size());
    std::string out =
        "<div class=\"toolbar\"><button type=\"button\" id=\"next-mark\">Next mark"
        "</button><span id=\"mark-status\">" +
        std::to_string(marks.size()) + (marks.size() == 1 ? " mark" : " marks") + "</span></div>";
    // Type 7 is the PostScript type noted in YmWebDoc; it is shown as raw text with a note.
    if (doc.type == 7)
        out += "<p class=\"meta\">The document is PostScript, shown as it is stored.</p>";
    return out + "<pre class=\"doc\" id=\"doc\">" + ymWebMarkedText(doc.data, marks) + "</pre>";
}

namespace {

// name and label go in unescaped; they are the literals written in ymWebActionForms.
std::string field(const char* name, const char* label, bool required = false) {
    return std::string("<label>") + label + " <input name=\"" + name + "\"" +
           (required ? " required" : "") + "></label>";
}

std::string form(const char* action, const char* legend, unsigned n, const std::string& csrf,
                 const std::string& fields) {
    // Every form posts to /action, with the action name in a hidden field and as the form's and
    // button's ids. It carries the hit number n and the escaped csrf token.
    return std::string("<form method=\"post\" action=\"/action\" id=\"") + action + "-form\"><h3>" +
           legend + "</h3><input type=\"hidden\" name=\"action\" value=\"" + action +
           "\"><input type=\"hidden\" name=\"n\" value=\"" + std::to_string(n) +
           "\"><input type=\"hidden\" name=\"csrf\" value=\"" + ymHtml(csrf) + "\">" + fields +
           "<button id=\"" + action + "\">" + legend + "</button></form>";
}

}  // namespace

std::string ymWebActionForms(unsigned n, const std::string& csrf) {
    // Only the fields an action cannot do without are required: copy's target, mail's to and fax's
    // number.
    return "<section class=\"actions\">" +
           form("print", "Print", n, csrf,
                field("printer", "Printer") + field("host", "Print host")) +
           form("copy", "Copy", n, csrf,
                field("target", "Target path on the server (absolute)", true)) +
           form("mail", "Mail", n, csrf,
                field("to", "To", true) + field("from", "From") + field("comment", "Comment")) +
           form("fax", "Fax", n, csrf,
                field("number", "Fax number", true) + field("name", "Recipient") +
                    field("company", "Company") + field("location", "Location") +
                    field("voice", "Voice number") + field("comments", "Comments") +
                    field("faxhost", "Fax host") + field("from", "From")) +
           "</section>";
}

std::string ymWebNotice(const std::string& messageHtml, const std::string& backUrl,
                        const std::string& backText) {
    // messageHtml is inserted as the caller's HTML; only the back link's URL and text are escaped
    // here.
    return messageHtml + "<p><a id=\"back\" href=\"" + ymHtml(backUrl) + "\">" + ymHtml(backText) +
           "</a></p>";
}
