// The server's login service. Answers the init request (201) with the user's
// capability flags, configuration texts and the directory trees this user
// may browse (205), answers the help request (601) with the help text (602),
// and finds out which user holds a document's lock (getLockInfo).
//
// Everything comes from plain text files in the data directories listed in
// FULSEARCH (else FULPATH), read anew at every request so that edits take
// effect at the next login:
//   druskvers       first line: the data version (the last directory wins)
//   druskadmin      name:excludes:f0:f1:f2:f3:f4:f5:f6:editSrc lines for
//                   groups and users; then druskadmin.local
//   druskdiradmin   directory command lines (the last directory wins)
//   drusktree       level|name|x|y|database lines; drusktree.local appended
//   druskhelp       help text, first directory only; druskhelp.local appended
//   <database>.cfg  a tree node naming a database without it is hidden
// Empty lines and lines starting with '#' are skipped everywhere.
#ifndef YM_INIT_MODEL_H
#define YM_INIT_MODEL_H

#include <string>
#include <vector>

#include "YmInitMsg.h"
#include "YmStr.h"
#include "YmStrArray.h"
#include "YmTypes.h"

class YmInitModel {
  public:
    YmInitModel();
    virtual void read();
    virtual void readTree(const YmStr& path);
    virtual void readHelp();
    virtual void readAdmin(const YmStr& path);
    virtual void readAdminFile(int fd);
    virtual void readCfgAdmin(const YmStr& path);
    virtual void readVersion(const YmStr& path);
    virtual void setCaps(const YmStr& line);
    virtual void setExclude(const YmStr& list);
    virtual ~YmInitModel();
    virtual const char* className() const { return "YmInitModel"; }

    // Registers 201 and 601, reads the directory list and the data version.
    // Returns 0, after printing why, when neither FULSEARCH nor FULPATH is
    // set.
    int init();

    static int requestInit(void* t, int flag, char* dataPtr, int len, char** res, int* rlen);
    // False for an init request that is no login (see YM_LOGIN_INVALID).
    static bool validLogin(const char* data, int len);
    static int requestHelp(void* t, int flag, char* dataPtr, int len, char** res, int* rlen);

    // The user name of the process holding a lock that conflicts with an
    // exclusive lock on the open file fd, as that process answers it (a line
    // with its newline, at most 119 characters), or null. Asks the holder
    // with SIGUSR2 and waits two seconds for its answer. The text lives in a
    // static buffer until the next call.
    static char* getLockInfo(int fd);

    // What the login decided, for the other services of this connection.
    // Before the first login nothing is allowed: no database, no editable
    // source.
    //
    // dbAllowed: false for a database named only in tree nodes that this
    // user's exclusions hid (searching or viewing it by name would reach
    // past the login); true for every other database.
    YmBool dbAllowed(const char* name) const;
    // The logged-in user's editable sources (from the admin files), empty
    // before a login.
    const YmStr& editSources() const;

    // The readers of readAdminFile and readTree on a text already read (an
    // admin file's; a tree file's with its .local part, from directory path).
    void readAdminText(const YmStr& text);
    void readTreeText(const YmStr& text, const YmStr& path);

    // Splits a FULSEARCH value at ",;: " into _publicPth, each ending in "/".
    void parsePath(const char* value);

    YmInitReqMsg _initReqMsg;
    YmInitResultMsg _initResultMsg;
    YmStrArray _publicPth;
    YmStr _dataVers;
    YmStr _editSrc;
    YmStr _dirCmdSrc;
    YmStr _localUsr;
    YmStr _server;
    YmStr _helpInfo;
    YmStrArray _treeExclude;
    YmStrArray _treeRoots;
    YmStrArray _treeBuff;
    YmBool _bCaps[YM_INIT_CAPS];

    // Set by a login of the connection; cleared by an init request that is
    // no login.
    YmBool _bLoggedIn = 0;
    // The databases this user's exclusions hid, kept from the last login.
    std::vector<std::string> _hiddenDBs;

  private:
    unsigned int checkTree(const YmStr& line);
    // 1 when the node is hidden; *byExclude tells whether an exclusion hid
    // it (rather than a missing settings file).
    int checkNode(const YmStr& inNode, const YmStr& db, const YmStr& pth, bool* byExclude = nullptr);
    // Database names of the tree nodes read by this login: shown, and hidden
    // by an exclusion (the node or one above it).
    std::vector<std::string> _treeDBsShown;
    std::vector<std::string> _treeDBsExcluded;
};

#endif
