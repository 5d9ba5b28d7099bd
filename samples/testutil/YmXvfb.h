// For the graphics samples' tests: a virtual X server of the test's own,
// the sample programs run as child processes, and screenshots read back
// from the server.
//
//   YmXvfb x;
//   if (!YmXvfb::installed()) GTEST_SKIP() << YmXvfb::kMissing;
//   ASSERT_TRUE(x.start()) << x.log();     // 1024x768x24, +iglx, no TCP
//   YmChild p;
//   ASSERT_TRUE(p.start(ymBinPath("arclet"), {"DISPLAY=" + x.name(), "YM_SAMPLE_SLEEP=2"}));
//   YmScreen s;
//   ASSERT_TRUE(s.open(x.name()));
//   YmWin w;
//   ASSERT_TRUE(s.waitWindow(&w, [](const YmWin& w) { return w.title == "..."; }));
//   YmShot shot = s.shoot(w.x, w.y, w.width, w.height);
//   YmExit e = p.wait(10);                  // bounded; ends the child if it overruns
//
// The server picks its own display number (-displayfd), so tests running at
// once never collide. Everything started is ended by pid; every wait is
// bounded.
#ifndef YM_XVFB_H
#define YM_XVFB_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// build/bin/<name>, from YM_BIN_DIR.
std::string ymBinPath(const std::string& name);

class YmXvfb {
  public:
    static constexpr const char* kMissing =
        "Xvfb is not installed (Debian package xvfb, see scripts/setup.sh): skipping the tests "
        "that need a display";
    static bool installed();

    YmXvfb() = default;
    ~YmXvfb() { stop(); }
    YmXvfb(const YmXvfb&) = delete;
    YmXvfb& operator=(const YmXvfb&) = delete;

    // Starts the server and waits (at most 20 s) until it accepts clients.
    bool start();
    void stop();
    // Stops and resumes the server process (SIGSTOP, SIGCONT): a display
    // that takes connections but does not answer.
    void freeze();
    void thaw();
    int number() const { return _number; }
    std::string name() const { return ":" + std::to_string(_number); }
    // What the server said on standard error.
    std::string log() const;

  private:
    pid_t _pid = -1;
    int _number = -1;
    std::string _logPath;
};

struct YmExit {
    bool exited = false;   // by exit(), not by a signal
    int status = -1;       // exit status, or the signal's number
    bool overran = false;  // still running at the deadline, and ended
    std::string err;       // its standard error
};

// A program run with the test's environment plus "NAME=value" settings;
// "NAME" alone unsets it. Output goes to a file, so it never blocks.
class YmChild {
  public:
    ~YmChild();
    bool start(const std::string& path, const std::vector<std::string>& env);
    // Waits at most seconds, then ends it (SIGKILL) and reports the overrun.
    YmExit wait(double seconds);

  private:
    pid_t _pid = -1;
    std::string _errPath;
};

struct YmWin {
    Window id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen, top-left origin
};

// 0xRRGGBB pixels of a screen rectangle, rows from the top.
struct YmShot {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    // 0xFF000000 (no colour) outside.
    uint32_t at(int x, int y) const;
};

class YmScreen {
  public:
    ~YmScreen();
    bool open(const std::string& name);
    Display* display() { return _dpy; }
    // The mapped top-level windows.
    std::vector<YmWin> windows();
    // Waits at most seconds for a mapped top-level window that matches.
    bool waitWindow(YmWin* out, const std::function<bool(const YmWin&)>& match,
                    double seconds = 15);
    YmShot shoot(int x, int y, int width, int height);

  private:
    Display* _dpy = nullptr;
};

#endif
