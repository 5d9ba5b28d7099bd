// The virtual X server, child programs and screenshots of the samples'
// tests (see YmXvfb.h).
#include "YmXvfb.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// The environment that execle hands to a child, after the child has applied its own setenv and
// unsetenv calls.
extern char** environ;

namespace {

// Uses the monotonic clock, so the deadlines built from it do not move when the wall clock is set.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void nap(double s) {
    // Splits the seconds into whole and fractional parts; for example, 0.02 becomes {0, 20000000}
    // nanoseconds.
    timespec t{static_cast<time_t>(s), static_cast<long>((s - static_cast<time_t>(s)) * 1e9)};
    nanosleep(&t, nullptr);
}

std::string tempFile(const char* what) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ym-" + what + "-XXXXXX";
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    // mkstemp replaces the XXXXXX and creates the file. The path is what matters, because children
    // later reopen it with O_TRUNC and no O_CREAT, so the file must already exist. An empty result
    // means failure.
    int fd = mkstemp(buf.data());
    if (fd < 0) return "";
    close(fd);
    return buf.data();
}

// A missing or unreadable file gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reaps pid within seconds; SIGKILL and a last reap after that. True when
// it ended by itself.
bool reap(pid_t pid, double seconds, int* st) {
    double end = now() + seconds;
    for (;;) {
        pid_t r = waitpid(pid, st, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            *st = -1;  // reaped elsewhere: neither an exit nor a signal
            return true;
        }
        // The deadline is checked only after one waitpid, so with 0 seconds the child still gets
        // one look before it is killed. YmChild::wait(0) relies on this.
        if (now() > end) break;
        nap(0.02);
    }
    // SIGKILL cannot be caught, so the blocking waitpid that follows returns; the loop retries
    // only when a signal interrupts it.
    kill(pid, SIGKILL);
    while (waitpid(pid, st, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// The test only looks: a window that vanishes between two questions is no
// reason to end the test process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string ymBinPath(const std::string& name) {
    // With YM_BIN_DIR unset, the path is relative to the current directory, for example
    // "./winlet".
    const char* dir = getenv("YM_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

bool YmXvfb::installed() {
    const char* path = getenv("PATH");
    // getline splits on ':'. Empty entries are skipped rather than taken as the current directory.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((d + "/Xvfb").c_str(), X_OK) == 0) return true;
    return false;
}

bool YmXvfb::start() {
    // While a server is running, start does nothing more and reports success.
    if (_pid > 0) return true;
    _logPath = tempFile("xvfb");
    int fds[2];
    if (_logPath.empty() || pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child keeps only the pipe's write end. Its number is given to Xvfb with -displayfd,
        // and Xvfb writes the display number there.
        close(fds[0]);
        int log = open(_logPath.c_str(), O_WRONLY | O_TRUNC);
        int null = open("/dev/null", O_RDWR);
        if (log >= 0) dup2(log, 1), dup2(log, 2);
        if (null >= 0) dup2(null, 0);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "+iglx",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // _exit skips atexit handlers and the stdio buffers copied from the test process. The
        // status 127 shows up only in the server log path, because start then times out or sees
        // EOF.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the server dies without writing,
    // which ends the wait early.
    close(fds[1]);
    _pid = pid;
    // The server writes its display number once it accepts clients.
    std::string got;
    double end = now() + 20;
    // Polling in 100 ms steps keeps the 20-second deadline checked even when nothing arrives.
    while (got.find('\n') == std::string::npos && now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        char buf[32];
        ssize_t r = read(fds[0], buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, r);
    }
    close(fds[0]);
    if (got.find('\n') == std::string::npos) {
        stop();
        return false;
    }
    // atoi takes the leading digits, so "1\n" gives display number 1.
    _number = atoi(got.c_str());
    return true;
}

void YmXvfb::stop() {
    if (_pid <= 0) return;
    // A frozen server would leave SIGTERM pending, so it is continued first; otherwise every stop
    // after freeze would wait the full 10 s and end in SIGKILL.
    kill(_pid, SIGCONT);
    kill(_pid, SIGTERM);
    int st;
    reap(_pid, 10, &st);
    _pid = -1;
    if (!_logPath.empty()) unlink(_logPath.c_str());
}

void YmXvfb::freeze() {
    if (_pid > 0) kill(_pid, SIGSTOP);
}

void YmXvfb::thaw() {
    if (_pid > 0) kill(_pid, SIGCONT);
}

std::string YmXvfb::log() const { return _logPath.empty() ? "" : slurp(_logPath); }

// Waiting 0 seconds checks once and then kills, so no child outlives its YmChild.
YmChild::~YmChild() {
    if (_pid > 0) wait(0);
    if (!_errPath.empty()) unlink(_errPath.c_str());
}

bool YmChild::start(const std::string& path, const std::vector<std::string>& env) {
    _errPath = tempFile("child");
    if (_errPath.empty()) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The settings are applied in the child after fork, so the test process's own environment
        // never changes. "DISPLAY=" sets it empty, while "DISPLAY" removes it.
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        int err = open(_errPath.c_str(), O_WRONLY | O_TRUNC);
        int null = open("/dev/null", O_RDWR);
        if (err >= 0) dup2(err, 2);
        if (null >= 0) dup2(null, 0), dup2(null, 1);
        // execle does not search PATH, so path must name the file itself, as ymBinPath does.
        execle(path.c_str(), path.c_str(), static_cast<char*>(nullptr), environ);
        _exit(127);
    }
    _pid = pid;
    return true;
}

YmExit YmChild::wait(double seconds) {
    YmExit e;
    if (_pid <= 0) return e;
    int st = 0;
    // After an overrun, st holds the SIGKILL status, so the result has exited false and status 9.
    e.overran = !reap(_pid, seconds, &st);
    _pid = -1;
    if (WIFEXITED(st)) {
        e.exited = true;
        e.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        e.status = WTERMSIG(st);
    }
    // The file is read after the child has ended, so it holds all of its standard error.
    e.err = slurp(_errPath);
    return e;
}

uint32_t YmShot::at(int x, int y) const {
    // Outside the shot the value has the top byte set, which no 0xRRGGBB pixel has, so it never
    // equals a colour.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
    return px[static_cast<size_t>(y) * width + x];
}

YmScreen::~YmScreen() {
    if (_dpy) XCloseDisplay(_dpy);
}

bool YmScreen::open(const std::string& name) {
    // The handler is process-wide and is set before any request, so a failed XGetWindowAttributes
    // or XGetImage returns failure instead of exiting.
    XSetErrorHandler(ignoreXError);
    _dpy = XOpenDisplay(name.c_str());
    return _dpy != nullptr;
}

std::vector<YmWin> YmScreen::windows() {
    std::vector<YmWin> out;
    if (!_dpy) return out;
    Window root = DefaultRootWindow(_dpy), parent, *kids = nullptr;
    unsigned n = 0;
    // Only the root's direct children are listed. Their geometry is relative to the root, which is
    // why it serves as screen coordinates.
    if (!XQueryTree(_dpy, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        // Windows the server no longer knows, and windows not viewable, are skipped.
        if (!XGetWindowAttributes(_dpy, kids[i], &a) || a.map_state != IsViewable) continue;
        YmWin w;
        w.id = kids[i];
        w.x = a.x, w.y = a.y, w.width = a.width, w.height = a.height;
        char* title = nullptr;
        if (XFetchName(_dpy, kids[i], &title) && title) {
            w.title = title;
            XFree(title);
        }
        out.push_back(w);
    }
    if (kids) XFree(kids);
    return out;
}

bool YmScreen::waitWindow(YmWin* out, const std::function<bool(const YmWin&)>& match,
                          double seconds) {
    double end = now() + seconds;
    // The do-while scans at least once, even with 0 seconds, then every 50 ms.
    do {
        for (const YmWin& w : windows())
            if (match(w)) {
                *out = w;
                return true;
            }
        nap(0.05);
    } while (now() < end);
    return false;
}

YmShot YmScreen::shoot(int x, int y, int width, int height) {
    YmShot s;
    if (!_dpy) return s;
    // Reads from the root window, so anything covering the rectangle is captured too. A request
    // the server rejects gives null and an empty shot.
    XImage* img = XGetImage(_dpy, DefaultRootWindow(_dpy), x, y, width, height, AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = width, s.height = height;
    s.px.resize(static_cast<size_t>(width) * height);
    // The server is 24-bit true colour: 8 bits a channel at the visual's masks.
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, shift++;
        return static_cast<uint32_t>((p >> shift) & 0xff);
    };
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            unsigned long p = XGetPixel(img, c, r);
            s.px[static_cast<size_t>(r) * width + c] = channel(p, img->red_mask) << 16 |
                                                       channel(p, img->green_mask) << 8 |
                                                       channel(p, img->blue_mask);
        }
    // XDestroyImage also frees the pixel data that XGetImage allocated.
    XDestroyImage(img);
    return s;
}
