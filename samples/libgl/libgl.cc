// libgl's window on X11 (see gl.h). The picture lives in a GlRaster; after
// each drawing call the changed rectangle is copied into a server pixmap
// that is the window's background. The server then repaints the window from
// it on every exposure by itself, so the picture stays while the program
// sleeps and reads no events.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "GlRaster.h"
#include "YmSample.h"
#include "gl.h"

namespace {

// Bounds the picture's memory whatever prefposition asks for.
constexpr long kMaxWindowSide = 8192;
constexpr int kDefaultSide = 400;

// One colour channel of a true-colour visual.
struct Channel {
    int shift = 0, bits = 0;
    explicit Channel(unsigned long mask = 0) {
        if (!mask) return;
        while (!(mask & 1)) mask >>= 1, shift++;
        while (mask & 1) mask >>= 1, bits++;
    }
    unsigned long place(uint32_t c8) const {
        unsigned long v =
            bits <= 8 ? c8 >> (8 - bits) : static_cast<unsigned long>(c8) << (bits - 8);
        return v << shift;
    }
};

struct GlWindow {
    Display* dpy = nullptr;
    Window win = 0;
    Pixmap pix = 0;
    GC gc = nullptr;
    XImage* img = nullptr;
    Channel red, green, blue;
    std::unique_ptr<GlRaster> raster;
};

struct Preferences {
    bool placed = false;
    long x1 = 0, x2 = 0, y1 = 0, y2 = 0;
} gPref;

// Reachable until the process ends, which closes the window.
GlWindow* gWin = nullptr;

// A true-colour visual: the default one if it is, else the deepest offered.
bool chooseVisual(Display* dpy, int screen, XVisualInfo* vi) {
    Visual* dv = DefaultVisual(dpy, screen);
    if (XMatchVisualInfo(dpy, screen, DefaultDepth(dpy, screen), TrueColor, vi) && vi->visual == dv)
        return true;
    for (int depth : {24, 32, 16, 15})
        if (XMatchVisualInfo(dpy, screen, depth, TrueColor, vi)) return true;
    return false;
}

// Copies what the raster changed into the background pixmap and repaints
// that part of the window; returns once the server has done it.
void show() {
    if (!gWin) return;
    GlWindow& w = *gWin;
    GlBox b = w.raster->takeChanged();
    if (b.w == 0) return;
    const std::vector<uint32_t>& px = w.raster->pixels();
    const int width = w.raster->width();
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            uint32_t c = px[static_cast<size_t>(y) * width + x];
            XPutPixel(w.img, x, y,
                      w.red.place(c >> 16 & 0xff) | w.green.place(c >> 8 & 0xff) |
                          w.blue.place(c & 0xff));
        }
    XPutImage(w.dpy, w.pix, w.gc, w.img, b.x, b.y, b.x, b.y, b.w, b.h);
    XClearArea(w.dpy, w.win, b.x, b.y, b.w, b.h, False);
    XSync(w.dpy, False);
}

GlRaster* raster() { return gWin ? gWin->raster.get() : nullptr; }

}  // namespace

extern "C" {

void prefposition(Screencoord x1, Screencoord x2, Screencoord y1, Screencoord y2) {
    gPref.placed = true;
    gPref.x1 = x1, gPref.x2 = x2, gPref.y1 = y1, gPref.y2 = y2;
}

long winopen(const char* title) {
    if (gWin) {
        fprintf(stderr, "%s: libgl opens one window per program\n", program_invocation_short_name);
        return -1;
    }
    Display* dpy = ymOpenDisplay(nullptr);
    if (!dpy) return -1;
    int screen = DefaultScreen(dpy);
    XVisualInfo vi;
    if (!chooseVisual(dpy, screen, &vi)) {
        fprintf(stderr, "%s: display \"%s\" has no true-colour visual\n",
                program_invocation_short_name, DisplayString(dpy));
        XCloseDisplay(dpy);
        return -1;
    }

    const long screenW = DisplayWidth(dpy, screen), screenH = DisplayHeight(dpy, screen);
    long w = kDefaultSide, h = kDefaultSide, x = (screenW - w) / 2, top = (screenH - h) / 2;
    if (gPref.placed) {
        w = std::min(std::labs(gPref.x2 - gPref.x1) + 1, kMaxWindowSide);
        h = std::min(std::labs(gPref.y2 - gPref.y1) + 1, kMaxWindowSide);
        x = std::min(gPref.x1, gPref.x2);
        // Screen y counts up from the bottom row; X counts down from the top.
        top = screenH - 1 - std::max(gPref.y1, gPref.y2);
    }
    x = std::max(std::min(x, 32767L), -32768L), top = std::max(std::min(top, 32767L), -32768L);

    auto* gw = new GlWindow;
    gw->dpy = dpy;
    gw->raster = std::make_unique<GlRaster>(w, h);
    gw->red = Channel(vi.red_mask), gw->green = Channel(vi.green_mask),
    gw->blue = Channel(vi.blue_mask);
    Window root = RootWindow(dpy, screen);
    gw->pix = XCreatePixmap(dpy, root, w, h, vi.depth);
    gw->gc = XCreateGC(dpy, gw->pix, 0, nullptr);
    gw->img = XCreateImage(dpy, vi.visual, vi.depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!gw->img || !(gw->img->data = static_cast<char*>(calloc(gw->img->bytes_per_line, h)))) {
        fprintf(stderr, "%s: out of memory for a %ld by %ld window\n",
                program_invocation_short_name, w, h);
        exit(1);
    }
    // All zero is black in every true-colour visual.
    XPutImage(dpy, gw->pix, gw->gc, gw->img, 0, 0, 0, 0, w, h);

    XSetWindowAttributes swa;
    swa.background_pixmap = gw->pix;
    swa.border_pixel = 0;
    swa.colormap = XCreateColormap(dpy, root, vi.visual, AllocNone);
    gw->win = XCreateWindow(dpy, root, x, top, w, h, 0, vi.depth, InputOutput, vi.visual,
                            CWBackPixmap | CWBorderPixel | CWColormap, &swa);
    XStoreName(dpy, gw->win, title ? title : "");
    // The window's place and size are the program's, not the user's to change.
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = x, hints->y = top;
        hints->width = hints->min_width = hints->max_width = w;
        hints->height = hints->min_height = hints->max_height = h;
        XSetWMNormalHints(dpy, gw->win, hints);
        XFree(hints);
    }
    XMapWindow(dpy, gw->win);
    XSync(dpy, False);
    gWin = gw;
    return static_cast<long>(gw->win);
}

// The picture is always true colour; these are accepted for the programs
// that ask for it.
void RGBmode(void) {}
void gconfig(void) {}

void RGBcolor(short red, short green, short blue) {
    if (GlRaster* r = raster()) r->setColor(red, green, blue);
}

void clear(void) {
    if (GlRaster* r = raster()) r->clear(), show();
}

void ortho2(Coord left, Coord right, Coord bottom, Coord top) {
    if (GlRaster* r = raster()) r->ortho2(left, right, bottom, top);
}

void arcf(Coord x, Coord y, Coord radius, Angle startAngle, Angle endAngle) {
    if (GlRaster* r = raster()) r->arcFilled(x, y, radius, startAngle, endAngle), show();
}

void arc(Coord x, Coord y, Coord radius, Angle startAngle, Angle endAngle) {
    if (GlRaster* r = raster()) r->arc(x, y, radius, startAngle, endAngle), show();
}

void arci(Icoord x, Icoord y, Icoord radius, Angle startAngle, Angle endAngle) {
    if (GlRaster* r = raster()) r->arc(x, y, radius, startAngle, endAngle), show();
}

void circf(Coord x, Coord y, Coord radius) {
    if (GlRaster* r = raster()) r->arcFilled(x, y, radius, 0, 3600), show();
}

void rect(Coord x1, Coord y1, Coord x2, Coord y2) {
    if (GlRaster* r = raster()) r->rect(x1, y1, x2, y2), show();
}

void sboxf(Coord x1, Coord y1, Coord x2, Coord y2) {
    if (GlRaster* r = raster()) r->boxFilled(x1, y1, x2, y2), show();
}

}  // extern "C"
