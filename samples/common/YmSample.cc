// The samples' pause and display opening (see YmSample.h).
#include "YmSample.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kMaxSleepSeconds = 365.0 * 24 * 3600;

// Written by the alarm handler, which may only make async-signal-safe calls,
// so the text is made before the alarm is set.
char gSilentMessage[512];
size_t gSilentLength;

void onSilentDisplay(int) {
    ssize_t n = write(2, gSilentMessage, gSilentLength);
    (void)n;
    _exit(1);
}

}  // namespace

double ymSampleSeconds(double dflt) {
    const char* v = getenv("YM_SAMPLE_SLEEP");
    if (!v || !*v) return dflt;
    char* end = nullptr;
    errno = 0;
    double s = strtod(v, &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (errno != 0 || end == v || *end != '\0' || !std::isfinite(s) || s < 0 ||
        s > kMaxSleepSeconds) {
        fprintf(stderr, "%s: YM_SAMPLE_SLEEP \"%s\" is not a number of seconds; pausing %g\n",
                program_invocation_short_name, v, dflt);
        return dflt;
    }
    return s;
}

void ymSampleSleep(unsigned seconds) {
    double s = ymSampleSeconds(seconds);
    timespec left;
    left.tv_sec = static_cast<time_t>(s);
    left.tv_nsec = static_cast<long>((s - static_cast<double>(left.tv_sec)) * 1e9);
    if (left.tv_nsec > 999999999L) left.tv_nsec = 999999999L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

const char* ymDisplayName(const char* name) { return XDisplayName(name); }

Display* ymOpenDisplay(const char* name) {
    const char* shown = ymDisplayName(name);
    if (!shown || !*shown) {
        fprintf(stderr, "%s: no display: DISPLAY is not set\n", program_invocation_short_name);
        return nullptr;
    }
    // A write to a server that went away must become Xlib's I/O error, which
    // exits with status 1, rather than kill the program.
    signal(SIGPIPE, SIG_IGN);

    int n =
        snprintf(gSilentMessage, sizeof gSilentMessage, "%s: display \"%.200s\" does not answer\n",
                 program_invocation_short_name, shown);
    gSilentLength =
        n < 0 ? 0
              : (static_cast<size_t>(n) < sizeof gSilentMessage ? n : sizeof gSilentMessage - 1);
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSilentDisplay;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    unsigned callerAlarm = alarm(kYmDisplayAnswerSeconds);

    Display* dpy = XOpenDisplay(name);

    unsigned left = alarm(0);
    sigaction(SIGALRM, &old, nullptr);
    if (callerAlarm) {
        unsigned spent = kYmDisplayAnswerSeconds - left;
        alarm(callerAlarm > spent ? callerAlarm - spent : 1);
    }
    if (!dpy)
        fprintf(stderr, "%s: cannot open display \"%s\"\n", program_invocation_short_name, shown);
    return dpy;
}
