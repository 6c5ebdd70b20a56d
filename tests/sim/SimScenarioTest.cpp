/*
 * Drives a SimScenario through its text commands and checks the replies, and in places the board,
 * sink and video player behind them. One scenario serves the whole test, so the order of commands
 * matters: each works on the state the earlier ones left, and trace hands out what has gathered
 * since it was last asked.
 */
#include "display/DisplayKeys.h"
#include "platform/VideoAttributes.h"
#include "sim/SimScenario.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "os/Properties.h"

namespace {

// Returns the reply text of one command. The command's own result, false once the session is to
// end, goes to more if the caller passed it.
std::string run(sim::SimScenario& scenario, const std::string& line, bool* more = nullptr) {
    std::ostringstream out;
    bool going = scenario.command(line, out);
    if (more != nullptr) *more = going;
    return out.str();
}

TEST(SimScenarioTest, PreparesTheSysrootAndDrivesTheBoard) {
    sim::SimOptions options;
    options.displayType = "TV";
    options.treble = false;
    sim::SimScenario scenario(options);
    // The display type has to start at offset 35 of the prepared file; if it were absent, find
    // would give npos and fail here too.
    EXPECT_EQ(scenario.board().readFile(DISPLAY_CFG_FILE).find("TV sim"), 35u);
    char value[os::PROPERTY_VALUE_MAX];
    // With an empty default, an unset property cannot pass for "false".
    os::propertyGet("persist.vendor.orvane.treble", value, "");
    EXPECT_STREQ(value, "false");

    EXPECT_EQ(run(scenario, "plug tv720p"), "plugged tv720p\n");
    EXPECT_EQ(scenario.hdmi().sink().name, "tv720p");
    EXPECT_EQ(run(scenario, "plug nosuchtv"), "no profile \"nosuchtv\"\n");
    EXPECT_EQ(run(scenario, "unplug"), "unplugged\n");
    EXPECT_FALSE(scenario.hdmi().sink().connected());
    // 96000 / 23.976 is 4004.004, hence 4004. Nothing is plugged in at this point; playing does
    // not need a sink.
    EXPECT_EQ(run(scenario, "play 23.976"), "playing at 23.976 fps (frame duration 4004)\n");
    EXPECT_EQ(run(scenario, "plug tv2160_3d_lg_2015"), "plugged tv2160_3d_lg_2015\n");
    EXPECT_EQ(run(scenario, "play3d tb"), "playing a tb 3D video (decoder format 2)\n");
    EXPECT_EQ(scenario.video().format3d(), sim::VideoPlayer::VIDEO_3D_TOP_BOTTOM);
    // A known command with an argument it cannot use is answered like an unknown one, with the
    // whole line quoted.
    EXPECT_EQ(run(scenario, "play3d sideways"), "unknown command \"play3d sideways\"; type help\n");
    EXPECT_EQ(run(scenario, "stop"), "video stopped\n");
    EXPECT_EQ(scenario.video().format3d(), sim::VideoPlayer::VIDEO_2D);
    EXPECT_EQ(run(scenario, "policy 1"), "frame-rate policy 1\n");
    EXPECT_EQ(scenario.board().value(VIDEO_FRAME_RATE_POLICY), "1\n");
    EXPECT_EQ(run(scenario, "bogus"), "unknown command \"bogus\"; type help\n");
    EXPECT_EQ(run(scenario, "# a comment"), "");

    std::string trace = run(scenario, "trace");
    EXPECT_NE(trace.find("UEVENT /devices/virtual/bxhdmitx/bxhdmitx0/hdmi"), std::string::npos);
    EXPECT_EQ(run(scenario, "trace"), "");  // nothing new since

    // Starts as true so that the false below can only come from quit.
    bool more = true;
    run(scenario, "quit", &more);
    EXPECT_FALSE(more);
}

}  // namespace
