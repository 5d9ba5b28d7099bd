// winlet: opens a 100 by 100 window at the top-left corner of the screen
// with an OpenGL (GLX) context, clears it to opaque yellow and shows it for
// 100 seconds (YM_SAMPLE_SLEEP replaces the pause). Takes no arguments.
//
// Exit status 0; 1 with a message on standard error when there is no
// display, no RGBA visual, no GLX context or the context cannot be made
// current.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "YmSample.h"

namespace {

// Any RGBA visual, single-buffered, with no further requirements.
int attributeList[] = {GLX_RGBA, None};

Bool WaitForNotify(Display*, XEvent* e, XPointer arg) {
    return e->type == MapNotify && e->xmap.window == reinterpret_cast<Window>(arg);
}

int fail(const char* what) {
    fprintf(stderr, "winlet: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    Display* dpy = ymOpenDisplay(nullptr);
    if (!dpy) return 1;
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attributeList);
    if (!vi) return fail("no RGBA visual with GLX on this display");

    // An indirect context (direct = False) draws nothing on a virtual
    // framebuffer server with Mesa: the window stays black. So ask for a
    // direct one; Mesa gives an indirect one by itself where direct rendering
    // is impossible, and an explicit indirect one is the last resort.
    GLXContext cx = glXCreateContext(dpy, vi, nullptr, True);
    if (!cx) cx = glXCreateContext(dpy, vi, nullptr, False);
    if (!cx) return fail("cannot create a GLX context");

    Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes swa;
    swa.border_pixel = 0;
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    swa.event_mask = StructureNotifyMask;
    Window win = XCreateWindow(dpy, root, 0, 0, 100, 100, 0, vi->depth, InputOutput, vi->visual,
                               CWBorderPixel | CWColormap | CWEventMask, &swa);
    XFree(vi);
    XMapWindow(dpy, win);
    XEvent event;
    XIfEvent(dpy, &event, WaitForNotify, reinterpret_cast<XPointer>(win));

    if (!glXMakeCurrent(dpy, win, cx)) return fail("cannot make the GLX context current");
    glClearColor(1.0, 1.0, 0.0, 1.0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();

    ymSampleSleep(100);
    return 0;
}
