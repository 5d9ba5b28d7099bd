// The gateway's door; see YmWebDoor.h.
#include "YmWebDoor.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// The socket the HTTP library accepted last on this thread: it hands that
// connection's task to enqueue right after accepting it, on the same thread.
thread_local int tAccepted = -1;

// The slot of the connection this thread serves, and its door.
struct Serving {
    YmWebDoor* door = nullptr;
    void* slot = nullptr;
};
thread_local Serving tServing;

}  // namespace

// The library calls accept(2) from its listening thread. This definition,
// in the program, is the one it reaches: it accepts as accept(2) does and
// remembers the socket for enqueue.
extern "C" int accept(int fd, struct sockaddr* addr, socklen_t* len) {
    int c = accept4(fd, addr, len, 0);
    tAccepted = c;
    return c;
}

YmWebDoor::YmWebDoor(const YmWebDoorLimits& limits) : _limits(limits) {
    if (_limits.threads == 0) _limits.threads = 1;
    for (size_t i = 0; i < _limits.threads; i++) {
        _slots.emplace_back();
        Slot* slot = &_slots.back();
        _threads.emplace_back([this, slot] { work(slot); });
    }
    _watcher = std::thread([this] { watch(); });
}

YmWebDoor::~YmWebDoor() { shutdown(); }

void YmWebDoor::refuse(int fd) {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 44\r\nRetry-After: 5\r\nConnection: close\r\n\r\n"
        "The gateway is busy; try again in a moment.\n";
    // Best effort: the client may not read; the door does not wait for it.
    (void)!send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void YmWebDoor::enqueue(std::function<void()> fn) {
    int fd = tAccepted;
    tAccepted = -1;
    {
        std::lock_guard<std::mutex> g(_lock);
        bool full = _idle <= _jobs.size() && _jobs.size() - _idle >= _limits.queue;
        if (!full || fd < 0 || _stop) {
            _jobs.push_back({fd, std::move(fn)});
            _wake.notify_one();
            return;
        }
        _refused++;
    }
    // The task would close the socket; it is dropped, so the door does.
    refuse(fd);
}

void YmWebDoor::arm(Slot* slot, bool on) {
    std::lock_guard<std::mutex> g(_lock);
    slot->armed = on && slot->fd >= 0;
    if (slot->armed)
        slot->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(_limits.arrivalSec);
}

void YmWebDoor::arrived() {
    if (tServing.door) tServing.door->arm(static_cast<Slot*>(tServing.slot), false);
}

void YmWebDoor::answered() {
    if (tServing.door) tServing.door->arm(static_cast<Slot*>(tServing.slot), true);
}

void YmWebDoor::work(Slot* slot) {
    tServing = {this, slot};
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> l(_lock);
            _idle++;
            _wake.wait(l, [&] { return _stop || !_jobs.empty(); });
            _idle--;
            if (_jobs.empty()) break;  // stopping, nothing left
            job = std::move(_jobs.front());
            _jobs.pop_front();
            struct stat st;
            slot->fd = job.fd;
            slot->ino = job.fd >= 0 && fstat(job.fd, &st) == 0 ? st.st_ino : 0;
        }
        arm(slot, true);
        job.fn();
        std::lock_guard<std::mutex> g(_lock);
        slot->fd = -1;
        slot->armed = false;
    }
    tServing = {};
}

void YmWebDoor::watch() {
    std::unique_lock<std::mutex> l(_lock);
    while (!_stop) {
        _tick.wait_for(l, std::chrono::milliseconds(200));
        auto now = std::chrono::steady_clock::now();
        for (Slot& s : _slots) {
            if (!s.armed || now < s.deadline) continue;
            s.armed = false;
            // The task closes its socket before the slot is cleared: the
            // number may already name another connection's socket.
            struct stat st;
            if (fstat(s.fd, &st) == 0 && st.st_ino == s.ino) {
                ::shutdown(s.fd, SHUT_RDWR);
                _expired++;
            }
        }
    }
}

void YmWebDoor::shutdown() {
    {
        std::lock_guard<std::mutex> g(_lock);
        if (_stop && _threads.empty()) return;
        _stop = true;
    }
    _wake.notify_all();
    _tick.notify_all();
    for (std::thread& t : _threads) t.join();
    _threads.clear();
    if (_watcher.joinable()) _watcher.join();
}

size_t YmWebDoor::refused() {
    std::lock_guard<std::mutex> g(_lock);
    return _refused;
}

size_t YmWebDoor::expired() {
    std::lock_guard<std::mutex> g(_lock);
    return _expired;
}
