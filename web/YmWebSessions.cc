// Browser sessions; see YmWebSessions.h.
#include "YmWebSessions.h"

#include <sys/random.h>

#include <cstdio>
#include <vector>

// Fills 16 bytes from getrandom, looping because one call may return fewer bytes than asked. It
// then writes each byte as two lowercase hex digits, so every token is 32 characters; a failed or
// empty read aborts the process instead of returning a short token.
std::string ymWebToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        // The system's random source does not fail once it is ready; a
        // predictable token would hand sessions to strangers, so stop.
        if (n <= 0) {
            perror("getrandom");
            abort();
        }
        got += size_t(n);
    }
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        // "%02x" keeps the leading zero (byte 0x0a gives "0a"), and hex holds the two digits plus
        // the terminator.
        snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

YmWebSessions::~YmWebSessions() {
    // Each remaining session is closed under its own lock, so a request still running in it
    // finishes first.
    for (auto& e : _table) end(e.second);
}

void YmWebSessions::end(std::shared_ptr<YmWebSession> s) {
    std::lock_guard<std::mutex> g(s->lock);
    s->conn.close();
}

std::shared_ptr<YmWebSession> YmWebSessions::find(const std::string& token) {
    std::lock_guard<std::mutex> g(_lock);
    auto it = _table.find(token);
    if (it == _table.end()) return nullptr;
    auto now = std::chrono::steady_clock::now();
    // An expired session is neither refreshed nor removed here; it keeps its slot until expire()
    // takes it out and closes it.
    if (now - it->second->used > _idle) return nullptr;  // expire() ends it
    it->second->used = now;
    return it->second;
}

std::string YmWebSessions::add(std::shared_ptr<YmWebSession> s) {
    // Expiring first frees the slots of idle sessions, so stale sessions alone never make add
    // refuse a login.
    expire();
    std::string token = ymWebToken();
    s->csrf = ymWebToken();
    s->used = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(_lock);
    // With _max 2 and two live sessions, 2 >= 2 returns "", and s stays out of the table for the
    // caller to close.
    if (_table.size() >= _max) return "";
    _table[token] = s;
    return token;
}

void YmWebSessions::remove(const std::string& token) {
    std::shared_ptr<YmWebSession> s;
    {
        std::lock_guard<std::mutex> g(_lock);
        auto it = _table.find(token);
        if (it == _table.end()) return;
        // The copied pointer keeps the session alive after erase, so it is closed only after the
        // table lock is released.
        s = it->second;
        _table.erase(it);
    }
    end(s);
}

void YmWebSessions::drop(const std::string& token) {
    std::lock_guard<std::mutex> g(_lock);
    // Unlike remove, the connection stays open; an unknown token erases nothing.
    _table.erase(token);
}

void YmWebSessions::expire() {
    std::vector<std::shared_ptr<YmWebSession>> gone;
    {
        std::lock_guard<std::mutex> g(_lock);
        auto now = std::chrono::steady_clock::now();
        for (auto it = _table.begin(); it != _table.end();) {
            // Only strictly longer than _idle counts: a session used exactly _idle ago stays.
            if (now - it->second->used > _idle) {
                gone.push_back(it->second);
                it = _table.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closing waits for each session's own lock, which a request may hold while it needs the table
    // lock (drop does), so it happens outside _lock.
    for (auto& s : gone) end(s);
}

size_t YmWebSessions::size() {
    std::lock_guard<std::mutex> g(_lock);
    return _table.size();
}
