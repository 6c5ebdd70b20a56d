/*
 * Checks how DisplayMode applies Dolby Vision, HDR and SDR states and graphics priority to
 * simulated driver files. Most tests plug a chosen sink into a fresh DisplayBoard, start it, make
 * a call and compare properties, saved boot variables, file writes and log lines. The sink's Dolby
 * Vision text decides which types and mode can be used, while the properties carry the user's
 * choice over to later switches, plugs and boots. Whether a property is set before or after
 * start() therefore decides if the boot path or a later call sees it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/DisplayAttributes.h"
#include "platform/VideoEnhancementAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "sim/VideoEnhancementFiles.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using testsupport::DisplayBoard;

// The fallback text keeps a property that was never set apart from one that is set but empty.
std::string prop(const char* key) {
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(key, value, "(unset)");
    return value;
}

// Changes only the Dolby Vision text and keeps the rest of the 4K profile. In that text a mode
// name gives the mode to use with Dolby Vision, and words such as DV_RGB_444_8BIT give the types
// on offer.
sim::Sink sinkWithDolbyVision(const std::string& dvCap) {
    sim::Sink sink = sim::profiles::tv4kHdrDolbyVision();
    sink.dolbyVision = dvCap;
    return sink;
}

// Type 3 is requested but the sink lists only DV_RGB_444_8BIT, so type 1 and 444,8bit are stored.
// The sink names 1080p60hz while 2160p60hz is showing, so the mode is lowered as well.
TEST(DolbyVisionTest, UnofferedTypeFallsBackToOneAndLowersTheMode) {
    DisplayBoard b(sinkWithDolbyVision("DolbyVision RX support list:\n1080p60hz: 1\nDV_RGB_444_8BIT\n"));
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("2160p60hz\n");
    // Capturing starts after start(), so the counts below cover this one call.
    os::LogCapture log;
    display.setDolbyVisionEnable(3);
    EXPECT_EQ(prop(PROP_DOLBY_VISION_TYPE), "1");
    EXPECT_EQ(prop(PROP_DOLBY_VISION_ENABLE), "true");
    EXPECT_EQ(b.saved("is.bestmode"), "false");
    EXPECT_EQ(b.saved("colorattribute"), "444,8bit");
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    EXPECT_EQ(log.count("CurMode[2160p60hz] is not support dolbyvision, need setmode to [1080p60hz]"), 1);
    EXPECT_TRUE(b.vecm.dolbyVisionOn());
    EXPECT_EQ(b.board.writes(sim::dolbyvision::kLlPolicy), std::vector<std::string>{"0"});
    // The nested switch does not come back into Dolby Vision.
    EXPECT_EQ(log.count("setDolbyVisionEnable Enable [1]"), 1);
    // The mute is lifted again at the end; -1 is also the last write in the disabling test below.
    EXPECT_EQ(b.board.value(sim::hdmitx::kAvmute), "-1");
}

// A requested type, and the property, colour attribute and low-latency writes it must lead to.
struct TypeCase {
    int requested;
    const char* stored;
    const char* attribute;
    // The full list of writes in order: 0 comes first in each row, then 1 for type 2 or 2 for type
    // 3.
    std::vector<std::string> llPolicy;
};

// Type 7 is not a known type and ends up as type 1, with the same attribute and policy as a
// request for 1.
TEST(DolbyVisionTest, OfferedTypesSetTheirAttributeAndLowLatencyPolicy) {
    const TypeCase cases[] = {
        {1, "1", "444,8bit", {"0"}},
        {2, "2", "422,12bit", {"0", "1"}},
        {3, "3", "444,10bit", {"0", "2"}},
        {7, "1", "444,8bit", {"0"}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.requested);
        DisplayBoard b(sinkWithDolbyVision(
            "DolbyVision RX support list:\n2160p60hz: 1\nDV_RGB_444_8BIT\nLL_YCbCr_422_12BIT\nLL_RGB_444_12BIT\n"));
        DisplayMode& display = b.start();
        // The sink lists LL_RGB_444_12BIT, but this makes the driver turn down 444,12bit, so type
        // 3 has to settle for 444,10bit.
        b.hdmi.setValidModeOverride([](const std::string& w) { return w.find("444,12bit") == std::string::npos; });
        display.setDolbyVisionEnable(c.requested);
        EXPECT_EQ(prop(PROP_DOLBY_VISION_TYPE), c.stored);
        EXPECT_EQ(b.board.writes(sim::dolbyvision::kLlPolicy), c.llPolicy);
        // The same-mode re-set writes "null" first, then the mode again.
        EXPECT_EQ(b.board.value(sim::display::kMode), "2160p60hz");
        EXPECT_EQ(b.saved("colorattribute"), c.attribute);
    }
}

TEST(DolbyVisionTest, SourceEnableSetsTheModulePoliciesThenEnablesThem) {
    DisplayBoard b(sim::profiles::tv4kHdrDolbyVision());
    DisplayMode& display = b.start();
    display.setDolbyVisionEnable(1);
    // The order matters: all four policies are written before either module is enabled, and each
    // module's mode follows its own enable.
    const std::vector<std::string> modules = {
        VECM_DV_POLICY "=0", VECM_DV_HDR10_POLICY "=3", DOLBY_VISION_POLICY "=0", DOLBY_VISION_HDR10_POLICY "=3",
        VECM_DV_ENABLE "=Y", VECM_DV_MODE "=0x2",        DOLBY_VISION_ENABLE "=Y", DOLBY_VISION_DV_MODE "=0x2",
    };
    const std::vector<std::string> paths = {VECM_DV_POLICY,      VECM_DV_HDR10_POLICY, DOLBY_VISION_POLICY,
                                            DOLBY_VISION_HDR10_POLICY, VECM_DV_ENABLE,      VECM_DV_MODE,
                                            DOLBY_VISION_ENABLE,       DOLBY_VISION_DV_MODE};
    std::vector<std::string> seen;
    for (const std::string& write : b.ownWrites()) {
        // Compares the path before the "=", so mute, mode and other writes are skipped. The test
        // thus fixes the order of the module writes but lets others come between them.
        if (std::find(paths.begin(), paths.end(), write.substr(0, write.find('='))) != paths.end()) {
            seen.push_back(write);
        }
    }
    EXPECT_EQ(seen, modules);
}

// Enabled while a TV without Dolby Vision is attached, it is applied by the
// next plug of one that has it, with the type asked for.
TEST(DolbyVisionTest, EnabledWithoutSupportIsAppliedByTheNextPlug) {
    // Type 2 is tried too because type 1 is also the fallback, so it alone could not show that the
    // request was remembered.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        DisplayBoard b(sim::profiles::tv4k());
        DisplayMode& display = b.start();
        display.setDolbyVisionEnable(type);
        // The choice is stored even though the sink has no Dolby Vision; the plug below depends on
        // that.
        EXPECT_EQ(prop(PROP_DOLBY_VISION_ENABLE), "true");
        EXPECT_EQ(prop(PROP_DOLBY_VISION_TYPE), std::to_string(type));
        os::LogCapture log;
        b.hdmi.plug(sinkWithDolbyVision("2160p60hz\nDV_RGB_444_8BIT\nLL_YCbCr_422_12BIT\n"));
        // The hot-plug switch and the one Dolby Vision runs inside it.
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.countContaining("set output mode:") == 2; }));
        // Two mode switches run but Dolby Vision is enabled once, so the inner switch does not
        // start it again.
        EXPECT_EQ(log.count("setDolbyVisionEnable Enable [1]"), 1);
        EXPECT_EQ(prop(PROP_DOLBY_VISION_ENABLE), "true");
        EXPECT_TRUE(b.vecm.dolbyVisionOn());
        EXPECT_EQ(b.board.value(sim::dolbyvision::kLlPolicy), type == 2 ? "1" : "0");
    }
}

// Unlike the lowering from 2160p60hz to 1080p60hz above, the mode moves here from smpte24hz to
// 2160p60hz, the one the sink names.
TEST(DolbyVisionTest, SmpteIsAlwaysSwitchedToTheSinkMode) {
    DisplayBoard b(sinkWithDolbyVision("DolbyVision RX support list:\n2160p60hz: 1\nDV_RGB_444_8BIT\n"));
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("smpte24hz\n");
    display.setDolbyVisionEnable(1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "2160p60hz");
}

TEST(DolbyVisionTest, DisablingWithoutSupportOnlyWritesTheModules) {
    DisplayBoard b(sim::profiles::tv4k());
    DisplayMode& display = b.start();
    os::LogCapture log;
    display.setDolbyVisionEnable(0);
    auto writes = b.ownWrites();
    // This is the whole list of writes, so it also proves that no display mode is written. The
    // mute brackets the rest, and both modules get their policy and mode before either is switched
    // off, the reverse of enabling, where the mode comes last.
    std::vector<std::string> expected = {
        std::string(sim::hdmitx::kAvmute) + "=1",
        VECM_DV_POLICY "=2",
        VECM_DV_MODE "=0x0",
        DOLBY_VISION_POLICY "=2",
        DOLBY_VISION_DV_MODE "=0x0",
        VECM_DV_ENABLE "=N",
        DOLBY_VISION_ENABLE "=N",
        std::string(sim::hdmitx::kAvmute) + "=-1",
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(prop(PROP_DOLBY_VISION_ENABLE), "false");
    EXPECT_EQ(log.count("setDolbyVisionEnable Enable [0]"), 1);
}

TEST(DolbyVisionTest, DisablingWithSupportResetsTheMode) {
    DisplayBoard b(sim::profiles::tv4kHdrDolbyVision());
    DisplayMode& display = b.start();
    display.setDolbyVisionEnable(0);
    auto writes = b.ownWrites();
    // Here the sink has Dolby Vision, so the mode is cleared and set anew, and the listener is
    // told once.
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::string(DISPLAY_HDMI_MODE) + "=null"), writes.end());
    EXPECT_EQ(b.listener->modeSet.load(), 1);
}

// A TV has no output mode to reset, so the mode file stays unwritten. HDR goes to state 0 before
// the first module is enabled and to 2 after the second.
TEST(DolbyVisionTest, TvBracketsTheModuleSwitchWithHdrStates) {
    DisplayBoard b(sim::profiles::tv4kHdrDolbyVision(), {}, "TV soc 1080p60hz\n");
    DisplayMode& display = b.start();
    display.setDolbyVisionEnable(1);
    EXPECT_EQ(b.board.writes(sim::vecm::kHdrMode), (std::vector<std::string>{"0", "2"}));
    EXPECT_TRUE(b.board.writes(sim::display::kMode).empty());
    auto writes = b.ownWrites();
    // Gives the index of the first matching write; one that is not found gets the list's size,
    // which is past every real index.
    auto at = [&](const std::string& w) { return std::find(writes.begin(), writes.end(), w) - writes.begin(); };
    EXPECT_LT(at(VECM_HDR_MODE "=0"), at(VECM_DV_ENABLE "=Y"));
    EXPECT_LT(at(DOLBY_VISION_ENABLE "=Y"), at(VECM_HDR_MODE "=2"));
    EXPECT_EQ(b.board.value(sim::vecm::kDvPolicy), "1");
}

TEST(DolbyVisionTest, EnabledDolbyVisionIsReappliedByTheNextSwitch) {
    DisplayBoard b(sim::profiles::tv4kHdrDolbyVision());
    DisplayMode& display = b.start();
    display.setDolbyVisionEnable(1);
    // Started after the first enable, so the single line counted below comes from the mode switch
    // itself.
    os::LogCapture log;
    display.setSourceOutputMode("1080p60hz");
    EXPECT_EQ(log.count("setDolbyVisionEnable Enable [1]"), 1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    EXPECT_TRUE(b.vecm.dolbyVisionOn());
}

struct GetTypeCase {
    const char* dvCap;
    const char* type;  // null: unset
    const char* enable;
    int expected;
};

// A stored type counts only if the sink offers it: with just LL_YCbCr_422_12BIT on offer, both 1
// and 3 are reported as 2. With no Dolby Vision in the sink the stored 3 is ignored, and the
// result is 1 when enabled and 0 when not.
TEST(DolbyVisionTest, TypeReportedFromTheSinkAndTheStoredType) {
    const char* all = "2160p60hz\nDV_RGB_444_8BIT\nLL_YCbCr_422_12BIT\nLL_RGB_444_12BIT\n";
    const char* llOnly = "2160p60hz\nLL_YCbCr_422_12BIT\n";
    const GetTypeCase cases[] = {
        {all, "2", "true", 2},         {all, "3", "true", 3},           {all, nullptr, "true", 0},
        {llOnly, "1", "true", 2},      {llOnly, "3", "false", 2},       {sim::hdmitx::kNoDolbyVision, "3", "true", 1},
        {sim::hdmitx::kNoDolbyVision, "3", "false", 0},
    };
    for (const GetTypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.dvCap) + " type " + (c.type != nullptr ? c.type : "unset"));
        DisplayBoard b(sinkWithDolbyVision(c.dvCap));
        DisplayMode& display = b.start();
        // Set after start(), which shows that the type is worked out at the time of the call. A
        // null row leaves the property alone instead of storing an empty text.
        if (c.type != nullptr) os::propertySet(PROP_DOLBY_VISION_TYPE, c.type);
        os::propertySet(PROP_DOLBY_VISION_ENABLE, c.enable);
        EXPECT_EQ(display.getDolbyVisionType(), c.expected);
    }
}

// The mode buffer is both input and output. In the hot-plug state it is left alone; in the boot
// state 2160p60hz becomes 1080p60hz and the attribute for type 2 is saved.
TEST(DolbyVisionTest, BootDetectionLowersTheModeOnlyAtBoot) {
    DisplayBoard b(sinkWithDolbyVision("1080p60hz\nLL_YCbCr_422_12BIT\n"));
    DisplayMode& display = b.start();
    os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
    os::propertySet(PROP_DOLBY_VISION_TYPE, "2");
    char mode[MODE_LEN] = "2160p60hz";
    display.DetectDolbyVisionOutputMode(OUTPUT_MODE_STATE_HOTPLUG, mode);
    EXPECT_STREQ(mode, "2160p60hz");
    display.DetectDolbyVisionOutputMode(OUTPUT_MODE_STATE_BOOT, mode);
    EXPECT_STREQ(mode, "1080p60hz");
    EXPECT_EQ(b.saved("colorattribute"), "422,12bit");
    // An analogue mode passes through unchanged, even at boot with Dolby Vision enabled.
    strcpy(mode, "576cvbs");
    display.DetectDolbyVisionOutputMode(OUTPUT_MODE_STATE_BOOT, mode);
    EXPECT_STREQ(mode, "576cvbs");
}

// A sink naming two Dolby Vision modes: the one last in the mode table is
// the one its summary keeps.
TEST(DolbyVisionTest, OfTwoNamedModesTheOneLastInTheTableIsUsed) {
    // The text names 1080p60hz last, yet 2160p30hz is chosen, so the order in the sink's text does
    // not decide.
    DisplayBoard b(sinkWithDolbyVision("2160p30hz\n1080p60hz\nDV_RGB_444_8BIT\n"));
    DisplayMode& display = b.start();
    os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
    char mode[MODE_LEN] = "2160p60hz";
    display.DetectDolbyVisionOutputMode(OUTPUT_MODE_STATE_BOOT, mode);
    EXPECT_STREQ(mode, "2160p30hz");
    char summary[MAX_STR_LEN] = {0};
    EXPECT_TRUE(display.isTvSupportDolbyVision(summary));
    // The summary holds one mode and then the types, each followed by a comma; the other mode is
    // gone.
    EXPECT_STREQ(summary, "2160p30hz,DV_RGB_444_8BIT,");
}

TEST(DolbyVisionTest, BootWithDolbyVisionEnabledUsesTheSinkMode) {
    DisplayBoard b(sinkWithDolbyVision("1080p60hz\nDV_RGB_444_8BIT\n"));
    // Set before start(), unlike in the tests above, so that the boot path itself finds Dolby
    // Vision enabled.
    os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
    b.start();
    EXPECT_EQ(b.saved("outputmode"), "1080p60hz");
}

// A state value, and whether each of the two setters takes it.
struct StateCase {
    const char* value;
    bool hdrAccepted;
    bool sdrAccepted;
};

// The setters differ on "1", which HDR takes and SDR refuses. A refused value must change neither
// the property nor the driver file.
TEST(HdrSdrTest, OnlyKnownStatesAreWrittenAndStored) {
    const StateCase cases[] = {
        {"0", true, true}, {"1", true, false}, {"2", true, true}, {"3", false, false}, {"", false, false},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.value);
        DisplayBoard b(sim::profiles::tv4k());
        DisplayMode& display = b.start();
        // Read after start(), which may already have stored states, so a refused value is compared
        // with what was really there.
        std::string hdrBefore = prop(PROP_HDR_MODE_STATE);
        std::string sdrBefore = prop(PROP_SDR_MODE_STATE);
        display.setHdrMode(c.value);
        display.setSdrMode(c.value);
        EXPECT_EQ(prop(PROP_HDR_MODE_STATE), c.hdrAccepted ? c.value : hdrBefore);
        EXPECT_EQ(prop(PROP_SDR_MODE_STATE), c.sdrAccepted ? c.value : sdrBefore);
        EXPECT_EQ(b.board.writes(sim::vecm::kHdrMode).size(), c.hdrAccepted ? 1u : 0u);
        EXPECT_EQ(b.board.writes(sim::vecm::kSdrMode).size(), c.sdrAccepted ? 1u : 0u);
    }
}

TEST(HdrSdrTest, EverySwitchReappliesTheStoredStates) {
    DisplayBoard b(sim::profiles::tv4k());
    DisplayMode& display = b.start();
    // Written straight to the properties, not through the setters, so the driver writes seen below
    // can only come from the switch.
    os::propertySet(PROP_HDR_MODE_STATE, "1");
    os::propertySet(PROP_SDR_MODE_STATE, "2");
    display.setSourceOutputMode("1080p60hz");
    EXPECT_EQ(b.board.writes(sim::vecm::kHdrMode), std::vector<std::string>{"1"});
    EXPECT_EQ(b.board.writes(sim::vecm::kSdrMode), std::vector<std::string>{"2"});
}

// With nothing stored, HDR starts at 2 either way, while SDR follows the property: 2 when it is
// true and 0 when it is false.
TEST(HdrSdrTest, DefaultsFollowTheSdrToHdrSwitch) {
    for (bool sdr2hdr : {false, true}) {
        SCOPED_TRACE(sdr2hdr);
        DisplayBoard b(sim::profiles::tv4k());
        os::propertySet(PROP_SDR_TO_HDR, sdr2hdr ? "true" : "false");
        // Declared before the DisplayMode that receives its address, so it is destroyed after it.
        Ubootenv store;
        DisplayMode display(nullptr, &store);  // not started: nothing stored yet
        display.initHdrSdrMode();
        EXPECT_EQ(b.board.value(sim::vecm::kHdrMode), "2");
        EXPECT_EQ(b.board.value(sim::vecm::kSdrMode), sdr2hdr ? "2" : "0");
    }
}

// A priority as passed in, the value that must be kept for it and the log line that names the
// outcome.
struct PriorityCase {
    const char* value;  // null: none given
    const char* stored;
    const char* line;
};

// Both an unknown value and null fall back to "0", and their log line adds the word "default". The
// result has to match in the property and in both driver files.
TEST(GraphicsPriorityTest, Values) {
    const PriorityCase cases[] = {
        {"1", "1", "setGraphicsPriority [Graphics Priority]"},
        {"0", "0", "setGraphicsPriority [Video Priority]"},
        {"2", "0", "setGraphicsPriority default [Video Priority]"},
        {nullptr, "0", "setGraphicsPriority default [Video Priority]"},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(null)");
        DisplayBoard b(sim::profiles::tv4k());
        DisplayMode& display = b.start();
        os::LogCapture log;
        display.setGraphicsPriority(c.value);
        EXPECT_EQ(prop(PROP_GRAPHICS_PRIORITY), c.stored);
        EXPECT_EQ(b.board.value(sim::vecm::kDvGraphicsPriority), c.stored);
        EXPECT_EQ(b.board.value(sim::dolbyvision::kGraphicsPriority), c.stored);
        EXPECT_EQ(log.count(c.line), 1);
        char mode[PROPERTY_VALUE_MAX_LEN] = {0};
        display.getGraphicsPriority(mode);
        EXPECT_STREQ(mode, c.stored);
        // The getter's line depends only on the stored value: after a request for "2" it says
        // plain Video Priority, without "default".
        EXPECT_EQ(log.count(std::string("getGraphicsPriority [") +
                            (strcmp(c.stored, "1") == 0 ? "Graphics Priority" : "Video Priority") + "]"),
                  1);
    }
}

}  // namespace
