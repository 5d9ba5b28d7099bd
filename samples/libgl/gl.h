/* libgl: an immediate-mode graphics library on X11. One window per
 * program; every drawing call is on the screen when it returns, and the
 * window keeps its picture without the program's help (it need not read
 * events), so a program may draw and then simply sleep.
 *
 * Screen coordinates (prefposition) count pixels from the lower-left corner
 * of the screen. World coordinates (ortho2) have y pointing up. Angles are
 * tenths of a degree counterclockwise from the positive x axis, taken modulo
 * 3600; an arc runs counterclockwise from its start angle to its end angle.
 * Colours are RGB components from 0 to 255 (RGBmode). Calls made before a
 * window is open draw nothing.
 */
#ifndef YM_LIBGL_GL_H
#define YM_LIBGL_GL_H

#define GL_API __attribute__((visibility("default")))

typedef float Coord;
typedef int Icoord;
typedef int Angle;
typedef long Screencoord;

#ifdef __cplusplus
extern "C" {
#endif

/* The next window covers screen x from x1 to x2 and y from y1 to y2, both
 * ends included; without it a window of 400 by 400 pixels is centred. */
GL_API void prefposition(Screencoord x1, Screencoord x2, Screencoord y1, Screencoord y2);
/* Opens the window titled title and returns its identifier, or -1 with a
 * message on standard error when there is no display (or the program has a
 * window already). Ends the program with status 1 and a message when the
 * display takes the connection but does not answer within 5 seconds. */
GL_API long winopen(const char* title);
GL_API void RGBmode(void);
GL_API void gconfig(void);
GL_API void RGBcolor(short red, short green, short blue);
/* Fills the whole window with the current colour. */
GL_API void clear(void);
GL_API void ortho2(Coord left, Coord right, Coord bottom, Coord top);
/* A filled sector (a pie slice) and an arc outline. */
GL_API void arcf(Coord x, Coord y, Coord radius, Angle startAngle, Angle endAngle);
GL_API void arc(Coord x, Coord y, Coord radius, Angle startAngle, Angle endAngle);
GL_API void arci(Icoord x, Icoord y, Icoord radius, Angle startAngle, Angle endAngle);
GL_API void circf(Coord x, Coord y, Coord radius);
/* A rectangle outline and a filled box between two opposite corners; both
 * cover the pixels of their edges. */
GL_API void rect(Coord x1, Coord y1, Coord x2, Coord y2);
GL_API void sboxf(Coord x1, Coord y1, Coord x2, Coord y2);

#ifdef __cplusplus
}
#endif

#endif
