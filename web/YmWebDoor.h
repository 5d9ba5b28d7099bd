// The gateway's door: the threads that serve HTTP connections, a bound on
// the connections waiting for one, and a deadline for each request to
// arrive, so that a few slow or stalled clients cannot hold every thread.
//
// - threads: connections served at once;
// - queue:   connections waiting beyond those; one more is answered 503
//            at once and closed;
// - arrival: a request (its line, headers and body) must arrive within this
//            many seconds of its connection being taken up, or of the
//            previous answer on a kept-alive connection; a connection that
//            sends slower is shut down. Once a request has arrived, its
//            handler's waits are bounded by the server's answer timeout.
//
// The HTTP library accepts connections itself and hands the door a task
// without its socket; the door learns the socket from the accept the
// library has just made on the same thread (see YmWebDoor.cc).
#ifndef YM_WEB_DOOR_H
#define YM_WEB_DOOR_H

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

struct YmWebDoorLimits {
    size_t threads = 32;
    size_t queue = 64;
    int arrivalSec = 10;
};

class YmWebDoor : public httplib::TaskQueue {
  public:
    explicit YmWebDoor(const YmWebDoorLimits& limits);
    ~YmWebDoor() override;

    void enqueue(std::function<void()> fn) override;
    // Serves what is queued, then ends the threads.
    void shutdown() override;

    // Called on a serving thread: its request has arrived whole (the
    // deadline is off while the page is made), or has been answered (the
    // next one on the connection has its deadline from now).
    static void arrived();
    static void answered();

    // Connections answered 503, and connections shut down for arriving too
    // slowly, so far.
    size_t refused();
    size_t expired();

  private:
    struct Job {
        int fd;  // -1: unknown, served without a deadline
        std::function<void()> fn;
    };
    struct Slot {
        int fd = -1;
        ino_t ino = 0;
        std::chrono::steady_clock::time_point deadline;
        bool armed = false;
    };
    void work(Slot* slot);
    void watch();
    void arm(Slot* slot, bool on);
    static void refuse(int fd);

    YmWebDoorLimits _limits;
    std::mutex _lock;
    std::condition_variable _wake, _tick;
    std::deque<Job> _jobs;
    std::list<Slot> _slots;  // one per thread; a list, so that pointers stay
    std::vector<std::thread> _threads;
    std::thread _watcher;
    size_t _idle = 0, _refused = 0, _expired = 0;
    bool _stop = false;
};

#endif
