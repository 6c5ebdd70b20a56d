#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/PowerAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using testsupport::DisplayBoard;
using testsupport::waitUntil;

struct BootCase {
    const char* profile;
    std::vector<std::string> env;
    const char* mode;
    const char* saved;  // the outputmode variable afterwards
    bool authenticates;
};

TEST(DisplayModeBootTest, BootSetsTheModeAndAuthenticatesAfterTheAnimation) {
    const BootCase cases[] = {
        {"tv4kHdrDolbyVision", {}, "2160p60hz", "2160p60hz", true},
        {"tv4k", {}, "2160p60hz", "2160p60hz", true},
        {"tv1080p", {}, "1080p60hz", "1080p60hz", true},
        {"tv720p", {}, "1080p60hz", "1080p60hz", true},
        {"repeater", {}, "2160p60hz", "2160p60hz", true},
        {"none", {"cvbsmode=576cvbs"}, "576cvbs", "576cvbs", false},
        // Nothing attached and no composite mode saved: nothing to save either.
        {"none", {"outputmode=1080p60hz"}, "none", "1080p60hz", false},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.mode);
        DisplayBoard b(*sim::profiles::byName(c.profile), c.env);
        os::LogCapture log;
        b.store = std::make_unique<Ubootenv>();
        b.display = std::make_unique<DisplayMode>(nullptr, b.store.get());
        b.display->init();
        std::string shown = b.board.value(sim::display::kMode);
        EXPECT_EQ(shown.substr(0, shown.find('\n')), c.mode);
        EXPECT_EQ(b.saved("outputmode"), c.saved);
        // The boot animation watch ends and lets HDCP begin.
        ASSERT_TRUE(waitUntil([&] { return b.display->activeWatchThreads() == 0; }));
        int status = 0;
        b.display->getBootanimStatus(&status);
        EXPECT_EQ(status, 1);
        if (c.authenticates) {
            ASSERT_TRUE(waitUntil([&] { return log.count("hdcp_tx authenticate success: 1\n") == 1; }));
            EXPECT_TRUE(b.hdmi.authenticated());
            int auth = 0;
            b.display->isHDCPTxAuthSuccess(&auth);
            EXPECT_EQ(auth, 1);
        } else {
            // Neither a composite mode nor "none" has a link to authenticate.
            EXPECT_EQ(log.countContaining("create hdcp thread"), 0);
            EXPECT_FALSE(b.hdmi.authenticated());
        }
        // The video layer hidden by the flow is shown again: by the
        // authentication run when it ends, else by the switch.
        EXPECT_TRUE(waitUntil([&] { return b.board.value(sim::video::kDisable) == "0"; }));
        // The boot animation watch ran once.
        EXPECT_EQ(log.countContaining("boot animation detect boot video:0"), 1);
    }
}

// A boot animation that never starts is looked for 40 times, 100 ms apart,
// before the watch goes on without it.
TEST(DisplayModeBootTest, TheBootAnimationIsAwaitedForFourSeconds) {
    DisplayBoard b(sim::profiles::tv1080p());
    b.store = std::make_unique<Ubootenv>();
    b.display = std::make_unique<DisplayMode>(nullptr, b.store.get());
    b.display->init();
    ASSERT_TRUE(waitUntil([&] { return b.display->activeWatchThreads() == 0; }));
    int looks = 0;
    for (const sim::TraceEvent& e : b.board.trace()) {
        looks += e.op == sim::TraceEvent::SLEEP && e.amount == 100000;
    }
    // The 40 pauses between looks, then the animation's own delay (100 ms unset).
    EXPECT_EQ(looks, 41);
}

TEST(DisplayModeBootTest, UnplugAndPlugReachTheListenerAndRerunTheFlow) {
    DisplayBoard b(sim::profiles::tv4k(), {"cvbsmode=576cvbs"});
    b.start();
    os::LogCapture log;
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:576cvbs done\n") == 1; }));
    EXPECT_EQ(b.board.value(sim::display::kMode), "576cvbs");
    EXPECT_EQ(b.listener->events(), (std::vector<int>{2, 0}));

    b.board.clearTrace();
    b.hdmi.plug(sim::profiles::tv1080p());
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:1080p60hz done\n") == 1; }));
    EXPECT_EQ(b.listener->events(), (std::vector<int>{2, 0, 3, 0}));
    // Only a boot that starts on composite resets the graphics scaling.
    EXPECT_TRUE(b.board.writes(DISPLAY_FB1_FREESCALE).empty());
    EXPECT_EQ(log.count("onTxEvent switchName:hdmi hpdstate:1 state: 1\n"), 1);
    EXPECT_EQ(b.saved("hdmimode"), "1080p60hz");
    // A hot-plug mutes audio and video only: the PHY is not reset first.
    auto avmute = b.board.writes(sim::hdmitx::kAvmute);
    EXPECT_FALSE(avmute.empty());
}

// With no composite mode saved an unplug leaves nothing attached: the modes
// saved for the TV stay for its return, the link stays muted and HDCP off.
TEST(DisplayModeBootTest, UnplugWithoutACompositeModeKeepsTheSavedMode) {
    DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=720p60hz", "hdmimode=720p60hz", "is.bestmode=false"});
    b.start();
    os::LogCapture log;
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:none done\n") == 1; }));
    EXPECT_EQ(b.saved("hdmimode"), "720p60hz");
    EXPECT_EQ(b.saved("outputmode"), "720p60hz");
    EXPECT_EQ(b.saved("cvbsmode"), "(absent)");
    EXPECT_EQ(b.board.value(sim::hdmitx::kAvmute), "1");
    EXPECT_TRUE(b.board.writes(sim::hdmitx::kPhy).empty());
    EXPECT_EQ(log.countContaining("create hdcp thread"), 0);

    b.hdmi.plug(sim::profiles::tv1080p());
    ASSERT_TRUE(waitUntil([&] { return log.countContaining("set output mode:") == 2; }));
    EXPECT_EQ(log.count("set output mode:720p60hz done\n"), 1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "720p60hz");
}

// The display manager may go while hot-plugs keep coming: the transmitter's
// event thread finishes the event in hand and is joined before anything it
// uses is freed.
TEST(DisplayModeBootTest, DestroyedWhileHotPlugsArrive) {
    DisplayBoard b(sim::profiles::tv1080p(), {"cvbsmode=576cvbs"});
    b.start();
    b.hdmi.unplug();
    b.hdmi.plug(sim::profiles::tv1080p());
    b.display.reset();
    EXPECT_EQ(b.board.ueventListeners(), 0);
    size_t heard = b.listener->events().size();
    b.hdmi.unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(b.listener->events().size(), heard);
}

TEST(DisplayModeBootTest, AudioEventsOnlyRaiseTheirCodes) {
    DisplayBoard b(sim::profiles::tv1080p());
    b.start();
    os::LogCapture log;
    b.hdmi.audioOn();
    b.hdmi.audioOff();
    ASSERT_TRUE(waitUntil([&] { return b.listener->events().size() == 2; }));
    EXPECT_EQ(b.listener->events(), (std::vector<int>{5, 4}));
    EXPECT_EQ(log.countContaining("set output mode:"), 0);
}

TEST(DisplayModeBootTest, QuiescentRebootStaysDarkUntilTheFirstHotPlug) {
    DisplayBoard b(sim::profiles::tv1080p(), {"reboot_mode_android=quiescent"});
    b.store = std::make_unique<Ubootenv>();
    b.display = std::make_unique<DisplayMode>(nullptr, b.store.get());
    b.display->init();
    ASSERT_TRUE(b.board.waitForUeventListeners(1, 5000));
    EXPECT_EQ(b.board.value(sim::display::kMode), "null");
    EXPECT_EQ(b.saved("reboot_mode_android"), "quiescent");
    os::LogCapture log;
    b.hdmi.powerOn();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:1080p60hz done\n") == 1; }));
    EXPECT_EQ(log.count("reset mRebootMode normal\n"), 1);
    EXPECT_EQ(b.saved("reboot_mode_android"), "normal");
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    // The boot picture ended while the display was dark, so the first
    // lit mode is authenticated and the boot counts as over.
    ASSERT_TRUE(waitUntil([&] { return log.count("hdcp_tx authenticate success: 1\n") == 1; }));
    EXPECT_TRUE(b.hdmi.authenticated());
    int status = 0;
    b.display->getBootanimStatus(&status);
    EXPECT_EQ(status, 1);
}

TEST(DisplayModeBootTest, RecoveryReopensTheGraphicsPlane) {
    DisplayBoard b(sim::profiles::tv1080p());
    os::propertySet("const.filesystem.mode", "recovery");
    os::LogCapture log;
    b.start();
    EXPECT_EQ(log.count("recovery  or bootvideo mode"), 1);
    EXPECT_EQ(b.board.value(sim::display::kFb0FreeScale), "0x10001");
    EXPECT_EQ(b.board.value(sim::display::kFb0Blank), "0");
}

TEST(DisplayModeBootTest, BootVideoKeepsTheStatusUntilItStops) {
    DisplayBoard b(sim::profiles::tv1080p());
    os::propertySet(PROP_BOOTVIDEO, "1");
    os::propertySet(PROP_BOOTVIDEO_STATE, "running");
    b.store = std::make_unique<Ubootenv>();
    b.display = std::make_unique<DisplayMode>(nullptr, b.store.get());
    b.display->init();
    os::LogCapture log;
    ASSERT_TRUE(waitUntil([&] { return b.display->activeWatchThreads() == 1; }));  // the animation watch ended
    int status = 0;
    b.display->getBootanimStatus(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b.board.value(sim::display::kFb0Blank), "1");
    os::propertySet(PROP_BOOTVIDEO_STATE, "stopped");
    ASSERT_TRUE(waitUntil([&] { return b.display->activeWatchThreads() == 0; }));
    b.display->getBootanimStatus(&status);
    EXPECT_EQ(status, 1);
}

TEST(DisplayModeBootTest, TvRestoresTheSavedModeOrTheDefaultUi) {
    DisplayBoard saved(sim::profiles::tv4k(), {"outputmode=720p60hz"}, "TV soc 1080p60hz\n");
    os::LogCapture log;
    saved.start();
    EXPECT_EQ(saved.board.value(sim::display::kMode), "720p60hz");
    EXPECT_EQ(log.count("set sink output mode:720p60hz, init state:1\n"), 1);
    // A boot switch: nothing is muted first, and the boot watch decides when
    // the boot picture is over.
    std::vector<std::string> avmute = saved.board.writes(sim::hdmitx::kAvmute);
    EXPECT_EQ(std::count(avmute.begin(), avmute.end(), "1"), 0);
    EXPECT_TRUE(saved.board.writes(sim::hdmitx::kPhy).empty());
    EXPECT_EQ(log.count("boot animation detect boot video:0\n"), 1);

    DisplayBoard fresh(sim::profiles::tv4k(), {}, "TV soc 1080p60hz\n");
    fresh.start();
    EXPECT_EQ(fresh.board.value(sim::display::kMode), "1080p60hz");
}

TEST(DisplayModeBootTest, ReInitRunsTheHotPlugFlow) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    b.board.addAttribute(POWER_BOOT_TYPE, "normal\n");
    os::LogCapture log;
    b.hdmi.setDisplayMode("720p60hz\n");
    display.reInit();
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    EXPECT_EQ(b.listener->events(), std::vector<int>{0});
    // The hot-plug state: audio and video muted, the PHY and HDCP mode kept.
    std::vector<std::string> writes = b.ownWrites();
    auto wrote = [&](const std::string& w) { return std::find(writes.begin(), writes.end(), w) != writes.end(); };
    EXPECT_TRUE(wrote(DISPLAY_HDMI_AVMUTE_SYSFS "=1"));
    EXPECT_FALSE(wrote(DISPLAY_HDMI_PHY "=0"));
    EXPECT_FALSE(wrote(DISPLAY_HDMI_HDCP_MODE "=-1"));
    EXPECT_TRUE(wrote(DISPLAY_HDMI_PHY "=1"));
}

TEST(DisplayModeBootTest, FrameRateSyncRunsTheSwitch) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    os::LogCapture log;
    display.onDispModeSyncEvent("1080p24hz", OUTPUT_MODE_STATE_FRAME_RATE);
    EXPECT_EQ(log.count("onDispModeSyncEvent outputmode:1080p24hz state: 3\n"), 1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p24hz");
}

}  // namespace
