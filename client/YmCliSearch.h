// The search of the client program, shared by the search command and the
// shell: its options, one page of hits fetched from the server (with the
// true total and, where the server offers them, context lines), and the
// ways of printing it.
//
// A page: the server returns the best hits first and has no offset, so page
// p of size m asks for the first p * m hits and shows the last m of them.
// Its total comes from a count-only search sent first (the server keeps the
// records of the last search for the context lines, so the count must not
// come after). Sorting by anything but the score fetches every hit, up to
// YM_CLI_SORT_CAP, sorts them, then cuts the page.
#ifndef YM_CLI_SEARCH_H
#define YM_CLI_SEARCH_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "YmCliSession.h"

// Most hits fetched to sort them by date, title or database.
constexpr unsigned long YM_CLI_SORT_CAP = 10000;

struct YmCliSearchOpts {
    std::vector<std::string> dbs;
    std::vector<std::pair<unsigned long, std::string>> fields;  // query fields
    bool count = false, thes = false, raw = false, reverse = false, context = true;
    unsigned long pageSize = 100, nearDist = 10, offset = 0;
    int sortKey = 0;  // 0 score, 1 db, 2 date, 3 title
};

// Reads the search command's options and query words (argv[0] is the
// command's name). -1 when they are good, else a YM_CLI_ status after a
// message on standard error. --help prints the usage and gives YM_CLI_OK.
int ymCliSearchParse(int argc, char** argv, YmCliSearchOpts* o);

// One page of hits, as printed.
struct YmCliHitPage {
    unsigned long total = 0;           // hits of the query
    unsigned long first = 0;           // number of the first hit shown (1-based), 0: none
    unsigned long fetched = 0;         // hits sorted when the list was sorted
    bool sortedAll = true;             // every hit was sorted (none past the cap)
    std::vector<std::string> records;  // every hit fetched, in list order, with its offsets line
};

// Runs the search of o and prints its page on out (the table or raw
// records, context lines, and the "hits A-B of N" line); a count-only
// search prints the count. Fills *page when given. Returns a YM_CLI_ status;
// failures are explained on standard error.
int ymCliSearchRun(YmCliSession& session, const YmCliSearchOpts& o, FILE* out,
                   YmCliHitPage* page = nullptr);



#endif
