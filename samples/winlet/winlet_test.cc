// winlet on a virtual X server of the test's own, named in the unix:N
// form: its window at the top-left corner, all yellow, and its exit status
// after the (fractional) pause that YM_SAMPLE_SLEEP sets.
#include <gtest/gtest.h>

#include "YmXvfb.h"

namespace {

TEST(Winlet, ShowsAYellowWindowAndEnds) {
    if (!YmXvfb::installed()) GTEST_SKIP() << YmXvfb::kMissing;
    YmXvfb x;
    ASSERT_TRUE(x.start()) << x.log();
    YmChild winlet;
    ASSERT_TRUE(winlet.start(ymBinPath("winlet"), {"DISPLAY=unix:" + std::to_string(x.number()),
                                                   "YM_SAMPLE_SLEEP=2.5"}));
    YmScreen screen;
    ASSERT_TRUE(screen.open(x.name()));

    YmWin w;
    ASSERT_TRUE(screen.waitWindow(&w, [&](const YmWin& c) {
        return c.width == 100 && c.height == 100 &&
               screen.shoot(c.x, c.y, 1, 1).at(0, 0) == 0xFFFF00;
    })) << winlet.wait(0).err;
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    // One row and column more than the window: all of it yellow, the rest not.
    YmShot s = screen.shoot(0, 0, 101, 101);
    int yellow = 0, outside = 0;
    for (int r = 0; r <= 100; r++)
        for (int c = 0; c <= 100; c++) {
            bool in = r < 100 && c < 100;
            if (in && s.at(c, r) == 0xFFFF00) yellow++;
            if (!in && s.at(c, r) == 0xFFFF00) outside++;
        }
    EXPECT_EQ(yellow, 100 * 100);
    EXPECT_EQ(outside, 0);

    YmExit e = winlet.wait(20);
    EXPECT_FALSE(e.overran) << "YM_SAMPLE_SLEEP=2.5 did not replace the 100-second pause";
    EXPECT_TRUE(e.exited && e.status == 0) << e.status << " " << e.err;
}

}  // namespace
