// What the graphics samples and their drawing library share: the pause that
// shows a window (which YM_SAMPLE_SLEEP can replace) and opening the X
// display so that a missing or silent server ends in a message and a status,
// never in a hang or a signal.
#ifndef YM_SAMPLE_H
#define YM_SAMPLE_H

#include <X11/Xlib.h>

// Seconds a display server has to answer the connection set-up.
constexpr unsigned kYmDisplayAnswerSeconds = 5;

// The pause in seconds: YM_SAMPLE_SLEEP when it holds a number of seconds
// (fractions allowed, at most a year), else dflt. A value that is not such
// a number is reported on standard error and dflt is used.
double ymSampleSeconds(double dflt);

// Sleeps ymSampleSeconds(seconds), resuming after interrupted sleeps.
void ymSampleSleep(unsigned seconds);

// The display named by DISPLAY (name null) or by name, for messages.
const char* ymDisplayName(const char* name);

// XOpenDisplay(name) for a program that must not hang or die by a signal:
// SIGPIPE is ignored from here on, so a lost server ends the program
// through Xlib's I/O error exit (status 1). When no display is named, or
// the server cannot be reached, prints "<program>: cannot open display
// "<name>"" to standard error and returns null. When the server takes the
// connection but does not answer within kYmDisplayAnswerSeconds, prints
// "<program>: display "<name>" does not answer" and ends the process with
// status 1. The caller's SIGALRM action and pending alarm are restored.
Display* ymOpenDisplay(const char* name);

#endif
