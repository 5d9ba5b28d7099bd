// What a document shows: its type, and its displayed text made by the same
// formatter command lines that the server's document models run.
#ifndef FT_FORMAT_H
#define FT_FORMAT_H

#include <string>

namespace ft {

// Document types (the catalogue's field 99).
enum DocType {
    kText = 1,
    kTroff = 3,
    kMan = 4,
    kMm = 5,
    kPacked = 8,
    kCompressed = 9,
    kRgbImage = 11,
};

// The type from the file's name (ymDocTypeOfName, the guess drusk makes too)
// and its first bytes; 0 for a binary file of no known type. A compressed
// file (.gz, .Z) is a manual page when its name says so (name.1.gz) or when
// it unpacks to a ".TH" request, else compressed text (9); a file so named
// that is not compressed data stays type 9, which zcat refuses.
int detectType(const std::string& name, const std::string& head);

// True for the types whose displayed text is the file as stored, or made by
// a formatter; the other types have no text.
bool hasText(int type);

// True for the types whose text a formatter lays out (and hyphenates at
// line ends).
inline bool formatterOutput(int type) { return type == kTroff || type == kMan || type == kMm; }

// The shell command that writes the displayed text of a document of that
// type to standard output, the file name quoted; "" when the file is shown
// as stored. Programs are taken under the platform root. A manual page
// whose file is compressed data goes through zcat before tbl and nroff.
std::string filterCommand(int type, const std::string& path);

// The displayed text of a document. false with *why when the file cannot be
// read or its formatter fails.
bool displayedText(int type, const std::string& path, std::string* text, std::string* why);

// A title from the displayed text (its first 400 lines): a manual page's
// NAME section, else the first line that holds a letter or digit, trimmed,
// passing over lines inside a fenced code block (``` or ~~~), comment lines
// starting ".. " and an editor's mode line ("-*- text -*-"); when that line
// is a Markdown heading ("# Title", up to six "#") the "#"s are dropped. A
// heading further down never wins over the first line; a rule line of
// = or - under or over the title has no letter and is passed over. ""
// when no line qualifies. A longer title is cut to at most 200 bytes where
// a word ends ("" when no word ends within them).
std::string deriveTitle(int type, const std::string& text);

}  // namespace ft

#endif
