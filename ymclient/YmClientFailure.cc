// Why a search failed; see YmClientFailure.h.
#include "YmClientFailure.h"

#include <cstdlib>

#include "YmEngineErrors.h"
#include "YmParser.h"
#include "YmText.h"

std::string ymClientSearchFailure(const YmSrchResultMsg& res, const YmClientQuery& q) {
    std::string out = "the search failed\n";
    std::string info = ymStd(res._srBkTag);
    size_t b = info.find_first_not_of('\n');
    info = b == std::string::npos ? "" : info.substr(b);
    // A server that says what was wrong with the query.
    size_t query = info.find("    Query = ");
    if (query != std::string::npos) {
        size_t end = info.find('\n', query);
        return out + "query error: " + info.substr(query + 12, end == std::string::npos ? end : end - query - 12);
    }
    if (!info.empty()) {
        size_t at = info.find("FT Error Code = ");
        const char* words =
            at == std::string::npos ? nullptr : ymEngineErrorText(atoi(info.c_str() + at + 16));
        return out + info + (words ? std::string(" (") + words + ")" : "");
    }
    // An older server does not say what was wrong with a query: the same
    // parser tells it here.
    YmParser p;
    p.init();
    if (!p.parse(q.lines.c_str()))
        return out + "query error " + std::to_string(p._pError) + ": " + p.getErrMsg();
    std::string names;
    for (size_t at = 0; at < q.dbList.size();) {
        size_t lf = q.dbList.find('\n', at);
        if (lf == std::string::npos) lf = q.dbList.size();
        if (lf > at) names += (names.empty() ? "" : ", ") + q.dbList.substr(at, lf - at);
        at = lf + 1;
    }
    return out + "none of the databases named (" + names +
           ") can be searched: unknown, unreadable or empty";
}
