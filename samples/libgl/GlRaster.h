// The picture of a libgl window, drawn in memory: a true-colour pixel array
// with the library's coordinate conventions. The X11 layer (libgl.cc) copies
// the rectangle that each drawing call changed into the window.
//
// Conventions: the world window set by ortho2(left, right, bottom, top) is
// stretched over the whole picture, left to right and bottom to top, so y
// points up. Pixel (c, r) counts columns from the left and rows from the
// bottom and covers world x from left + c * (right - left) / width onwards;
// a world point belongs to the pixel that contains it. Angles are tenths of
// a degree counterclockwise from the positive x axis, taken modulo 3600; an
// arc runs counterclockwise from its start angle to its end angle, and a
// whole number of turns between them (other than none) is the full circle.
// Outlines are one pixel wide; filled shapes cover the pixels whose centres
// lie inside them, except boxes, which cover every pixel of their edges.
#ifndef GL_RASTER_H
#define GL_RASTER_H

#include <cstdint>
#include <vector>

// A rectangle of pixels in rows counted from the top, for copying out;
// empty when w or h is 0.
struct GlBox {
    int x = 0, y = 0, w = 0, h = 0;
};

class GlRaster {
  public:
    // Sizes below 1 count as 1. Starts black, with the world window
    // ortho2(-0.5, width - 0.5, -0.5, height - 0.5): pixel centres at whole
    // world coordinates.
    GlRaster(int width, int height);

    int width() const { return _width; }
    int height() const { return _height; }
    // 0xRRGGBB of pixel (c, r), r counted from the bottom row; 0 outside.
    uint32_t pixel(int c, int r) const;
    // Row-major pixels, top row first.
    const std::vector<uint32_t>& pixels() const { return _pixels; }

    // Components are clamped to 0..255.
    void setColor(int red, int green, int blue);
    void clear();
    // Ignored when left == right or bottom == top, or a value is not finite.
    void ortho2(float left, float right, float bottom, float top);
    void arc(float x, float y, float radius, int startAngle, int endAngle);
    void arcFilled(float x, float y, float radius, int startAngle, int endAngle);
    void rect(float x1, float y1, float x2, float y2);
    void boxFilled(float x1, float y1, float x2, float y2);

    // What changed since the last call, then forgets it.
    GlBox takeChanged();

  private:
    // World to pixel units, y up: pixel c spans [c, c + 1).
    double toPixelX(double x) const { return (x - _left) * _width / (_right - _left); }
    double toPixelY(double y) const { return (y - _bottom) * _height / (_top - _bottom); }
    void put(int c, int r);
    void line(double x0, double y0, double x1, double y1);
    void span(int c0, int c1, int r0, int r1);

    int _width, _height;
    std::vector<uint32_t> _pixels;
    uint32_t _color = 0;
    double _left, _right, _bottom, _top;
    // Changed pixels, columns and rows from the top, inclusive; none when
    // _minX > _maxX.
    int _minX, _minY, _maxX, _maxY;
};

#endif
