// The full-text engine's error numbers in words, as a search answer names
// them ("FT Error Code = N" in its additional information). The numbers are
// the engine's (ftft.h, FTE_*); clients read them here without the engine.
#ifndef YM_ENGINE_ERRORS_H
#define YM_ENGINE_ERRORS_H

// The text of an engine error number, or null for one it does not use.
inline const char* ymEngineErrorText(int code) {
    switch (code) {
        case 1:
            return "bad argument, or the search engine is not running";
        case 2:
            return "the server ran out of memory";
        case 3:
            return "no settings for this database";
        case 4:
            return "the database's index cannot be opened";
        case 5:
            return "malformed database name";
        case 6:
            return "the database's settings cannot be read";
        case 7:
            return "malformed query";
        case 8:
            return "a field that cannot be searched";
        case 9:
            return "a database that is not open";
        case 10:
            return "the database's storage failed";
        case 11:
            return "a date that cannot be read";
        case 12:
            return "too many databases or searches open";
        case 13:
            return "the query stands for more than the engine searches";
        case 46:
            return "the search was lost";
        case 47:
            return "no such document in the database";
        default:
            return nullptr;
    }
}

#endif
