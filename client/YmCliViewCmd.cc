// drusk view: shows a document, with the words the search found marked.
//
//   drusk view [document options] [-M auto|ansi|brackets|none] [-o file]
//              [query words...]
//
// The marks come from the server's answer: line, byte offset and length of
// each hit in the text it sends. On a terminal they are shown in reverse
// video (-M auto) through $PAGER (default less -R); -M brackets writes
// [[word]], -M none the plain text. -o writes the document to a file
// instead, with marks only when -M asks for them. An interrupt while the
// server formats the document cancels the display.
//
// Other media: an image (types 11, 17) is written as a PNG file, to -o or
// to the document's name with ".png" in the current folder; a presentation
// or 3-D scene (10, 16, 21) is saved as its bytes, to -o or under the
// document's own name; audio and video (19, 20) come without data, and the
// client names the file to play.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "YmCliCommands.h"
#include "YmCliDocAction.h"
#include "YmCliImage.h"
#include "YmDocMarks.h"
#include "YmMsgTypes.h"
#include "YmText.h"

namespace {

// The last component of the document's path; ext, when given, replaces
// its extension.
std::string localName(const std::string& path, const char* ext) {
    std::string base = path.substr(path.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") base = "document";
    if (ext) {
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);
        base += ext;
    }
    return base;
}

bool saveBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "drusk: view: cannot write %s\n", path.c_str());
    return ok;
}

// The media that are not shown as text; -1 for the others.
int viewMedia(YmDocResultMsg& res, int type, const std::string& outFile) {
    std::string doc = ymStd(res._bHdr ? res._hdr->_fname : res._fname);
    if (type == 11 || type == 17) {
        std::string path = outFile.empty() ? localName(doc, ".png") : outFile;
        res.parseAttrib();
        std::string why;
        if (!ymCliWritePng(path, type, res._docBuffer.data, res._docBuffer.slength - 1,
                           res._width, res._height, &why)) {
            fprintf(stderr, "drusk: view: %s: %s\n", doc.c_str(), why.c_str());
            return YM_CLI_FAILED;
        }
        fprintf(stderr, "drusk: view: image %ux%u written to %s\n", res._width, res._height,
                path.c_str());
        return YM_CLI_OK;
    }
    if (type == 10 || type == 16 || type == 21) {
        std::string bytes = ymStd(res._docBuffer);
        // The reader adds a NUL after the bytes of every document but images.
        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        std::string path = outFile.empty() ? localName(doc, nullptr) : outFile;
        if (!saveBytes(path, bytes)) return YM_CLI_FAILED;
        fprintf(stderr, "drusk: view: %s saved to %s (%zu bytes)\n",
                type == 21 ? "scene" : "presentation", path.c_str(), bytes.size());
        return YM_CLI_OK;
    }
    if (type == 19 || type == 20) {
        printf("%s document: play %s yourself\n", type == 19 ? "audio" : "video", doc.c_str());
        return YM_CLI_OK;
    }
    return -1;
}

}  // namespace

void ymCliViewUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] view [options] [query words...]\n"
            "Shows a document with the searched words marked.\n"
            "  -M how        marks: auto (reverse video on a terminal, else none),\n"
            "                ansi, brackets ([[word]]) or none; also in an -o file\n"
            "  -o file       write the document to a file instead (images: a PNG,\n"
            "                by default NAME.png in the current folder)\n"
            "On a terminal the text goes through $PAGER (default less -R).\n");
    ymCliDocUsage(out);
}

int ymCliView(YmCliSession& session, int argc, char** argv) {
    YmCliDocTarget t;
    std::string how = "auto", outFile;
    optind = 0;
    int c;
    while ((c = getopt(argc, argv, "+" YM_CLI_DOC_OPTS "M:o:")) != -1) {
        int taken = ymCliDocOption(c, optarg, &t);
        if (taken < 0) return YM_CLI_USAGE;
        if (taken) continue;
        if (c == 'M' && (!strcmp(optarg, "auto") || !strcmp(optarg, "ansi") ||
                         !strcmp(optarg, "brackets") || !strcmp(optarg, "none"))) {
            how = optarg;
        } else if (c == 'o') {
            outFile = optarg;
        } else {
            ymCliViewUsage(stderr);
            return YM_CLI_USAGE;
        }
    }

    int type = 0, flag = 0;
    YmDocResultMsg res;
    int st = ymCliDocAct(session, t, argc, argv, YM_DOC_VIEW, "", &type, &flag, &res);
    if (st != YM_CLI_OK) return st;
    if (type != YmMsgType::DocResult) return ymCliDocFailed("view", YM_DOC_VIEW, "", res);
    if (flag == -1) {
        fprintf(stderr, "drusk: view: the display was cancelled\n");
        return YM_CLI_FAILED;
    }
    int media = viewMedia(res, flag, outFile);
    if (media >= 0) return media;
    std::string text = ymStd(res._docBuffer);
    // The reader adds a NUL after the bytes of every text.
    if (!text.empty() && text.back() == '\0') text.pop_back();

    if (flag == 7)
        fprintf(stderr, "drusk: view: the document is PostScript; shown as it is stored\n");
    // A file gets marks only when they were asked for; a terminal gets them
    // in reverse video.
    bool toFile = !outFile.empty();
    bool tty = !toFile && isatty(1);
    if (how == "auto") how = tty ? "ansi" : "none";
    const char* on = how == "ansi" ? "\033[7m" : how == "brackets" ? "[[" : "";
    const char* off = how == "ansi" ? "\033[0m" : how == "brackets" ? "]]" : "";
    std::vector<YmDocMarkSpan> marks = res._bHdr && how != "none"
                                           ? ymDocMarkSpans(*res._hdr, text.size())
                                           : std::vector<YmDocMarkSpan>();
    std::string shown;
    size_t at = 0;
    for (const YmDocMarkSpan& sp : marks) {
        shown.append(text, at, sp.offset - at);
        shown += on;
        shown.append(text, sp.offset, sp.length);
        shown += off;
        at = sp.offset + sp.length;
    }
    shown.append(text, at, std::string::npos);

    if (toFile) return saveBytes(outFile, shown) ? YM_CLI_OK : YM_CLI_FAILED;
    if (tty && ymCliPage(shown)) return YM_CLI_OK;
    fwrite(shown.data(), 1, shown.size(), stdout);
    return YM_CLI_OK;
}

bool ymCliPage(const std::string& text) {
    // The user's own pager, run by the shell as other programs run $PAGER;
    // less -R shows the reverse video instead of its escape codes.
    const char* pager = getenv("PAGER");
    std::string cmd = pager && *pager ? pager : "less -R";
    if (cmd == "cat") return false;
    fflush(stdout);
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) return false;
    // A pager quit early closes the pipe: no signal, the rest is dropped.
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);
    fwrite(text.data(), 1, text.size(), p);
    int st = pclose(p);
    signal(SIGPIPE, old);
    // A pager that could not run (status 127) leaves the text unshown.
    return !(WIFEXITED(st) && WEXITSTATUS(st) == 127);
}
