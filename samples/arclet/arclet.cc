// arclet: draws a fixed picture of arcs, a disc and boxes with libgl in a
// 301 by 301 window and shows it for 3 seconds (YM_SAMPLE_SLEEP replaces the
// pause). Takes no arguments. Exit status 0; 1 when no window can be opened
// (libgl has said why on standard error).
#include <gl.h>

#include "YmSample.h"

int main() {
    prefposition(100, 400, 100, 400);
    if (winopen("vexlGL arcs") == -1) return 1;
    RGBmode();
    gconfig();

    RGBcolor(0, 0, 0);
    clear();
    ortho2(-10.0, 10.0, -10.0, 10.0);

    RGBcolor(255, 255, 0);
    arcf(-5.0, -5.6f, 4.0, 2700, 0);

    RGBcolor(0, 255, 255);
    arc(5.0, 5.0, 3.0, 1800, 900);

    RGBcolor(255, 255, 255);
    circf(-5.0, 5.0, 3.0);

    RGBcolor(255, 0, 0);
    arci(5, -5, 3, 1000, 2000);

    RGBcolor(255, 255, 0);
    rect(-1.0, -1.0, 2.0, 2.0);

    RGBcolor(0, 255, 0);
    sboxf(2.0, 2.0, 3.5, 3.5);

    ymSampleSleep(3);
    return 0;
}
