// arclet on a virtual X server of the test's own: where its window is, the
// picture read back from a screenshot while it shows, that the picture
// survives being covered, and its exit status.
#include <gtest/gtest.h>

#include <cmath>

#include "YmXvfb.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kYellow = 0xFFFF00, kCyan = 0x00FFFF, kWhite = 0xFFFFFF,
                   kRed = 0xFF0000, kGreen = 0x00FF00;
constexpr int kSide = 301;  // prefposition(100, 400, ...) covers both ends

// The window's pixel holding world point (x, y) of ortho2(-10, 10, -10, 10):
// columns from the left, rows from the top, y up in the world.
int col(double x) { return static_cast<int>(std::floor((x + 10) / 20 * kSide)); }
int row(double y) { return kSide - 1 - static_cast<int>(std::floor((y + 10) / 20 * kSide)); }

// Whether a pixel within d pixels of world point (x, y) has colour c.
bool near(const YmShot& s, double x, double y, uint32_t c, int d) {
    for (int dy = -d; dy <= d; dy++)
        for (int dx = -d; dx <= d; dx++)
            if (s.at(col(x) + dx, row(y) + dy) == c) return true;
    return false;
}

// A point at degrees on the circle around (cx, cy).
struct P {
    double x, y;
};
P on(double cx, double cy, double r, double degrees) {
    double a = degrees * M_PI / 180;
    return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

std::string hex(uint32_t c) {
    char b[16];
    snprintf(b, sizeof b, "%06X", c);
    return b;
}

void checkPicture(const YmShot& s) {
    // Filled shapes and the background, pixel by pixel.
    struct {
        const char* what;
        double x, y;
        uint32_t colour;
    } points[] = {
        {"background", -8.5, -1.5, kBlack},
        {"background", 8.5, 0.5, kBlack},
        {"background", 0.5, -8.5, kBlack},
        {"yellow quarter disc, 315 degrees", -3.0, -7.6, kYellow},
        {"yellow quarter disc near its corner", -4.8, -5.8, kYellow},
        {"quarter disc leaves 225 degrees out", -7.0, -7.6, kBlack},
        {"quarter disc leaves 45 degrees out", -3.0, -3.6, kBlack},
        {"quarter disc leaves 135 degrees out", -7.0, -3.6, kBlack},
        {"white disc centre", -5.0, 5.0, kWhite},
        {"white disc inside its edge", -2.6, 5.0, kWhite},
        {"outside the white disc", -5.0, 8.6, kBlack},
        {"inside the cyan arc", 5.0, 5.0, kBlack},
        {"inside the red arc", 5.0, -5.0, kBlack},
        {"inside the yellow square", 0.5, 0.5, kBlack},
        {"green box", 2.75, 2.75, kGreen},
        {"green box covers the square's corner", 2.0, 2.0, kGreen},
        {"green box includes its far corner", 3.5, 3.5, kGreen},
    };
    for (const auto& p : points)
        EXPECT_EQ(hex(s.at(col(p.x), row(p.y))), hex(p.colour))
            << p.what << " at (" << p.x << ", " << p.y << ")";

    // One pixel past the green box's far corner is background.
    EXPECT_EQ(hex(s.at(col(3.5) + 1, row(3.5) - 1)), hex(kBlack));
    // The yellow disc lies in the window's lower-left part.
    EXPECT_GT(row(-7.6), kSide / 2);
    EXPECT_LT(col(-3.0), kSide / 2);

    // Outlines: present near points of their arcs, absent from the gaps.
    struct {
        const char* what;
        P p;
        uint32_t colour;
        bool present;
    } lines[] = {
        {"cyan arc at 180 degrees", on(5, 5, 3, 180), kCyan, true},
        {"cyan arc at 270 degrees", on(5, 5, 3, 270), kCyan, true},
        {"cyan arc at 0 degrees", on(5, 5, 3, 0), kCyan, true},
        {"cyan arc at 80 degrees", on(5, 5, 3, 80), kCyan, true},
        {"cyan arc leaves out 100 degrees", on(5, 5, 3, 100), kCyan, false},
        {"cyan arc leaves out 135 degrees", on(5, 5, 3, 135), kCyan, false},
        {"cyan arc leaves out 170 degrees", on(5, 5, 3, 170), kCyan, false},
        {"red arc at 110 degrees", on(5, -5, 3, 110), kRed, true},
        {"red arc at 150 degrees", on(5, -5, 3, 150), kRed, true},
        {"red arc at 190 degrees", on(5, -5, 3, 190), kRed, true},
        {"red arc leaves out 60 degrees", on(5, -5, 3, 60), kRed, false},
        {"red arc leaves out 230 degrees", on(5, -5, 3, 230), kRed, false},
        {"red arc leaves out 0 degrees", on(5, -5, 3, 0), kRed, false},
        {"red arc leaves out 300 degrees", on(5, -5, 3, 300), kRed, false},
        {"yellow square, lower edge", {0.5, -1.0}, kYellow, true},
        {"yellow square, left edge", {-1.0, 0.5}, kYellow, true},
        {"yellow square, right edge", {2.0, 0.5}, kYellow, true},
        {"yellow square, upper edge", {0.5, 2.0}, kYellow, true},
        {"yellow square, lower-left corner", {-1.0, -1.0}, kYellow, true},
    };
    for (const auto& l : lines)
        EXPECT_EQ(near(s, l.p.x, l.p.y, l.colour, l.present ? 1 : 3), l.present)
            << l.what << " at (" << l.p.x << ", " << l.p.y << ")";
    // The edges are exact: the square's corner pixel itself.
    EXPECT_EQ(hex(s.at(col(-1.0), row(-1.0))), hex(kYellow));
}

TEST(Arclet, ShowsThePictureKeepsItAndEnds) {
    if (!YmXvfb::installed()) GTEST_SKIP() << YmXvfb::kMissing;
    YmXvfb x;
    ASSERT_TRUE(x.start()) << x.log();
    YmChild arclet;
    ASSERT_TRUE(arclet.start(ymBinPath("arclet"), {"DISPLAY=" + x.name(), "YM_SAMPLE_SLEEP=4"}));
    YmScreen screen;
    ASSERT_TRUE(screen.open(x.name()));

    // Found by its title, once the last shape (the green box) is on it.
    YmWin w;
    ASSERT_TRUE(screen.waitWindow(&w, [&](const YmWin& c) {
        return c.title == "vexlGL arcs" &&
               screen.shoot(c.x, c.y, c.width, c.height).at(col(2.75), row(2.75)) == kGreen;
    })) << arclet.wait(0).err;
    // Screen y 100 to 400 counts from the bottom of the 768-row screen.
    EXPECT_EQ(w.x, 100);
    EXPECT_EQ(w.y, 768 - 1 - 400);
    EXPECT_EQ(w.width, kSide);
    EXPECT_EQ(w.height, kSide);
    YmShot first = screen.shoot(w.x, w.y, w.width, w.height);
    {
        SCOPED_TRACE("as drawn");
        checkPicture(first);
    }

    // Cover the window with one of the test's own and take it away: the
    // server must repaint the picture while arclet sleeps.
    Display* d = screen.display();
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0x0000FF;
    Window cover = XCreateWindow(d, DefaultRootWindow(d), w.x - 10, w.y - 10, w.width + 20,
                                 w.height + 20, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    EXPECT_EQ(hex(screen.shoot(w.x, w.y, 1, 1).at(0, 0)), hex(0x0000FF)) << "not covered";
    XDestroyWindow(d, cover);
    XSync(d, False);
    YmShot again = screen.shoot(w.x, w.y, w.width, w.height);
    EXPECT_TRUE(again.px == first.px) << "the picture changed after being covered";

    YmExit e = arclet.wait(20);
    EXPECT_FALSE(e.overran);
    EXPECT_TRUE(e.exited && e.status == 0) << e.status << " " << e.err;
}

}  // namespace
