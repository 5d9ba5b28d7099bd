// libgl's drawing conventions, without a display: y up, boxes that include
// their edges, counterclockwise angles that wrap, and coordinates far off
// the picture.
#include "GlRaster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Tests draw in white, so counting white pixels counts what a call drew.
constexpr uint32_t kLit = 0xFFFFFF;

int countLit(const GlRaster& g) {
    int n = 0;
    for (uint32_t p : g.pixels()) n += p == kLit;
    return n;
}

// Whether pixel (c, r) or one within d of it is lit.
bool litNear(const GlRaster& g, int c, int r, int d) {
    // pixel returns 0 outside the picture, so probes near the border need no range check.
    for (int y = r - d; y <= r + d; y++)
        for (int x = c - d; x <= c + d; x++)
            if (g.pixel(x, y) == kLit) return true;
    return false;
}

// The pixel at distance from (20, 20) in direction degrees, with pixel
// centres at whole world coordinates (the default world window).
int px(double degrees, double distance) {
    // The 41-by-41 rasters in the arc test put world (20, 20) at the centre of pixel (20, 20);
    // lround picks the pixel holding the point.
    return static_cast<int>(std::lround(20 + distance * std::cos(degrees * M_PI / 180)));
}
int py(double degrees, double distance) {
    return static_cast<int>(std::lround(20 + distance * std::sin(degrees * M_PI / 180)));
}

TEST(GlRaster, YPointsUpAndWorldWindowFillsThePicture) {
    GlRaster g(20, 10);
    g.setColor(255, 255, 255);
    // One world unit per pixel: the box from 0.5 to 3.5 by 0.5 to 1.5 covers columns 0..3 and rows
    // 0..1, 8 pixels.
    g.ortho2(0, 20, 0, 10);
    g.boxFilled(0.5, 0.5, 3.5, 1.5);
    EXPECT_EQ(g.pixel(0, 0), kLit);
    EXPECT_EQ(g.pixel(3, 1), kLit);
    EXPECT_EQ(countLit(g), 8);
    // Index 9 * 20 is the first pixel of the last row in memory.
    EXPECT_EQ(g.pixels()[9 * 20], kLit) << "bottom row is the last in memory";
    EXPECT_EQ(g.pixels()[0], 0u);
    // The world's top-right corner is in the top-right pixel.
    g.boxFilled(19.9f, 9.9f, 19.9f, 9.9f);
    // Column 19 of the top row, the top row being first in memory.
    EXPECT_EQ(g.pixels()[19], kLit);

    // A degenerate or non-finite world window is ignored.
    g.ortho2(5, 5, 0, 10);
    g.ortho2(0, std::numeric_limits<float>::quiet_NaN(), 0, 10);
    // After both ignored calls the window is still (0, 20, 0, 10), so this point lands in pixel
    // (10, 5).
    g.boxFilled(10.5, 5.5, 10.5, 5.5);
    EXPECT_EQ(g.pixel(10, 5), kLit);
}

TEST(GlRaster, BoxesIncludeTheirEdgePixels) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "corners given high first" : "corners given low first");
        GlRaster filled(10, 10), outline(10, 10);
        filled.setColor(255, 255, 255);
        outline.setColor(255, 255, 255);
        if (reversed) {
            filled.boxFilled(5, 5, 2, 2);
            outline.rect(5, 5, 2, 2);
        } else {
            filled.boxFilled(2, 2, 5, 5);
            outline.rect(2, 2, 5, 5);
        }
        // A 4-by-4 box fills 16 pixels; its outline leaves out the 4 inner ones, giving 12.
        EXPECT_EQ(countLit(filled), 16);
        EXPECT_EQ(filled.pixel(2, 2), kLit);
        EXPECT_EQ(filled.pixel(5, 5), kLit);
        EXPECT_EQ(filled.pixel(6, 5), 0u);
        EXPECT_EQ(countLit(outline), 12);
        for (auto [c, r] : {std::pair{2, 2}, {5, 5}, {2, 5}, {5, 2}, {3, 2}, {5, 4}})
            EXPECT_EQ(outline.pixel(c, r), kLit) << c << "," << r;
        EXPECT_EQ(outline.pixel(3, 3), 0u);
        EXPECT_EQ(outline.pixel(4, 4), 0u);
    }
}

struct ArcCase {
    const char* name;
    int start, end;
    std::vector<double> inside, outside;  // directions in degrees
};

// Angles are in tenths. 1800 to 900 sweeps 2700; 4500 to 1800 reduces to 900 to 1800; 3500 to 100
// sweeps only 200 across 0.
const ArcCase kArcCases[] = {
    {"270 to 360: lower-right quarter", 2700, 0, {315}, {45, 135, 225}},
    {"180 on to 90: all but the upper-left quarter", 1800, 900, {200, 270, 0, 80}, {135}},
    {"90 to 180: upper-left quarter", 900, 1800, {135}, {45, 225, 315}},
    {"450 wraps to 90", 4500, 1800, {135}, {45, 225, 315}},
    {"-90 wraps to 270", -900, 0, {315}, {45, 135, 225}},
    {"350 to 10 crosses 0", 3500, 100, {0}, {90, 180, 270}},
    {"a whole turn is the circle", 0, 3600, {45, 135, 225, 315}, {}},
    {"no turn is nothing", 900, 900, {}, {45, 90, 135, 225, 315}},
};

// Each case drawn filled (probed inside the radius) and as an outline
// (probed on the circle).
TEST(GlRaster, ArcsRunCounterclockwiseFromStartToEnd) {
    for (const ArcCase& k : kArcCases) {
        SCOPED_TRACE(k.name);
        GlRaster filled(41, 41), outline(41, 41);
        filled.setColor(255, 255, 255);
        outline.setColor(255, 255, 255);
        filled.arcFilled(20, 20, 15, k.start, k.end);
        outline.arc(20, 20, 15, k.start, k.end);
        for (double a : k.inside) {
            EXPECT_EQ(filled.pixel(px(a, 10), py(a, 10)), kLit) << a;
            // Outlines are chords, so presence allows one pixel of slack and absence demands a
            // clear margin of two.
            EXPECT_TRUE(litNear(outline, px(a, 15), py(a, 15), 1)) << a;
        }
        for (double a : k.outside) {
            EXPECT_EQ(filled.pixel(px(a, 10), py(a, 10)), 0u) << a;
            EXPECT_FALSE(litNear(outline, px(a, 15), py(a, 15), 2)) << a;
        }
        // Direction 45 at distance 16 lies just past the radius of 15.
        EXPECT_EQ(filled.pixel(px(45, 16), py(45, 16)), 0u) << "beyond the radius";
        EXPECT_EQ(outline.pixel(20, 20), 0u) << "an outline only";
    }
}

TEST(GlRaster, FarAndInvalidCoordinatesStayBounded) {
    const float kHuge = 1e30f, kNaN = std::numeric_limits<float>::quiet_NaN();
    GlRaster g(50, 50);
    g.setColor(255, 255, 255);
    auto begin = std::chrono::steady_clock::now();
    // The x corners map to cells -1 and 50, so the vertical edges fall off and the two rows give 2
    // * 50 = 100 pixels.
    g.rect(-kHuge, 10, kHuge, 20);
    EXPECT_EQ(g.pixel(0, 10), kLit);
    EXPECT_EQ(g.pixel(49, 20), kLit);
    EXPECT_EQ(countLit(g), 100) << "only the two long edges cross the picture";

    GlRaster h(50, 50);
    h.setColor(255, 255, 255);
    h.arc(0, 0, 1e9f, 0, 3600);
    // Both outlines pass outside the picture; only the filled disc covers it, lighting all 2500
    // pixels. The time limit checks that huge radii cost bounded work.
    h.arc(25, 25, kHuge, 0, 3600);
    h.arcFilled(25, 25, kHuge, 0, 3600);
    EXPECT_EQ(countLit(h), 50 * 50);
    // Drawing in black now, any pixel a rejected call touched would lower the count.
    h.setColor(0, 0, 0);
    h.arc(kNaN, 5, 5, 0, 3600);
    h.arcFilled(5, 5, kNaN, 0, 3600);
    h.arc(5, 5, -3, 0, 3600);
    h.boxFilled(kNaN, 0, 10, 10);
    EXPECT_EQ(countLit(h), 50 * 50) << "invalid shapes draw nothing";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(GlRaster, ReportsWhatChangedAndClampsColours) {
    GlRaster g(10, 10);
    EXPECT_EQ(g.takeChanged().w, 0);
    // 300 clamps to 255 and -5 to 0, giving 0xFF0080.
    g.setColor(300, -5, 128);
    g.boxFilled(2, 2, 5, 5);
    GlBox b = g.takeChanged();
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.y, 4) << "rows counted from the top";
    EXPECT_EQ(b.w, 4);
    EXPECT_EQ(b.h, 4);
    EXPECT_EQ(g.takeChanged().w, 0);
    EXPECT_EQ(g.pixel(3, 3), 0xFF0080u);
    // clear paints every pixel in the current colour, so the box is the whole 10-by-10 picture.
    g.clear();
    b = g.takeChanged();
    EXPECT_EQ(b.w * b.h, 100);
    EXPECT_EQ(g.pixel(0, 9), 0xFF0080u);
}

}  // namespace
