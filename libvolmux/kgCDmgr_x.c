/* kgCDmgr's window: when DISPLAY names a display that answers, the prompt is
 * a small X window instead of the terminal. It names the CD, offers "OK"
 * and "Give up", and looks for the CD by itself every second as well, so
 * inserting the CD is enough. Enter is "OK"; Escape or q is "Give up"; so
 * is closing the window.
 */
#include "kgCDmgr.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

enum { kWidth = 460, kHeight = 120, kButtonW = 90, kButtonH = 26 };

typedef struct {
    int x, y;
    const char* label;
} Button;

static int inside(const Button* b, int x, int y) {
    return x >= b->x && x < b->x + kButtonW && y >= b->y && y < b->y + kButtonH;
}

static void draw(Display* d, Window w, GC gc, const char* line1, const char* line2, const Button* b, int nb) {
    XClearWindow(d, w);
    XDrawString(d, w, gc, 16, 30, line1, (int)strlen(line1));
    XDrawString(d, w, gc, 16, 50, line2, (int)strlen(line2));
    for (int i = 0; i < nb; i++) {
        XDrawRectangle(d, w, gc, b[i].x, b[i].y, kButtonW, kButtonH);
        XDrawString(d, w, gc, b[i].x + 12, b[i].y + 18, b[i].label, (int)strlen(b[i].label));
    }
    XFlush(d);
}

int kgAskInWindow(long id, const char* title, int (*present)(void* ctx), void* ctx) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return KG_NO_WINDOW;
    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 1,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, "kgCDmgr");
    XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    Atom wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &wmDelete, 1);
    GC gc = XCreateGC(d, w, 0, NULL);
    XSetForeground(d, gc, BlackPixel(d, screen));
    XMapWindow(d, w);

    char line1[512], line2[256] = "Insert it, then press OK (or wait).";
    snprintf(line1, sizeof line1, "Please insert CD %ld \"%s\".", id, title);
    Button buttons[2] = {{kWidth - 2 * kButtonW - 32, kHeight - kButtonH - 14, "OK"},
                         {kWidth - kButtonW - 16, kHeight - kButtonH - 14, "Give up"}};
    int result = KG_GAVE_UP;
    int done = 0;
    while (!done) {
        if (present(ctx)) {
            result = KG_PRESENT;
            break;
        }
        /* Events for up to a second, then look for the CD again. */
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (XPending(d) == 0 && poll(&p, 1, 1000) <= 0) continue;
        while (!done && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            int ok = 0, quit = 0;
            if (e.type == Expose && e.xexpose.count == 0) {
                draw(d, w, gc, line1, line2, buttons, 2);
            } else if (e.type == KeyPress) {
                KeySym k = XLookupKeysym(&e.xkey, 0);
                ok = k == XK_Return || k == XK_KP_Enter;
                quit = k == XK_Escape || k == XK_q || k == XK_Q;
            } else if (e.type == ButtonPress) {
                ok = inside(&buttons[0], e.xbutton.x, e.xbutton.y);
                quit = inside(&buttons[1], e.xbutton.x, e.xbutton.y);
            } else if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == wmDelete) {
                quit = 1;
            }
            if (quit) {
                done = 1;
            } else if (ok) {
                if (present(ctx)) {
                    result = KG_PRESENT;
                    done = 1;
                } else {
                    snprintf(line2, sizeof line2, "CD %ld is not there yet.", id);
                    draw(d, w, gc, line1, line2, buttons, 2);
                }
            }
        }
    }
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return result;
}
