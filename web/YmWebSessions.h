// The gateway's browser sessions: each holds one logged-in server
// connection and the last search, found by the random token of its cookie.
// The table is bounded (a new login beyond the bound is refused) and a
// session unused for the idle time is ended with its connection.
#ifndef YM_WEB_SESSIONS_H
#define YM_WEB_SESSIONS_H

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "YmClientConn.h"

struct YmWebSession {
    std::mutex lock;  // held while a request of this session runs
    YmClientConn conn;
    std::string csrf;  // the forms' token: a post without it is refused
    YmClientSearch last;  // the last search, whose hits the pages number
    std::chrono::steady_clock::time_point used;
};

// 128 random bits as 32 hex digits (from the system's random source).
std::string ymWebToken();

class YmWebSessions {
  public:
    YmWebSessions(size_t maxSessions, std::chrono::seconds idle) : _max(maxSessions), _idle(idle) {}
    ~YmWebSessions();

    // The session of the token, marked as used now; null when there is
    // none or it has expired.
    std::shared_ptr<YmWebSession> find(const std::string& token);
    // Adds a session (its csrf token set here) and returns its token;
    // empty when the table is full even after expired sessions are ended.
    std::string add(std::shared_ptr<YmWebSession> s);
    // Ends the session of the token (logout).
    void remove(const std::string& token);
    // Takes the session of the token out of the table without ending it:
    // for a caller that holds the session's lock and closes it itself.
    void drop(const std::string& token);
    // Ends the sessions idle for longer than the idle time.
    void expire();
    size_t size();

  private:
    // Ends sessions outside the table's lock: a session's own request may
    // be holding its connection.
    static void end(std::shared_ptr<YmWebSession> s);
    std::mutex _lock;
    std::map<std::string, std::shared_ptr<YmWebSession>> _table;
    size_t _max;
    std::chrono::seconds _idle;
};

#endif
