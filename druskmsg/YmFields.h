// The field numbers of the protocol, shared by client and server, sorted by
// number: the fields of a hit record and of a document header ("field LF
// value LF ..."), and the query fields of a search request.
#ifndef YM_FIELDS_H
#define YM_FIELDS_H

namespace YmField {

constexpr int AllText = 0;       // query: every word of the document
constexpr int Created = 27;      // date YYYYMMDD
constexpr int Modified = 31;     // date YYYYMMDD
constexpr int Owner = 97;
constexpr int Type = 99;         // the document type (a number)
constexpr int File = 100;        // the document's file on the server
constexpr int Title = 110;       // a record holds it as field 299's title
constexpr int Code = 111;        // "database document-number"
constexpr int Security = 112;    // a number
constexpr int Components = 113;
constexpr int Number114 = 114;   // sorted as a number
constexpr int Score = 255;       // relevance, a number
constexpr int Marks = 256;       // where the searched words lie
constexpr int Record = 299;      // the record's number in its search

}  // namespace YmField

// The name people see for a field ("title", "modified", ...), or null for
// a number that has none.
inline const char* ymFieldName(int field) {
    switch (field) {
        case YmField::Created:
            return "created";
        case YmField::Modified:
            return "modified";
        case YmField::Owner:
            return "owner";
        case YmField::Type:
            return "type";
        case YmField::File:
            return "file";
        case YmField::Title:
            return "title";
        case YmField::Code:
            return "code";
        case YmField::Security:
            return "security";
        case YmField::Components:
            return "components";
        case YmField::Score:
            return "score";
        case YmField::Marks:
            return "marks";
        case YmField::Record:
            return "record";
        default:
            return nullptr;
    }
}

#endif
