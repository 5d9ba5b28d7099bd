// drusk search: runs a query and prints a page of hits as a table (title,
// database, date, file) with a line of context under each, as raw records
// with their field names, or as a count; see YmCliSearch.h.
//
//   drusk search [-d db]... [-c] [-m max] [-n near] [-t] [-r] [-o key [-z]]
//                [-F field] [-q field:text]... [--page N | --offset K]
//                [--no-context] [query words...]
//
// The query words form the text of one query field (0, every word of the
// document, unless -F names another); -q adds more fields, e.g. a date field
// "-q '31:>19950101'". An interrupt while the server searches asks it to
// cancel; a second one ends the program.
#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "YmCliCommands.h"
#include "YmCliSearch.h"
#include "YmCliSession.h"
#include "YmCtxMsg.h"
#include "YmFields.h"
#include "YmMsgTypes.h"
#include "YmText.h"
#include "YmSrchMsg.h"

namespace {

// ---- printing ----

// Cut to at most n characters, never inside a UTF-8 sequence.
std::string fit(const std::string& s, size_t n) {
    // A string that fits comes back unchanged; otherwise room is kept for "..." after the cut.
    // Example: a 60-byte ASCII title with n = 50 keeps bytes 0 to 46 and adds "...", 50 characters
    // in all.
    if (s.size() <= n) return s;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so stepping back over them leaves
    // the cut on a lead byte and a multibyte character at the edge is dropped whole instead of
    // split.
    size_t cut = n - 3;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
    return s.substr(0, cut) + "...";
}

// Columns of the output terminal, or 80.
unsigned int columns(FILE* out) {
    struct winsize ws;
    // The terminal's own size wins when out is a terminal reporting 40 columns or more; otherwise
    // COLUMNS is tried, and narrower values from either source are ignored.
    if (isatty(fileno(out)) && ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 40)
        return ws.ws_col;
    if (const char* c = getenv("COLUMNS")) {
        int n = atoi(c);
        if (n >= 40) return unsigned(n);
    }
    return 80;
}

// Rows [from, to) of the sorted list; the number column counts from 1 over
// the whole list.
void printTable(YmSrchResultMsg& res, unsigned int from, unsigned int to, const YmCtxResultMsg* ctx,
                FILE* out) {
    // Each Row holds a table line as text; context points at a line inside *ctx and stays null
    // when no line came for the hit.
    struct Row {
        std::string num, title, db, date, file;
        const YmCtxLine* context = nullptr;
    };
    std::vector<Row> rows;
    Row head{"#", "Title", "Database", "Date", "File"};
    // Widths start at the headings' sizes and grow to the longest cell; the file column comes last
    // and is never padded. Example: rows numbered up to 120 widen the "#" column from 1 to 3.
    size_t w[4] = {head.num.size(), head.title.size(), head.db.size(), head.date.size()};
    for (unsigned int i = from; i < to; i++) {
        Row r;
        // i is a position in the whole list, so page 2 of 20-hit pages numbers its rows 21 to 40.
        r.num = std::to_string(i + 1);
        r.title = fit(res.getField(int(i), YmField::Title), 50);
        std::string code = res.getField(int(i), YmField::Code);
        // The database is the Code field up to its first space; a Code without a space is taken
        // whole, since find gives npos and substr then takes everything.
        r.db = code.substr(0, code.find(' '));
        r.date = ymClientDate(res.getField(int(i), YmField::Modified));
        r.file = res.getField(int(i), YmField::File);
        // Context lines are matched to rows by the Record field's number, not by position, so a
        // hit the server sent no line for simply shows none.
        if (ctx) r.context = ctx->find(unsigned(atoi(res.getField(int(i), YmField::Record))));
        const std::string* cells[4] = {&r.num, &r.title, &r.db, &r.date};
        for (int c = 0; c < 4; c++)
            if (cells[c]->size() > w[c]) w[c] = cells[c]->size();
        rows.push_back(r);
    }
    // Escape codes are written only to a terminal, so piped or redirected output stays plain text.
    bool tty = isatty(fileno(out));
    auto line = [&](const Row& r) {
        fprintf(out, "%-*s  %-*s  %-*s  %-*s  %s\n", int(w[0]), r.num.c_str(), int(w[1]),
                r.title.c_str(), int(w[2]), r.db.c_str(), int(w[3]), r.date.c_str(),
                r.file.c_str());
        if (!r.context) return;
        const YmCtxLine& c = *r.context;
        // Under the title, the match in reverse video on a terminal.
        fprintf(out, "%*s", int(w[0]) + 2, "");
        // The indent is the number column plus its two-space gap. matchStart and matchLen split
        // the text into before, match and after; %.*s prints the first two pieces by length.
        if (tty && c.matchLen) {
            fprintf(out, "%.*s\033[7m%.*s\033[0m%s\n", int(c.matchStart), c.text.c_str(),
                    int(c.matchLen), c.text.c_str() + c.matchStart,
                    c.text.c_str() + c.matchStart + c.matchLen);
        } else {
            fprintf(out, "%s\n", c.text.c_str());
        }
    };
    // The heading goes through the same lambda; its context is null, so no line follows it.
    line(head);
    for (const Row& r : rows) line(r);
}

// get()'s text, LF-separated field number and value pairs, with names.
void printRaw(YmSrchResultMsg& res, unsigned int from, unsigned int to, FILE* out) {
    for (unsigned int i = from; i < to; i++) {
        // Hit numbers count over the whole list, as in the table.
        fprintf(out, "--- hit %u\n", i + 1);
        std::string rec = res.get(int(i));
        size_t at = 0;
        // A record is pairs of lines, field number then value; e.g. "5\nabc\n" prints "5", the
        // field's name and ": abc". A last value without LF runs to the end; a number with no LF
        // after it ends the loop.
        while (at < rec.size()) {
            size_t lf = rec.find('\n', at);
            if (lf == std::string::npos) break;
            int field = atoi(rec.c_str() + at);
            size_t vEnd = rec.find('\n', lf + 1);
            if (vEnd == std::string::npos) vEnd = rec.size();
            const char* name = ymFieldName(field);
            // When ymFieldName gives null, the word "field" is printed in place of a name.
            fprintf(out, "%d %s: %s\n", field, name ? name : "field",
                    rec.substr(lf + 1, vEnd - lf - 1).c_str());
            at = vEnd + 1;
        }
    }
}

// ---- talking to the server ----

// Sends a search and reads its answer into *res. Returns a YM_CLI_ status.
int askSearch(YmCliSession& session, const std::string& dbList, const std::string& query,
              const YmCliSearchOpts& o, unsigned long maxHits, bool count, YmSrchResultMsg* res) {
    YmClientQuery q;
    q.dbList = dbList;
    q.lines = query;
    // maxHits and nearDist narrow to unsigned; ymCliSearchRun caps maxHits at UINT_MAX and the
    // parser caps nearDist at INT_MAX, so neither wraps.
    q.maxHits = unsigned(maxHits);
    q.nearDist = unsigned(o.nearDist);
    q.thesaurus = o.thes;
    std::string why;
    // count selects the count-only search; either kind fills *res.
    YmClientConn::Outcome got = session.searchOnce(q, count, res, &why);
    if (got == YmClientConn::Ok) return YM_CLI_OK;
    fprintf(stderr, "drusk: %s\n", why.c_str());
    // A lost connection maps to YM_CLI_NOCONN, apart from a refused or failed search, which gives
    // YM_CLI_FAILED.
    return got == YmClientConn::Lost ? YM_CLI_NOCONN : YM_CLI_FAILED;
}

// The context lines of rows [from, to): false when the server offers none
// (an older server sends the request back) or the connection failed (*st).
bool askContext(YmCliSession& session, YmSrchResultMsg& res, unsigned int from, unsigned int to,
                unsigned int width, YmCtxResultMsg* ctx, int* st) {
    std::vector<unsigned> records;
    // Each row's record number is read through _sortRes[i], the list order after any sort.
    for (unsigned int i = from; i < to; i++)
        records.push_back(
            unsigned(atoi(ymStd(res.getField(YmStr(res._sortRes[i]), YmField::Record)).c_str())));
    std::string why;
    bool offered = false;
    // A false return from contextLines is the only path that sets *st; when the server offers no
    // lines, offered stays false and *st keeps its value.
    if (!session.contextLines(records, width, ctx, &offered, &why)) {
        fprintf(stderr, "drusk: %s\n", why.c_str());
        *st = YM_CLI_NOCONN;
        return false;
    }
    return offered;
}

}  // namespace

// The sort cap in the help text is filled from YM_CLI_SORT_CAP, so the text and ymCliSearchRun's
// fetch limit agree.
void ymCliSearchUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] search [options] [query words...]\n"
            "  -d db         a database to search (repeat, or separate with commas);\n"
            "                default: the databases of the login's directory trees\n"
            "  -c            count the matching documents only\n"
            "  -m max        hits on a page (default 100)\n"
            "  --page N      the Nth page of -m hits (default 1)\n"
            "  --offset K    start after the first K hits\n"
            "  -n near       word distance of [ ] groups (default 10)\n"
            "  -t            expand query words through the thesaurus\n"
            "  -r            print every field of each hit, with its number and name\n"
            "  -o key        order by score (default), db, date or title; -z: db and\n"
            "                date descending. Any order but score sorts all hits, up to\n"
            "                the first %lu by score, then shows the page\n"
            "  --no-context  no line of context under each hit\n"
            "  -F field      the field the query words search (default 0: all text)\n"
            "  -q field:text another query field, e.g. -q '31:>19950101'\n"
            "Query language: a b (both), a | b, a OR b, ^a, NOT a, \"a phrase\", ( ),\n"
            "[a b] (near each other), * and ? in words; see drusk(1).\n"
            "A list that does not show every hit ends with \"hits A-B of N\".\n",
            YM_CLI_SORT_CAP);
}

int ymCliSearchParse(int argc, char** argv, YmCliSearchOpts* o) {
    // The long options map to letters absent from the short-option string, so --page, --offset,
    // --no-context and --help are reachable only by their long names.
    static const struct option longOpts[] = {{"page", required_argument, nullptr, 'P'},
                                             {"offset", required_argument, nullptr, 'K'},
                                             {"no-context", no_argument, nullptr, 'C'},
                                             {"help", no_argument, nullptr, 'h'},
                                             {nullptr, 0, nullptr, 0}};
    unsigned long field = 0, page = 0, offset = 0;
    bool haveOffset = false;
    optind = 0;  // a fresh scan of the command's own arguments
    // With opterr set, getopt prints its own message for an unknown option or a missing argument;
    // the default case then adds the usage.
    opterr = 1;
    int c;
    // The leading "+" stops the scan at the first query word, so options must come first: "search
    // foo -c" searches for "foo -c" instead of counting.
    while ((c = getopt_long(argc, argv, "+d:cm:n:tro:zF:q:", longOpts, nullptr)) != -1) {
        switch (c) {
            case 'h':
                ymCliSearchUsage(stdout);
                // --help gives YM_CLI_OK, a value of 0 or more, so ymCliSearch returns it without
                // searching.
                return YM_CLI_OK;
            case 'd':
                ymCliSplitList(optarg, &o->dbs);
                break;
            case 'c':
                o->count = true;
                break;
            case 't':
                o->thes = true;
                break;
            case 'r':
                o->raw = true;
                break;
            case 'z':
                o->reverse = true;
                break;
            case 'C':
                o->context = false;
                break;
            case 'm':
                if (!ymCliNumberOption('m', optarg, "a number of hits", UINT_MAX, &o->pageSize))
                    return YM_CLI_USAGE;
                // A page of 0 hits would leave nothing to show, so -m 0 is refused here.
                if (o->pageSize == 0) {
                    fprintf(stderr, "drusk: -m wants 1 hit or more\n");
                    return YM_CLI_USAGE;
                }
                break;
            case 'P':
                // page 0 means no --page was given, so --page 0 is refused to keep that meaning.
                if (!ymCliNumber(optarg, UINT_MAX, &page) || page == 0) {
                    fprintf(stderr, "drusk: --page wants a page number (1, 2, ...), not %s\n",
                            optarg);
                    return YM_CLI_USAGE;
                }
                break;
            case 'K':
                if (!ymCliNumber(optarg, UINT_MAX, &offset)) {
                    fprintf(stderr, "drusk: --offset wants a number of hits, not %s\n", optarg);
                    return YM_CLI_USAGE;
                }
                haveOffset = true;
                break;
            case 'n':
                if (!ymCliNumberOption('n', optarg, "a number of words", INT_MAX, &o->nearDist))
                    return YM_CLI_USAGE;
                break;
            case 'o': {
                const char* keys[] = {"score", "db", "date", "title"};
                // -1 marks "no key matched" until the loop finds one; with several -o options the
                // last one wins.
                o->sortKey = -1;
                for (int k = 0; k < 4; k++)
                    if (strcmp(optarg, keys[k]) == 0) o->sortKey = k;
                if (o->sortKey < 0) {
                    fprintf(stderr, "drusk: -o wants score, db, date or title, not %s\n", optarg);
                    return YM_CLI_USAGE;
                }
                break;
            }
            case 'F':
                if (!ymCliNumberOption('F', optarg, "a field number", INT_MAX, &field))
                    return YM_CLI_USAGE;
                break;
            case 'q': {
                // The split is at the first colon: "31:>19950101" gives field 31 and text
                // ">19950101", and later colons stay in the text; "31:" (no text) and ":x" (no
                // number) are refused.
                const char* colon = strchr(optarg, ':');
                unsigned long f;
                if (!colon ||
                    !ymCliNumber(std::string(optarg, size_t(colon - optarg)).c_str(), INT_MAX,
                                 &f) ||
                    !colon[1]) {
                    fprintf(stderr, "drusk: -q wants field:text, not %s\n", optarg);
                    return YM_CLI_USAGE;
                }
                o->fields.push_back({f, colon + 1});
                break;
            }
            default:
                ymCliSearchUsage(stderr);
                return YM_CLI_USAGE;
        }
    }
    if (page && haveOffset) {
        fprintf(stderr, "drusk: --page and --offset cannot go together\n");
        return YM_CLI_USAGE;
    }
    // The offset is computed after the loop so -m counts wherever it stands; e.g. --page 3 -m 20
    // gives offset 40.
    o->offset = page ? (page - 1) * o->pageSize : offset;
    std::string words;
    for (int i = optind; i < argc; i++) words += std::string(words.empty() ? "" : " ") + argv[i];
    // The query words go first, under -F's field or 0, joined by single spaces; e.g. "-F 5 a b"
    // gives the pair (5, "a b").
    if (!words.empty()) o->fields.insert(o->fields.begin(), {field, words});
    if (o->fields.empty()) {
        fprintf(stderr, "drusk: search: no query given\n");
        ymCliSearchUsage(stderr);
        return YM_CLI_USAGE;
    }
    for (const auto& f : o->fields) {
        // Each text becomes one line of the request, so a line break inside it would be read as
        // the next field number; page breaks are refused as well.
        if (f.second.find_first_of("\n\f") != std::string::npos) {
            fprintf(stderr, "drusk: a query text cannot hold line or page breaks\n");
            return YM_CLI_USAGE;
        }
    }
    // -1 marks good options; ymCliSearch returns any value of 0 or more as a status.
    return -1;
}

int ymCliSearchRun(YmCliSession& session, const YmCliSearchOpts& o, FILE* out, YmCliHitPage* page) {
    // The request is lines: field number, text, ...; an empty line ends it.
    std::string query;
    // Example: words "foo bar" plus -q 31:>19950101 give "0\nfoo bar\n31\n>19950101\n".
    for (const auto& f : o.fields) query += std::to_string(f.first) + "\n" + f.second + "\n";
    std::vector<std::string> dbs = o.dbs.empty() ? session.treeDatabases() : o.dbs;
    if (dbs.empty()) {
        fprintf(stderr, "drusk: search: name a database with -d (the login named none)\n");
        return YM_CLI_USAGE;
    }
    std::string dbList;
    for (const std::string& d : dbs) {
        if (d.find_first_of("\n\f") != std::string::npos) {
            fprintf(stderr, "drusk: a database name cannot hold line or page breaks\n");
            return YM_CLI_USAGE;
        }
        // Each database name ends with a line feed in dbList.
        dbList += d + "\n";
    }

    // The count first: the hits of the last search are what the context
    // lines are cut from.
    YmSrchResultMsg counted;
    // maxHits is 1 because only the count search's _hits is read.
    int st = askSearch(session, dbList, query, o, 1, true, &counted);
    if (st != YM_CLI_OK) return st;
    unsigned long total = counted._hits;
    if (o.count) {
        fprintf(out, "%lu document%s\n", total, total == 1 ? " matches" : "s match");
        // As grep: nothing found is status 1.
        return total ? YM_CLI_OK : YM_CLI_FAILED;
    }
    YmCliHitPage p;
    p.total = total;
    if (total == 0) {
        fprintf(out, "0 hits\n");
        if (page) *page = p;
        return YM_CLI_FAILED;
    }
    // -z alone also counts as sorting, so a reversed score order is sorted here too.
    bool sorting = o.sortKey != 0 || o.reverse;
    // Example: --page 3 -m 20 with 45 hits asks for 60, cut to 45 below; any sort asks for up to
    // YM_CLI_SORT_CAP whatever the page.
    unsigned long want = sorting ? YM_CLI_SORT_CAP : o.offset + o.pageSize;
    if (want > total) want = total;
    // q.maxHits is unsigned, so a larger want would wrap in askSearch.
    if (want > UINT_MAX) want = UINT_MAX;
    YmSrchResultMsg res;
    st = askSearch(session, dbList, query, o, want, false, &res);
    if (st != YM_CLI_OK) return st;
    // Documents gone since the count leave the list shorter.
    if (res._hits < want) p.total = total = res._hits;
    if (sorting) {
        res.sort(o.sortKey, !o.reverse);
        p.fetched = res._hits;
        // Example: 25000 hits with a cap of 10000 sorts only the 10000 best by score, sortedAll is
        // false and the note near the end says so.
        p.sortedAll = res._hits >= total;
    }
    // records keep every fetched hit, not only the page, in list order after any sort.
    for (unsigned int i = 0; i < res._hits; i++) p.records.push_back(res.get(int(i)));
    // An offset at or past the list's end, e.g. offset 60 over 45 hits, prints no table and fails,
    // but *page is still filled.
    if (o.offset >= res._hits) {
        if (page) *page = p;
        fprintf(stderr, "drusk: search: %lu hit%s, none from %lu on\n", total,
                total == 1 ? "" : "s", o.offset + 1);
        return YM_CLI_FAILED;
    }
    unsigned int from = unsigned(o.offset);
    // to stops at the page's end or the list's: offset 40, page size 20 and 45 hits give from 40,
    // to 45.
    unsigned int to =
        unsigned(o.offset + o.pageSize < res._hits ? o.offset + o.pageSize : res._hits);
    p.first = from + 1;

    if (o.raw) {
        printRaw(res, from, to, out);
    } else {
        YmCtxResultMsg ctx;
        bool haveCtx = false;
        if (o.context) {
            int cst = YM_CLI_OK;
            // columns never gives less than 40, so width is at least 36.
            unsigned int width = columns(out) - 4;
            bool cancelled = false;
            // Context is asked for in batches of YM_MAX_CONTEXT_HITS rows; the loop ends on a
            // connection failure, on a batch the server offers no lines for, or on a cancel seen
            // after a batch.
            for (unsigned int at = from; at < to && cst == YM_CLI_OK && !cancelled;
                 at += YM_MAX_CONTEXT_HITS) {
                YmCtxResultMsg part;
                unsigned int end = at + YM_MAX_CONTEXT_HITS < to ? at + YM_MAX_CONTEXT_HITS : to;
                // Breaking on an unoffered batch keeps the lines of earlier batches; haveCtx stays
                // false only when the first batch got none.
                if (!askContext(session, res, at, end, width, &part, &cst)) break;
                haveCtx = true;
                cancelled = session.contextCancelled();
                ctx._lines.insert(ctx._lines.end(), part._lines.begin(), part._lines.end());
            }
            // A lost connection returns before any table is printed.
            if (cst != YM_CLI_OK) return cst;
            // Interrupted: the hits with the lines that came, and a failure.
            if (cancelled) {
                printTable(res, from, to, &ctx, out);
                fprintf(stderr, "drusk: search: the context lines were cancelled\n");
                if (page) *page = p;
                return YM_CLI_FAILED;
            }
        }
        printTable(res, from, to, haveCtx ? &ctx : nullptr, out);
    }
    // The note appears only when the cap cut the sort short.
    if (sorting && !p.sortedAll)
        fprintf(out, "sorted the best %lu of %lu hits by score\n", p.fetched, total);
    // Only a partial view prints "hits A-B of N", e.g. "hits 41-45 of 45"; a list showing every
    // hit prints "N hits".
    if (from > 0 || to < total)
        fprintf(out, "hits %u-%u of %lu\n", from + 1, to, total);
    else
        fprintf(out, "%lu hit%s\n", total, total == 1 ? "" : "s");
    if (page) *page = p;
    return YM_CLI_OK;
}

int ymCliSearch(YmCliSession& session, int argc, char** argv) {
    YmCliSearchOpts o;
    int st = ymCliSearchParse(argc, argv, &o);
    // A value of 0 or more ends the command (a usage error or --help); -1 goes on to the search.
    if (st >= 0) return st;
    return ymCliSearchRun(session, o, stdout);
}
