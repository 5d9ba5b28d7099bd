// The media and program document models; see YmMediaModel.h.
#include "YmMediaModel.h"

#include <cstdio>
#include <cstring>

#include "YmImage.h"
#include "YmLimits.h"
#include "YmPlatform.h"
#include "YmScenra.h"
#include "YmShell.h"
#include "YmSlidra.h"
#include "YmText.h"

namespace {

// A document goes to the client in one frame with its header.
constexpr size_t kMaxDocBytes = YM_MAX_FRAME_LENGTH - 1024 * 1024;

}  // namespace

// ------------------------------------------------------------------- images

YmBool YmGraphicModel::readFile(YmStr fname) {
    // Clearing first means any failed read leaves _docBuffer empty and _docLen 0.
    _docBuffer.resize(0, 0);
    _docLen = 0;
    YmImage img;
    std::string name = ymStd(fname);
    if (!img.init(&name[0], _type)) return 0;
    _docBuffer.resize(img._imgsize);
    memcpy(_docBuffer.data, img._bits, img._imgsize);
    _docLen = img._imgsize;
    img.close();
    char size[32];
    // A 5 by 3 image gives _attrib "5;3".
    snprintf(size, sizeof size, "%d;%d", img._width, img._height);
    _attrib = size;
    return 1;
}

// The quoted name's percent signs are escaped, so the leading %s stays the only format directive.
YmStr YmGraphicModel::convertFax() { return ymStr("vxa2fax -m -o %s " + escapePercent(qname())); }

YmBool YmGraphicModel::fax(const char* inbuf) { return faxWith(inbuf, 0); }

// ----------------------------------------------------------------- programs

std::string YmExecModel::runCmd() {
    std::string cmd;
    // slength counts the terminating NUL, so a value above 1 means a non-empty client display.
    if (diffHost() && _client.slength > 1)
        cmd = "env " + ymShellQuote("DISPLAY=" + ymStd(_client)) + " ";
    return cmd + qname();
}

YmBool YmExecModel::readFile(YmStr) {
    _docBuffer = ymStr("Executing file: " + ymStd(_fname) + "\n");
    // _docLen leaves out the terminating NUL that ymStr stores.
    _docLen = _docBuffer.slength - 1;
    // The model's success is the command's outcome; the buffer text is set before it runs.
    return execCmd(runCmd().c_str());
}

// ------------------------------------------------ presentations and scenes

template <class Loader>
YmBool YmWholeFileModel<Loader>::readFile(YmStr) {
    // Cleared first, so an open, size or load failure leaves nothing to send.
    _docBuffer.resize(0, 0);
    _docLen = 0;
    Loader l(ymText(_fname));
    // A file too large to send is refused before it is read.
    if (l.open() != 0 || l._length > kMaxDocBytes || l.load() < 1) return 0;
    // _length is at most kMaxDocBytes here, so the cast to unsigned keeps it whole.
    _docBuffer.resize(unsigned(l._length));
    memcpy(_docBuffer.data, l._buff, l._length);
    _docLen = unsigned(l._length);
    l.close();
    return 1;
}

// The template's members are defined only in this file, so both loaders are instantiated here.
template class YmWholeFileModel<YmSlidra>;
template class YmWholeFileModel<YmScenra>;

YmStr YmSlidraModel::filter() {
    return ymStr(ymShellPath(ymPath(YmPath::Slidra)) + " -p " + qname());
}

YmStr YmScenraModel::filter() { return ymStr(ymShellPath(ymPath(YmPath::Scenview)) + " " + qname()); }

// ------------------------------------------------------------ audio, video

YmBool YmAudioModel::readFile(YmStr) {
    // Audio sends no bytes and always succeeds.
    _docBuffer.resize(0, 0);
    _docLen = 0;
    return 1;
}

YmBool YmVideoModel::readFile(YmStr) {
    _docBuffer.resize(0, 0);
    _docLen = 0;
    return 1;
}
