// The server as the benchmarks drive it: started on a free loopback port,
// connections that log in, searches in the users' query language, and the
// memory of a connection process.
#ifndef BENCH_SERVER_H
#define BENCH_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "YmClientConn.h"

namespace bench {

class Server {
public:
    ~Server() { stop(); }
    // Starts ymsvr with FULSEARCH=settings; false when it does not listen.
    bool start(const std::string& ymsvr, const std::string& settings);
    // Connects c and logs it in (the server answers searches of logged-in
    // connections only); false when it does not answer.
    bool open(YmClientConn* c) const;
    // The newest connection process the server forked, or -1.
    pid_t connectionPid() const;
    int port() const { return port_; }
    void stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// One search of text (field 0) in database db; returns the hits of the
// answer, *bytes its size. Exits on a failed search.
long search(YmClientConn& c, const std::string& db, const std::string& text, unsigned maxHits,
            bool count, long* bytes);

// The proportional set size of a process in MB (smaps_rollup), 0 if unknown.
double pssMB(pid_t pid);

}  // namespace bench

#endif
