// Drawing into a libgl window's picture (see GlRaster.h).
#include "GlRaster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Bounds the work of one outline, whatever its radius.
constexpr int kMaxArcSegments = 4096;

// Reduces any angle to 0..3599. Adding 3600 after the first % lifts C++'s negative remainders:
// -900 % 3600 is -900, plus 3600 is 2700.
int mod3600(long a) { return static_cast<int>(((a % 3600) + 3600) % 3600); }

// Tenths of a degree swept counterclockwise from start to end.
int sweepOf(int start, int end) {
    // The difference is taken in long so that int angles near their limits cannot overflow. Equal
    // angles sweep nothing, while a nonzero multiple of 3600 is a whole turn: 0 to 3600 gives
    // 3600, and 3500 to 100 gives mod3600(-3400) = 200.
    long d = static_cast<long>(end) - start;
    if (d == 0) return 0;
    int s = mod3600(d);
    return s == 0 ? 3600 : s;
}

// The pixel index holding pixel-unit coordinate p, kept within -1..n so that
// far-away values stay outside without overflowing.
int cell(double p, int n) {
    double f = std::floor(p);
    // Written as !(f > -1) so that NaN, for which every comparison is false, also lands on -1.
    if (!(f > -1)) return -1;
    if (f > n) return n;
    return static_cast<int>(f);
}

bool finite(std::initializer_list<double> vs) {
    for (double v : vs)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// The default world window puts pixel centres on whole coordinates: toPixelX(0) = 0.5 * width /
// width = 0.5, the middle of pixel 0. The changed box starts empty, with _minX above _maxX.
GlRaster::GlRaster(int width, int height)
    : _width(std::max(width, 1)),
      _height(std::max(height, 1)),
      _pixels(static_cast<size_t>(_width) * _height, 0),
      _left(-0.5),
      _right(_width - 0.5),
      _bottom(-0.5),
      _top(_height - 0.5),
      _minX(_width),
      _minY(_height),
      _maxX(-1),
      _maxY(-1) {}

uint32_t GlRaster::pixel(int c, int r) const {
    if (c < 0 || c >= _width || r < 0 || r >= _height) return 0;
    // Memory holds the top row first, so row r from the bottom is memory row _height - 1 - r.
    return _pixels[static_cast<size_t>(_height - 1 - r) * _width + c];
}

void GlRaster::setColor(int red, int green, int blue) {
    auto clamp = [](int v) { return static_cast<uint32_t>(std::min(std::max(v, 0), 255)); };
    // Each component is clamped before packing: setColor(300, -5, 128) gives 0xFF0080.
    _color = clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

// Going through span and put makes the changed box cover the whole picture.
void GlRaster::clear() { span(0, _width - 1, 0, _height - 1); }

void GlRaster::ortho2(float left, float right, float bottom, float top) {
    // A degenerate window is refused because toPixelX and toPixelY divide by right - left and top
    // - bottom.
    if (!finite({left, right, bottom, top}) || left == right || bottom == top) return;
    _left = left, _right = right, _bottom = bottom, _top = top;
}

void GlRaster::put(int c, int r) {
    if (c < 0 || c >= _width || r < 0 || r >= _height) return;
    int y = _height - 1 - r;
    _pixels[static_cast<size_t>(y) * _width + c] = _color;
    // The changed box is kept in rows from the top, the form takeChanged hands out.
    _minX = std::min(_minX, c), _maxX = std::max(_maxX, c);
    _minY = std::min(_minY, y), _maxY = std::max(_maxY, y);
}

// Columns c0..c1 and rows r0..r1 (from the bottom), both ends included.
void GlRaster::span(int c0, int c1, int r0, int r1) {
    // Clamping first keeps the loops to existing pixels, however far the range reaches.
    c0 = std::max(c0, 0), c1 = std::min(c1, _width - 1);
    r0 = std::max(r0, 0), r1 = std::min(r1, _height - 1);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) put(c, r);
}

// A one-pixel line between two points in pixel units, both end pixels
// included. The segment is first cut to just around the picture, so the
// step count stays bounded by its size.
void GlRaster::line(double x0, double y0, double x1, double y1) {
    // The segment is clipped to the picture widened by one pixel on each side. For each edge t = q
    // / p: p < 0 enters (raises t0), p > 0 leaves (lowers t1). A segment parallel to an edge with
    // q < 0 lies wholly outside it.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 1, _width + 1 - x0, y0 + 1, _height + 1 - y0};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return;
    }
    // cell bounds the clipped ends to -1..n; Bresenham then steps from start to end, and put drops
    // pixels in the one-pixel margin.
    int c = cell(x0 + t0 * dx, _width), r = cell(y0 + t0 * dy, _height);
    const int ce = cell(x0 + t1 * dx, _width), re = cell(y0 + t1 * dy, _height);
    const int sc = c < ce ? 1 : -1, sr = r < re ? 1 : -1;
    const int ac = std::abs(ce - c), ar = -std::abs(re - r);
    int err = ac + ar;
    for (;;) {
        put(c, r);
        if (c == ce && r == re) break;
        // Each step moves by a column, a row or both, keeping err as the distance from the true
        // line.
        int e2 = 2 * err;
        if (e2 >= ar) err += ar, c += sc;
        if (e2 <= ac) err += ac, r += sr;
    }
}

void GlRaster::arc(float x, float y, float radius, int startAngle, int endAngle) {
    int sweep = sweepOf(startAngle, endAngle);
    if (sweep == 0 || !finite({x, y, radius}) || radius < 0) return;
    // Pixels per world unit along the more stretched axis, so chords stay short on both axes.
    double scale =
        std::max(std::fabs(_width / (_right - _left)), std::fabs(_height / (_top - _bottom)));
    double span = sweep * kPi / 1800;
    // Chords of about two pixels.
    double want = std::ceil(span * radius * scale / 2);
    // At least 4 segments for tiny arcs; the cap bounds the work for huge radii.
    int n = static_cast<int>(std::min(std::max(want, 4.0), double(kMaxArcSegments)));
    double a0 = mod3600(startAngle) * kPi / 1800;
    // Each chord starts where the last ended, so the outline has no gaps between chords.
    double px = toPixelX(x + radius * std::cos(a0)), py = toPixelY(y + radius * std::sin(a0));
    for (int i = 1; i <= n; i++) {
        double a = a0 + span * i / n;
        double qx = toPixelX(x + radius * std::cos(a)), qy = toPixelY(y + radius * std::sin(a));
        line(px, py, qx, qy);
        px = qx, py = qy;
    }
}

void GlRaster::arcFilled(float x, float y, float radius, int startAngle, int endAngle) {
    int sweep = sweepOf(startAngle, endAngle);
    if (sweep == 0 || !finite({x, y, radius}) || radius < 0) return;
    const int start = mod3600(startAngle);
    double xa = toPixelX(x - radius), xb = toPixelX(x + radius);
    double ya = toPixelY(y - radius), yb = toPixelY(y + radius);
    // Only the circle's bounding cells, cut to the picture, are tested.
    int c0 = std::max(cell(std::min(xa, xb), _width), 0),
        c1 = std::min(cell(std::max(xa, xb), _width), _width - 1);
    int r0 = std::max(cell(std::min(ya, yb), _height), 0),
        r1 = std::min(cell(std::max(ya, yb), _height), _height - 1);
    const double r2 = double(radius) * radius;
    for (int r = r0; r <= r1; r++) {
        // World offset of the pixel centre from the arc centre; a pixel counts when its centre is
        // inside.
        double dy = _bottom + (r + 0.5) * (_top - _bottom) / _height - y;
        for (int c = c0; c <= c1; c++) {
            double dx = _left + (c + 0.5) * (_right - _left) / _width - x;
            if (dx * dx + dy * dy > r2) continue;
            // A centre exactly on (x, y) has no direction, so it is kept for any sweep.
            if (sweep < 3600 && (dx != 0 || dy != 0)) {
                double a = std::atan2(dy, dx) * 1800 / kPi;
                // Counterclockwise distance from the start. Adding 7200 keeps fmod's argument
                // positive, since a - start is at least -5399. For arclet's arcf (start 2700,
                // sweep 900): a pixel at 315 degrees gives 450, kept; one at 45 degrees gives
                // 1350, skipped.
                double from = std::fmod(a - start + 7200, 3600);
                if (from > sweep) continue;
            }
            put(c, r);
        }
    }
}

// Edges are spans along the cells holding the corners. A corner beyond the picture gets cell -1 or
// n, and span then draws nothing for that edge.
void GlRaster::rect(float x1, float y1, float x2, float y2) {
    if (!finite({x1, y1, x2, y2})) return;
    int ca = cell(toPixelX(x1), _width), cb = cell(toPixelX(x2), _width);
    int ra = cell(toPixelY(y1), _height), rb = cell(toPixelY(y2), _height);
    int c0 = std::min(ca, cb), c1 = std::max(ca, cb), r0 = std::min(ra, rb), r1 = std::max(ra, rb);
    span(c0, c1, r0, r0);
    span(c0, c1, r1, r1);
    span(c0, c0, r0, r1);
    span(c1, c1, r0, r1);
}

void GlRaster::boxFilled(float x1, float y1, float x2, float y2) {
    if (!finite({x1, y1, x2, y2})) return;
    // Both corner cells are included: on the default window 2 and 5 map to 2.5 and 5.5, cells 2
    // and 5, so four columns and four rows.
    int ca = cell(toPixelX(x1), _width), cb = cell(toPixelX(x2), _width);
    int ra = cell(toPixelY(y1), _height), rb = cell(toPixelY(y2), _height);
    span(std::min(ca, cb), std::max(ca, cb), std::min(ra, rb), std::max(ra, rb));
}

GlBox GlRaster::takeChanged() {
    GlBox b;
    // Rows 2..5 from the bottom of a 10-row picture come out as y = 4, h = 4.
    if (_minX <= _maxX) b = {_minX, _minY, _maxX - _minX + 1, _maxY - _minY + 1};
    // Reset to empty so the next call reports only later changes.
    _minX = _width, _minY = _height, _maxX = -1, _maxY = -1;
    return b;
}
