#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/AudioAttributes.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/VideoAttributes.h"
#include "platform/VideoEnhancementAttributes.h"
#include "sim/HdmiTxFiles.h"
#include "support/DisplayBoard.h"

namespace {

using testsupport::DisplayBoard;

const std::string kAvmute = sim::hdmitx::kAvmute;
const std::string kHdcpMode = sim::hdmitx::kHdcpMode;
const std::string kPhy = sim::hdmitx::kPhy;
const std::string kAudMute = sim::hdmitx::kAudMute;
const std::string kMode = sim::display::kMode;
const std::string kAttr = sim::hdmitx::kAttr;
const std::string kValidMode = sim::hdmitx::kValidMode;
const std::string kHdcpPwr = sim::hdmitx::kHdcpPwr;
const std::string kHdcpCtrl = sim::hdmitx::kHdcpCtrl;
// Stopping HDCP resets every version in the driver.
const std::vector<std::string> kHdcpStop = {kHdcpPwr + "=1", kHdcpCtrl + "=stop14", kHdcpCtrl + "=stop22"};

// Takes the first list by value and extends that copy, so shared lists such as kHdcpStop stay
// unchanged.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The writes without the colour probes, which have their own tests.
std::vector<std::string> withoutProbes(const std::vector<std::string>& writes) {
    std::vector<std::string> kept;
    for (const std::string& write : writes) {
        // Matches on the path alone, so a probe is dropped whatever attribute it asks about.
        if (write.compare(0, kValidMode.size(), kValidMode) != 0) kept.push_back(write);
    }
    return kept;
}

TEST(DisplayModeSwitchTest, SwitchTo4kFollowsTheFixedOrderAndSaves) {
    DisplayBoard b(sim::profiles::tv4kHdrDolbyVision(), {"outputmode=1080p60hz", "hdmimode=1080p60hz"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    b.board.setValue(kAttr, "444,8bit\n");
    int envWrites = b.envDevice->writeCount();
    display.setSourceOutputMode("2160p60hz");

    std::string attr = b.board.value(kAttr);
    ASSERT_NE(attr.find("bit"), std::string::npos);
    std::vector<std::string> expected = join({kAvmute + "=1", kHdcpMode + "=-1", kPhy + "=0"}, kHdcpStop);
    expected = join(expected, {
        kMode + "=null",
        kAttr + "=" + attr,
        kMode + "=2160p60hz",
        DISPLAY_FB0_FREESCALE_AXIS "=0 0 1919 1079",
        DISPLAY_FB0_WINDOW_AXIS "=0 0 3839 2159",
        VECM_HDR_MODE "=2",
        VECM_SDR_MODE "=0",
        kPhy + "=1",
        kAudMute + "=1",
        kAudMute + "=0",
        kAvmute + "=-1",
        VIDEO_DISABLE "=0",
    });
    EXPECT_EQ(withoutProbes(b.ownWrites()), expected);
    // The 4K 50/60 list puts 4:2:0 first.
    EXPECT_EQ(attr.compare(0, 3, "420"), 0) << attr;

    EXPECT_EQ(b.saved("outputmode"), "2160p60hz");
    EXPECT_EQ(b.saved("hdmimode"), "2160p60hz");
    EXPECT_EQ(b.saved("colorattribute"), attr);
    EXPECT_EQ(b.saved("2160p60hz_deepcolor"), attr);
    // The four variables are saved together: one write of the environment.
    EXPECT_EQ(b.envDevice->writeCount() - envWrites, 1);
    EXPECT_EQ(b.listener->modeSet.load(), 1);

    std::vector<uint64_t> sleeps;
    for (const auto& event : b.board.trace()) {
        if (event.op == sim::TraceEvent::SLEEP && event.tid == sim::Board::currentThread()) {
            sleeps.push_back(event.amount);
        }
    }
    // Two pauses of 50 ms around the full mute, the HDCP reset's, then 20 ms after the PHY.
    EXPECT_EQ(sleeps, (std::vector<uint64_t>{50000, 50000, 20000, 20000, 2000, 20000}));
    char size[os::PROPERTY_VALUE_MAX];
    os::propertyGet(PROP_DISPLAY_SIZE, size, "");
    EXPECT_STREQ(size, "3840x2160");
}

struct MuteCase {
    int state;
    std::vector<std::string> before;  // writes before the colour and mode
    bool unmutes;
};

// Boot neither mutes nor unmutes, since only the HDCP stop comes before the mode. Hot-plug mutes
// the link but leaves the HDCP mode and the PHY alone. The client and frame rate states do all
// three before the HDCP stop.
TEST(DisplayModeSwitchTest, MuteShapeByState) {
    const MuteCase cases[] = {
        {OUTPUT_MODE_STATE_BOOT, kHdcpStop, false},
        {OUTPUT_MODE_STATE_HOTPLUG, join({kAvmute + "=1"}, kHdcpStop), true},
        {OUTPUT_MODE_STATE_SWITCH, join({kAvmute + "=1", kHdcpMode + "=-1", kPhy + "=0"}, kHdcpStop), true},
        {OUTPUT_MODE_STATE_FRAME_RATE, join({kAvmute + "=1", kHdcpMode + "=-1", kPhy + "=0"}, kHdcpStop), true},
        {OUTPUT_MODE_STATE_FRAME_RATE_END, join({kAvmute + "=1", kHdcpMode + "=-1", kPhy + "=0"}, kHdcpStop),
         true},
    };
    for (const MuteCase& c : cases) {
        SCOPED_TRACE(c.state);
        DisplayBoard b(sim::profiles::tv1080p());
        DisplayMode& display = b.start();
        // A different current mode makes sure that each state runs the whole switch and does not
        // end early.
        b.hdmi.setDisplayMode("720p60hz\n");
        display.setSourceOutputMode("1080p60hz", c.state);
        auto writes = withoutProbes(b.ownWrites());
        // Everything in front of the first colour or mode write is the mute part, which is
        // compared exactly. The later steps are only looked up, because their order is covered by
        // the 4K test.
        auto firstColourOrMode = std::find_if(writes.begin(), writes.end(), [](const std::string& w) {
            return w.compare(0, kMode.size(), kMode) == 0 || w.compare(0, kAttr.size(), kAttr) == 0;
        });
        EXPECT_EQ(std::vector<std::string>(writes.begin(), firstColourOrMode), c.before);
        bool phyOn = std::find(writes.begin(), writes.end(), kPhy + "=1") != writes.end();
        bool released = std::find(writes.begin(), writes.end(), kAvmute + "=-1") != writes.end();
        EXPECT_EQ(phyOn, c.unmutes);
        EXPECT_EQ(released, c.unmutes);
        bool videoOn = std::find(writes.begin(), writes.end(), VIDEO_DISABLE "=0") != writes.end();
        // Video is turned back on in each state except boot, the same split as for the PHY and the
        // link.
        EXPECT_EQ(videoOn, c.state != OUTPUT_MODE_STATE_BOOT);
        EXPECT_EQ(b.board.value(kMode), "1080p60hz");
    }
}

// HDCP starts again only once the link is back and every window is placed
// for the new mode.
TEST(DisplayModeSwitchTest, HdcpRestartsAfterTheWindowsAndThePhy) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("720p60hz\n");
    os::LogCapture log;
    display.setSourceOutputMode("1080p60hz");
    // The start of the HDCP thread is visible as a log line, so the order is taken from the log
    // and not from the list of writes.
    std::vector<os::LogLine> lines = log.lines();
    // Gives the index of the first line containing the text, or -1. Both uses check for -1 first,
    // since a missing write would otherwise count as earlier than the thread.
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].text.find(text) != std::string::npos) return static_cast<long>(i);
        }
        return -1L;
    };
    long started = at("create hdcp thread");
    ASSERT_GE(started, 0);
    // The PHY and the audio mute are each written twice in a switch, so the value is part of the
    // text: 1 for the PHY and 0 for the audio mute are the writes of the unmute part.
    for (const std::string& write : {std::string(DISPLAY_FB0_FREESCALE_AXIS), std::string(DISPLAY_FB0_WINDOW_AXIS),
                                     kPhy + ", val:1 end", kAudMute + ", val:0 end"}) {
        SCOPED_TRACE(write);
        long written = at("write " + write);
        ASSERT_GE(written, 0);
        EXPECT_LT(written, started);
    }
}

// The settle time between the unmute steps: 20 ms after the PHY, and 20 ms
// more before the link is released when a client switches with Dolby Vision on.
TEST(DisplayModeSwitchTest, UnmuteWaitsLongerWithDolbyVisionOnAClientSwitch) {
    // Only a client switch with Dolby Vision on gets the second pause. Frame rate and hot-plug
    // switches keep the single one even with it on.
    const struct {
        int state;
        bool dolbyVision;
        std::vector<uint64_t> sleeps;
    } cases[] = {
        {OUTPUT_MODE_STATE_SWITCH, false, {20000}},
        {OUTPUT_MODE_STATE_SWITCH, true, {20000, 20000}},
        {OUTPUT_MODE_STATE_FRAME_RATE, true, {20000}},
        {OUTPUT_MODE_STATE_HOTPLUG, true, {20000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + (c.dolbyVision ? " with Dolby Vision" : ""));
        DisplayBoard b(sim::profiles::tv1080p());
        DisplayMode& display = b.start();
        b.hdmi.setDisplayMode("720p60hz\n");
        os::propertySet(PROP_DOLBY_VISION_ENABLE, c.dolbyVision ? "true" : "false");
        display.setSourceOutputMode("1080p60hz", c.state);
        std::vector<uint64_t> sleeps;
        bool unmuting = false;
        // Collects pauses from the write that turns the PHY on up to the next write to the AV
        // mute, which releases the link. The pauses of the mute part come earlier and are left
        // out.
        for (const sim::TraceEvent& event : b.board.trace()) {
            if (event.tid != sim::Board::currentThread()) continue;
            if (event.op == sim::TraceEvent::WRITE && event.path == kPhy && event.data == "1") unmuting = true;
            if (!unmuting) continue;
            if (event.op == sim::TraceEvent::WRITE && event.path == kAvmute) break;
            if (event.op == sim::TraceEvent::SLEEP) sleeps.push_back(event.amount);
        }
        EXPECT_TRUE(unmuting);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

// Three things together allow the early end: the mode is already set, the fractional rate policy
// is "0" and deep colour is off. The colour attribute is then not compared at all, and the
// listener hears nothing.
TEST(DisplayModeSwitchTest, SameModeWithPolicyZeroAndDeepColourOffWritesNothing) {
    DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=1080p60hz", "hdmimode=1080p60hz"});
    os::propertySet(PROP_DEEP_COLOR, "false");
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    b.hdmi.setFracRatePolicy("0\n");
    os::LogCapture log;
    display.setSourceOutputMode("1080p60hz");
    EXPECT_TRUE(b.board.writeLog().empty());
    EXPECT_EQ(log.count("deep color is Disabled, and curDisplayMode is same to outputmode, return\n"), 1);
    EXPECT_EQ(b.listener->modeSet.load(), 0);
}

// With deep colour left on, the same mode ends early only if the driver's attribute matches the
// saved one. Saved is 444,10bit, so a current 444,8bit brings the full switch and one listener
// event.
TEST(DisplayModeSwitchTest, SameModeEndsEarlyOnlyWhenTheAttributeIsContained) {
    for (bool contained : {true, false}) {
        SCOPED_TRACE(contained ? "contained" : "different");
        DisplayBoard b(sim::profiles::tv1080p(),
                       {"outputmode=1080p60hz", "is.bestmode=false", "colorattribute=444,10bit"});
        DisplayMode& display = b.start();
        b.hdmi.setDisplayMode("1080p60hz\n");
        b.hdmi.setFracRatePolicy("0\n");
        b.board.setValue(kAttr, contained ? "444,10bit\n" : "444,8bit\n");
        os::LogCapture log;
        display.setSourceOutputMode("1080p60hz");
        EXPECT_EQ(log.count(std::string("curColorAttribute:[") + (contained ? "444,10bit" : "444,8bit") +
                            "] ,saveColorAttribute: [444,10bit]\n"),
                  1);
        EXPECT_EQ(b.board.writeLog().empty(), contained);
        EXPECT_EQ(b.listener->modeSet.load(), contained ? 0 : 1);
    }
}

// Mode and colour both match here, so the policy "1" alone prevents the early end. The link is
// muted and released again, but the mode itself is not written a second time.
TEST(DisplayModeSwitchTest, SameModeWithOtherPolicyRunsTheFullCycle) {
    DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=1080p60hz", "is.bestmode=false",
                                              "colorattribute=444,8bit", "1080p60hz_deepcolor=444,8bit"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    b.hdmi.setFracRatePolicy("1\n");
    b.board.setValue(kAttr, "444,8bit\n");
    display.setSourceOutputMode("1080p60hz");
    auto writes = withoutProbes(b.ownWrites());
    EXPECT_EQ(writes.front(), kAvmute + "=1");
    EXPECT_EQ(std::count(writes.begin(), writes.end(), kMode + "=1080p60hz"), 0);
    EXPECT_NE(std::find(writes.begin(), writes.end(), kAvmute + "=-1"), writes.end());
    EXPECT_EQ(b.listener->modeSet.load(), 1);
}

// An analogue mode has no use for the HDMI link: it stays muted, the PHY stays off and no colour
// attribute is written.
TEST(DisplayModeSwitchTest, CvbsWritesNullFirstAndLeavesTheLinkMuted) {
    DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=1080p60hz", "hdmimode=1080p60hz"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    display.setSourceOutputMode("576cvbs");
    auto writes = b.ownWrites();
    auto null = std::find(writes.begin(), writes.end(), kMode + "=null");
    ASSERT_NE(null, writes.end());
    // "null" must come directly before the new mode, with no other write between them.
    EXPECT_EQ(*(null + 1), kMode + "=576cvbs");
    EXPECT_EQ(std::count(writes.begin(), writes.end(), kAvmute + "=-1"), 0);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), kPhy + "=1"), 0);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const std::string& w) { return w.compare(0, kAttr.size(), kAttr) == 0; }),
              0);
    EXPECT_EQ(b.board.value(kAvmute), "1");
    EXPECT_EQ(b.saved("cvbsmode"), "576cvbs");
    EXPECT_EQ(b.saved("outputmode"), "576cvbs");
    // The last HDMI mode stays saved next to the CVBS one, so an analogue switch does not lose it.
    EXPECT_EQ(b.saved("hdmimode"), "1080p60hz");
    EXPECT_EQ(b.listener->modeSet.load(), 1);
}

// The saved reboot mode turns the requested switch into a plain "null". The link is left muted,
// the saved 720p60hz stays and the listener is not called.
TEST(DisplayModeSwitchTest, QuiescentRebootTurnsTheDisplayOffAndSavesNothing) {
    DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=720p60hz", "reboot_mode_android=quiescent"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("720p60hz\n");
    os::LogCapture log;
    display.setSourceOutputMode("1080p60hz");
    EXPECT_EQ(b.board.value(kMode), "null");
    EXPECT_EQ(log.count("reboot_mode is quiescent\n"), 1);
    EXPECT_EQ(b.saved("outputmode"), "720p60hz");
    EXPECT_EQ(b.board.value(kAvmute), "1");
    EXPECT_EQ(b.listener->modeSet.load(), 0);
}

// Without a parsed EDID there is no list to choose from, so "auto" falls back to 480p60hz and
// saves it like a requested mode.
TEST(DisplayModeSwitchTest, AutoWithoutAParsedEdidSets480p) {
    sim::Sink sink = sim::profiles::tv1080p();
    sink.edidParsed = false;
    DisplayBoard b(sink);
    DisplayMode& display = b.start();
    display.setSourceOutputMode("auto");
    EXPECT_EQ(b.board.value(kMode), "480p60hz");
    EXPECT_EQ(b.saved("outputmode"), "480p60hz");
    EXPECT_EQ(b.saved("hdmimode"), "480p60hz");
}

TEST(DisplayModeSwitchTest, AutoChoosesTheBestListedMode) {
    DisplayBoard b(sim::profiles::tv4k());
    DisplayMode& display = b.start();
    display.setSourceOutputMode("auto");
    // Only the resolution is checked, so any 2160 mode the profile lists will do.
    EXPECT_EQ(b.board.value(kMode).compare(0, 4, "2160"), 0) << b.board.value(kMode);
}

// With the property off, "auto" does not look at the sink: a 4K TV still gets the saved 720p60hz.
// With nothing saved, or "auto" itself saved, the result is 480p60hz.
TEST(DisplayModeSwitchTest, AutoWithoutHdmiOnlyShowsTheSavedModeOrTheDefault) {
    const struct {
        std::vector<std::string> env;
        const char* shown;
    } cases[] = {
        {{"outputmode=720p60hz", "hdmimode=720p60hz"}, "720p60hz"},
        {{}, "480p60hz"},
        {{"outputmode=auto"}, "480p60hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        DisplayBoard b(sim::profiles::tv4k(), c.env);
        os::propertySet(PROP_HDMI_ONLY, "false");
        DisplayMode& display = b.start();
        b.hdmi.setDisplayMode("1080p60hz\n");
        display.setSourceOutputMode("auto");
        // Exactly one mode write is expected, so this path does not go through "null" first,
        // unlike a normal switch.
        EXPECT_EQ(b.board.writes(kMode), std::vector<std::string>{c.shown});
        EXPECT_EQ(b.saved("outputmode"), c.shown);
        EXPECT_EQ(b.saved("hdmimode"), c.shown);
    }
}

// Only names of the mode table, "auto" and what the sink lists are modes a
// client may ask for; anything else would be shown as nothing and saved for
// the next boot.
TEST(DisplayModeSwitchTest, NamesThatAreNoModeAreRefusedBeforeAnyWrite) {
    // Several of these are near misses: an extra letter at the end, a missing rate, a colour
    // suffix joined to the mode, and "auto" with a trailing space. Matching by prefix or substring
    // would let some of them through.
    const char* names[] = {"foo_bar", "", "null", "none", "1080p60hzx", "1080p", "2160p60hz420", "auto "};
    for (const char* name : names) {
        SCOPED_TRACE(std::string("[") + name + "]");
        DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=720p60hz", "hdmimode=720p60hz"});
        DisplayMode& display = b.start();
        b.hdmi.setDisplayMode("720p60hz\n");
        // Comparing the raw bytes of the partition catches a change to any saved value, not only
        // to the modes.
        std::vector<uint8_t> partition = b.envDevice->contents();
        os::LogCapture log;
        display.setSourceOutputMode(name);
        display.setSinkOutputMode(name);
        EXPECT_TRUE(b.board.writeLog().empty());
        EXPECT_EQ(b.envDevice->contents(), partition);
        EXPECT_EQ(b.board.value(kMode), "720p60hz\n");
        // Two lines, one from each entry point, since both the source and the sink call must
        // refuse the name.
        EXPECT_EQ(log.countContaining("is not a mode name, refused"), 2);
        EXPECT_EQ(b.listener->modeSet.load(), 0);
    }
    // A rate the table lacks is a mode when the attached sink lists it.
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    display.setSourceOutputMode("1080p30hz");
    EXPECT_EQ(b.board.value(kMode), "1080p30hz");
    EXPECT_EQ(b.saved("outputmode"), "1080p30hz");
    // This TV lists no 1080p25hz.
    os::LogCapture log;
    display.setSourceOutputMode("1080p25hz");
    // The refusal names the mode, and the saved 1080p30hz from the accepted request stays.
    EXPECT_EQ(log.count("output mode [1080p25hz] is not a mode name, refused\n"), 1);
    EXPECT_EQ(b.saved("outputmode"), "1080p30hz");
}

TEST(DisplayModeSwitchTest, DisplaySizeFollowsTheDeviceResolution) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("720p60hz\n");
    os::LogCapture log;
    display.setSourceOutputMode("1080p60hz");
    EXPECT_EQ(log.count("set display-size:1920x1080\n"), 1);
    // A size that differs in its height alone is put right too.
    display.setSourceOutputMode("720p60hz");
    os::propertySet(PROP_DISPLAY_SIZE, "1920x720");
    display.setSourceOutputMode("1080p60hz");
    EXPECT_EQ(log.count("set display-size:1920x1080\n"), 2);
    // With the check off the property stays as it is.
    os::propertySet(PROP_DISPLAY_SIZE_CHECK, "false");
    display.setSourceOutputMode("720p60hz");
    EXPECT_EQ(log.count("set display-size:1920x1080\n"), 3);
}

// Four requests give four events of value 0. The repeated mode counts because its policy is not
// "0", and CVBS and sink switches are reported in the same way as source ones.
TEST(DisplayModeSwitchTest, ListenerHearsEachCompletedSwitchOnce) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("720p60hz\n");
    display.setSourceOutputMode("1080p60hz");
    display.setSourceOutputMode("1080p60hz");  // already set, policy not "0": still a switch
    display.setSourceOutputMode("576cvbs");
    display.setSinkOutputMode("720p60hz");
    EXPECT_EQ(b.listener->events(), (std::vector<int>{0, 0, 0, 0}));
}

TEST(DisplayModeSwitchTest, DigitalAudioSettingIsApplied) {
    DisplayBoard b(sim::profiles::tv1080p(), {"digitaudiooutput=HDMI passthrough"});
    DisplayMode& display = b.start();
    display.setSourceOutputMode("1080p60hz");
    auto writes = b.ownWrites();
    auto raw = std::find(writes.begin(), writes.end(), AUDIO_DIGITAL_RAW "=2");
    ASSERT_NE(raw, writes.end());
    EXPECT_EQ(*(raw + 1), std::string(sim::hdmitx::kConfig) + "=audio_on");
}

}  // namespace
