// Both samples without a usable display: none named, one that nothing
// serves, and one whose server takes the connection but never answers.
// Each must end promptly with a message and status 1, never by a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "YmSample.h"
#include "YmXvfb.h"

namespace {

const char* const kPrograms[] = {"arclet", "winlet"};

// Runs every sample at once with env and checks how each ended.
void expectRefusal(const std::vector<std::string>& env, const std::string& message, double within) {
    YmChild kids[2];
    for (int i = 0; i < 2; i++) ASSERT_TRUE(kids[i].start(ymBinPath(kPrograms[i]), env));
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(kPrograms[i]);
        YmExit e = kids[i].wait(within);
        EXPECT_FALSE(e.overran);
        EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, std::string(kPrograms[i]) + ": " + message + "\n");
    }
}

TEST(SamplesWithoutDisplay, EndWithAMessageAndStatusOne) {
    expectRefusal({"DISPLAY"}, "no display: DISPLAY is not set", 10);
    expectRefusal({"DISPLAY="}, "no display: DISPLAY is not set", 10);
    // No server has this number: Xvfb picks the lowest free one.
    expectRefusal({"DISPLAY=:65001"}, "cannot open display \":65001\"", 10);
    expectRefusal({"DISPLAY=unix:65001"}, "cannot open display \"unix:65001\"", 10);
}

TEST(SamplesWithoutDisplay, GiveUpOnAServerThatDoesNotAnswer) {
    if (!YmXvfb::installed()) GTEST_SKIP() << YmXvfb::kMissing;
    YmXvfb x;
    ASSERT_TRUE(x.start()) << x.log();
    x.freeze();
    expectRefusal({"DISPLAY=" + x.name()}, "display \"" + x.name() + "\" does not answer",
                  kYmDisplayAnswerSeconds + 10);
    x.thaw();
}

}  // namespace
