// Why a search failed, in words: the server's explanation with the engine's
// error number spelled out, or, when the server gives none, what the query
// parser finds wrong with the query (the same parser the server runs).
#ifndef YM_CLIENT_FAILURE_H
#define YM_CLIENT_FAILURE_H

#include <string>

#include "YmClientConn.h"
#include "YmSrchMsg.h"

// The lines (without the program's name) that say why res, the answer to q,
// holds an error code: "the search failed" and a line on the cause.
std::string ymClientSearchFailure(const YmSrchResultMsg& res, const YmClientQuery& q);

#endif
