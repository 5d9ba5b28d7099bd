// The document service; see YmDocModelMgr.h.
#include "YmDocModelMgr.h"

#include <string>

#include "YmDocAccess.h"
#include "YmDocModel.h"
#include "YmInitModel.h"
#include "YmMediaModel.h"
#include "YmDocMsg.h"
#include "YmMsgField.h"
#include "YmMsgTypes.h"
#include "YmServer.h"
#include "YmText.h"
#include "YmTmpFile.h"
#include "mps.h"

// Shared by create and requestAction: emptied at the start of each request and of each file-list
// entry, then filled with a refusal reason or the fax text and sent as the attribute of the
// answer.
YmStr YmDocModelMgr::_infoString;
// Set only by cancelDisplaySignal and cleared at the start of each requestAction; if it is set
// when the result goes out, the result's type becomes -1.
volatile sig_atomic_t YmDocModelMgr::_dCancel = 0;

namespace {

// Types 1 to 9 are exactly the ones modelFor maps to the text family, and only these receive the
// search-side marks.
bool isTextType(int type) { return (type >= 1 && type <= 9); }

// The scene, audio and video models are only ever viewed: any other action
// on them does nothing and succeeds.
bool viewOnly(int type) { return type == 19 || type == 20 || type == 21; }

// The models that get the client's display name (only the program model
// uses it).
bool takesClient(int type) { return type != 11 && type != 17 && !isTextType(type); }

// The data of a document that is PostScript rather than text.
bool isPostScript(const YmStr& data) {
    // Here slength - 1 is the data length, as in the other empty checks in this file. The data
    // must hold at least four bytes and begin with "%!": "%!PS" has length 4 and passes.
    return data.slength - 1 > 3 && data.data[0] == '%' && data.data[1] == '!';
}

}  // namespace

YmDocModelMgr::YmDocModelMgr() {}

YmDocModelMgr::~YmDocModelMgr() {}

void YmDocModelMgr::init() {
    theMPS->Register(YmMsgType::DocAction, requestAction, this);
    theMPS->Register(YmMsgType::DisplayCancel, requestCancelDisplay, this);
    // A connection process terminated during a step takes its temporary
    // files and running commands with it.
    ymCleanupOnTerm();
}

void YmDocModelMgr::cancelDisplaySignal(int) {
    _dCancel = 1;
    // Further SIGIO is ignored until the next requestAction installs the handler again, so
    // repeated client data sets the flag only once.
    signal(SIGIO, SIG_IGN);
}

int YmDocModelMgr::requestCancelDisplay(void*, int, char*, int, char**, int*) {
    // The cancel message has the same effect as the signal: it only raises the flag that the
    // running request checks when it sends its result.
    cancelDisplaySignal(SIGIO);
    return 1;
}

YmDocModel* YmDocModelMgr::modelFor(int type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return new YmTextModel;
        case 3:
            return new YmTroffModel;
        case 4:
            return new YmManModel;
        case 5:
            return new YmMmModel;
        case 8:
            return new YmPcatModel;
        case 9:
            return new YmZcatModel;
        case 10:
        case 16:
            return new YmSlidraModel;
        case 11:
        case 17:
            return new YmGraphicModel;
        case 13:
        case 14:
            return new YmExecModel;
        case 19:
            return new YmAudioModel;
        case 20:
            return new YmVideoModel;
        case 21:
            return new YmScenraModel;
        default:
            // 12, 15, 18 and numbers outside 1 to 21 have no model.
            return nullptr;
    }
}

const char* YmDocModelMgr::forbiddenAction(int da) {
    // Capability flag N-1 allows action N: view 0, print 1, copy 2, fax 3,
    // mail 4. Viewing is not gated by a flag.
    if (!theInitModel || da < YM_DOC_PRINT || da > YM_DOC_MAIL || theInitModel->_bCaps[da - 1])
        return nullptr;
    switch (da) {
        case YM_DOC_PRINT:
            return "this login may not print";
        case YM_DOC_COPY:
            return "this login may not copy documents";
        case YM_DOC_FAX:
            return "this login may not fax";
        // Only mail reaches this branch, because the range check above admits nothing but print,
        // copy, fax and mail.
        default:
            return "this login may not mail";
    }
}

YmDocModel* YmDocModelMgr::create(const char* fname, int type, const char* client, int da,
                                  const char* action, const YmStr& marks, int* docErr,
                                  const char* reqName) {
    // The login's flags, not the client, decide what may be done.
    if (const char* why = forbiddenAction(da)) {
        *docErr = 1;
        _infoString = why;
        return nullptr;
    }
    YmDocModel* m = modelFor(type);
    if (!m) {
        *docErr = 1;
        // A type without a model fails before init. A file-list line with no type field arrives
        // here as type 0.
        _infoString = ymStr("the server cannot show documents of type " + std::to_string(type));
        return nullptr;
    }
    // Only the text family gets the marks; only the program and media
    // models other than the image model get the client's display name.
    m->init(fname, type, isTextType(type) ? ymText(marks) : nullptr,
            takesClient(type) ? client : nullptr);
    m->setReqName(reqName);
    YmBool ok = 1;
    // A view-only type with any action but viewing becomes case 0. ok stays 1 and *docErr is
    // untouched, so the model is closed and the caller sends no answer.
    switch (viewOnly(type) && da != 1 ? 0 : da) {
        case 1:
            // The model is returned still open; its buffer stays valid until the caller's
            // closeDoc.
            if (m->openDoc()) return m;
            ok = 0;
            break;
        case 2:
            ok = m->print(action);
            break;
        case 3:
            ok = m->copy(action);
            break;
        case 4:
            ok = m->fax(action);
            // The fax text is taken whether or not the fax succeeded. Error code 2 tells the
            // client that the fax service took the fax.
            _infoString = m->_attrib;
            if (ok) *docErr = 2;
            break;
        case 5:
            ok = m->email(action);
            break;
        default:
            break;
    }
    // The model's reason replaces _infoString only when nothing is there yet, so a fax's text is
    // never overwritten.
    if (!ok) {
        *docErr = 1;
        // A copy or mail the model refused says why (the fax's text is
        // already there).
        if ((da == 3 || da == 5) && _infoString.slength < 2) _infoString = m->_attrib;
    }
    m->closeDoc();
    delete m;
    return nullptr;
}

int YmDocModelMgr::requestAction(void* t, int, char* dataPtr, int len, char**, int*) {
    YmDocModelMgr* self = static_cast<YmDocModelMgr*>(t);
    _dCancel = 0;
    signal(SIGIO, cancelDisplaySignal);

    YmDocActionMsg req;
    YmDocResultMsg res;
    int err = 0;
    _infoString.resize(0, 0);
    res.init();
    // A negative length is read as an empty message.
    req.readIn(dataPtr, len > 0 ? unsigned(len) : 0);
    YmStr marks;
    if (req._bHdr) marks = req._hdr->_markLine;

    YmDocAccess access;
    access.load();
    std::string path;

    // For a file list, each "path;type" line is handled on its own. Only failures are answered,
    // and marks are never passed.
    if (req._bFlist) {
        YmStr list = req._flist;
        unsigned int posn = 0;
        while (posn < list.slength - 1) {
            YmStr line = list.token(posn, '\n');
            // An empty line ends the list, even if more text follows.
            if (line.slength < 2) break;
            unsigned int lp = 0;
            YmStr fname = line.token(lp, ';');
            int type = lp < line.slength - 1 ? ymMsgAtoi(line.token(lp, ';')) : 0;
            _infoString.resize(0, 0);
            err = 0;
            if (access.allowed(ymText(fname), &path)) {
                YmDocModel* m = self->create(path.c_str(), type, ymText(req._client), req._action,
                                             ymText(req._actionStr), YmStr(), &err, ymText(fname));
                // A successful view inside a list yields a model whose data is dropped unsent.
                if (m) {
                    m->closeDoc();
                    delete m;
                }
            } else {
                err = 1;
                _infoString = "no such document in the knowledge base";
            }
            // The answer is reinitialised for each failed file, so fields from an earlier failure
            // do not carry over.
            if (err != 0) {
                res.init();
                res.setErrCode(err);
                res.setFname(ymText(fname));
                res.setType(type);
                res.setIndex(req._index);
                res.setForceView(req._bForceView);
                if (_infoString.slength > 1) res.setAttrib(ymText(_infoString));
                res.send(YmMsgType::DocError);
            }
        }
        // SIGIO is ignored again before returning, so data arriving between requests does not mark
        // a cancel.
        signal(SIGIO, SIG_IGN);
        return 1;
    }

    YmDocModel* m = nullptr;
    if (access.allowed(ymText(req._fname), &path))
        m = self->create(path.c_str(), req._type, ymText(req._client), req._action,
                         ymText(req._actionStr), marks, &err, ymText(req._fname));
    else {
        err = 1;
        _infoString = "no such document in the knowledge base";
    }

    res.setErrCode(err);
    res.setIndex(req._index);
    res.setForceView(req._bForceView);
    // With a header, the model's converted marks replace the request's marks line, and the header
    // goes back in place of the name and type.
    if (m && req._bHdr) {
        req._hdr->setMarkLine(ymText(m->_marks));
        res.setHdr(req._hdr->hdrLine(1));
    } else {
        res.setFname(ymText(req._fname));
        res.setType(req._type);
    }

    // A model with no error exists only after a successful view. A print, copy or mail that
    // succeeds, and a view-only type given another action, fall through both branches and get no
    // answer.
    if (m && err == 0) {
        res.setAttrib(ymText(m->_attrib));
        char* data = m->docBuffer();
        // docBuffer is null when the model holds fewer than 2 bytes; the length is then sent as 0.
        res.setDocBuff(data, data ? m->_docLen : 0);
        // Plain text that turns out to be PostScript is relabelled as type 7 in the answer.
        if (req._action == YM_DOC_VIEW && (req._type == 1 || req._type == 2) &&
            isPostScript(res._docBuffer))
            res.setType(7);
        if (_dCancel) res.setType(-1);
        res.send(YmMsgType::DocResult);
    } else if (err != 0) {
        if (_infoString.slength > 1) res.setAttrib(ymText(_infoString));
        res.send(YmMsgType::DocError);
    }

    // The model is closed only after the result has been sent, because the sent data points into
    // its buffer.
    if (m) {
        m->closeDoc();
        delete m;
    }
    signal(SIGIO, SIG_IGN);
    return 1;
}
