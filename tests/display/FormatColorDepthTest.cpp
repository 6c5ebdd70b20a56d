#include "display/DisplayKeys.h"
#include "display/FormatColorDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/Log.h"
#include "os/Properties.h"
#include "platform/DisplayAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "support/DisplayBoard.h"

namespace {

using testsupport::DisplayBoard;

// Varies only the colour list and keeps the rest of the 4K profile, so differing results come from
// the colours. An empty vector describes a sink that reports no colours.
sim::Sink sinkWithColours(const std::vector<std::string>& colours) {
    sim::Sink sink = sim::profiles::tv4k();
    sink.colorFormats = colours;
    return sink;
}

// One row of the selection table. The env entries are "key=value" texts handed to the board when
// it is built, so they are stored before start() runs.
struct ColourCase {
    const char* name;
    std::vector<std::string> sinkColours;
    std::vector<std::string> refused;  // attributes the driver refuses
    const char* mode;
    bool lowPower;
    std::vector<std::string> env;
    const char* expected;
};

TEST(FormatColorDepthTest, ProperAttributeFromListsPinsAndDriver) {
    const std::vector<std::string> three = {"444,12bit", "422,12bit", "444,8bit"};
    const ColourCase cases[] = {
        {"first of the list", three, {}, "1080p60hz", false, {}, "444,12bit"},
        {"low power", three, {}, "1080p60hz", true, {}, "444,8bit"},
        {"driver refuses the first", three, {"444,12bit"}, "1080p60hz", false, {}, "422,12bit"},
        {"4k60 prefers 4:2:0", {"420,10bit", "444,8bit"}, {}, "2160p60hz", false, {}, "420,10bit"},
        {"4k30 uses the other list", {"420,10bit", "444,8bit"}, {}, "2160p30hz", false, {}, "444,8bit"},
        {"pin wins when not best mode", three, {}, "1080p60hz", false,
         {"is.bestmode=false", "1080p60hz_deepcolor=422,10bit"}, "422,10bit"},
        {"refused pin falls back to the list", three, {"422,10bit"}, "1080p60hz", false,
         {"is.bestmode=false", "1080p60hz_deepcolor=422,10bit"}, "444,12bit"},
        {"pin ignored in best mode", three, {}, "1080p60hz", false, {"1080p60hz_deepcolor=422,10bit"}, "444,12bit"},
        {"a pin without a depth is no pin", three, {}, "1080p60hz", false,
         {"is.bestmode=false", "1080p60hz_deepcolor=422"}, "444,12bit"},
        {"everything refused", three, {"444,12bit", "422,12bit", "444,8bit"}, "1080p60hz", false, {}, "444,8bit"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayBoard b(sinkWithColours(c.sinkColours), c.env);
        b.start();
        os::propertySet(PROP_LOW_POWER_DEFAULT_COLOR, c.lowPower ? "true" : "false");
        std::vector<std::string> refused = c.refused;
        std::string mode = c.mode;
        b.hdmi.setValidModeOverride([refused, mode](const std::string& written) {
            for (const std::string& r : refused) {
                if (written == mode + r) return false;
            }
            return written.compare(0, mode.size(), mode) == 0;
        });
        FormatColorDepth deepColor;
        char attr[MODE_LEN] = {0};
        deepColor.getProperHdmiColorArrtibute(c.mode, attr);
        EXPECT_STREQ(attr, c.expected);
    }
}

// The sinks of real EDIDs with the driver's TMDS limit: a 720p set that
// takes 190 MHz cannot take 1080p60 at 12 bits in 4:4:4 (222.75 MHz), while
// a 1080p set that takes 225 MHz can.
TEST(FormatColorDepthTest, TheSinksTmdsLimitDecidesTheColour) {
    const struct {
        const char* sink;
        const char* expected;
    } cases[] = {{"tv720p", "422,12bit"}, {"tv1080p", "444,12bit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink);
        DisplayBoard b(*sim::profiles::byName(c.sink));
        b.start();
        FormatColorDepth deepColor;
        char attr[MODE_LEN] = {0};
        deepColor.getProperHdmiColorArrtibute("1080p60hz", attr);
        EXPECT_STREQ(attr, c.expected);
    }
}

// Every entry of the sink's list is probed, in the order of the priority
// list of the mode and the power setting.
TEST(FormatColorDepthTest, PriorityListsProbeInTheirOrder) {
    const std::vector<std::string> k4kNormal = {"420,12bit", "420,10bit", "420,8bit", "422,12bit",
                                                "422,10bit", "444,8bit",  "422,8bit", "rgb,8bit"};
    const std::vector<std::string> k4kLowPower = {"420,8bit",  "420,10bit", "420,12bit", "422,8bit",
                                                  "422,10bit", "422,12bit", "444,8bit",  "rgb,8bit"};
    const std::vector<std::string> kNormal = {"444,12bit", "422,12bit", "rgb,12bit", "444,10bit", "422,10bit",
                                              "rgb,10bit", "444,8bit",  "422,8bit",  "rgb,8bit"};
    const std::vector<std::string> kLowPower = {"444,8bit",  "422,8bit",  "rgb,8bit",  "444,10bit", "422,10bit",
                                                "rgb,10bit", "444,12bit", "422,12bit", "rgb,12bit"};
    const struct {
        const char* mode;
        bool lowPower;
        const std::vector<std::string>& order;
    } cases[] = {
        {"2160p60hz", false, k4kNormal}, {"smpte50hz", false, k4kNormal}, {"2160p60hz", true, k4kLowPower},
        {"2160p50hz", true, k4kLowPower}, {"smpte60hz", true, k4kLowPower}, {"smpte50hz", true, k4kLowPower},
        {"1080p60hz", false, kNormal},   {"2160p30hz", true, kLowPower},
    };
    const std::vector<std::string> everything = {"rgb,8bit",  "rgb,10bit", "rgb,12bit", "422,8bit",
                                                 "422,10bit", "422,12bit", "444,8bit",  "444,10bit",
                                                 "444,12bit", "420,8bit",  "420,10bit", "420,12bit"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.lowPower ? " low power" : ""));
        DisplayBoard b(sinkWithColours(everything));
        b.start();
        os::propertySet(PROP_LOW_POWER_DEFAULT_COLOR, c.lowPower ? "true" : "false");
        b.hdmi.setValidModeOverride([](const std::string&) { return false; });
        b.board.clearTrace();
        FormatColorDepth deepColor;
        char attr[MODE_LEN] = "untouched";
        deepColor.getBestHdmiDeepColorAttr(c.mode, attr);
        EXPECT_STREQ(attr, "untouched");
        std::vector<std::string> probed;
        for (const std::string& written : b.board.writes(sim::hdmitx::kValidMode)) {
            probed.push_back(written.substr(strlen(c.mode)));
        }
        EXPECT_EQ(probed, c.order);
    }
}

// The buffer starts with "422,10bit", which this sink doesn't list. Had the call made a choice
// from the list, the value would have changed.
TEST(FormatColorDepthTest, WithoutHdmiOnlyOutputTheAttributeIsLeftAlone) {
    DisplayBoard b(sinkWithColours({"444,12bit", "444,8bit"}));
    b.start();
    os::propertySet(PROP_HDMI_ONLY, "false");
    FormatColorDepth deepColor;
    char attr[MODE_LEN] = "422,10bit";
    deepColor.getHdmiColorAttribute("1080p60hz", attr, OUTPUT_MODE_STATE_SWITCH);
    EXPECT_STREQ(attr, "422,10bit");
}

TEST(FormatColorDepthTest, BestSearchProbesTheDriverUntilAccepted) {
    DisplayBoard b(sinkWithColours({"444,12bit", "422,12bit", "rgb,12bit"}));
    b.start();
    b.hdmi.setValidModeOverride([](const std::string& written) { return written == "1080p60hzrgb,12bit"; });
    b.board.clearTrace();
    os::LogCapture log;
    FormatColorDepth deepColor;
    char attr[MODE_LEN] = "untouched";
    deepColor.getBestHdmiDeepColorAttr("1080p60hz", attr);
    EXPECT_STREQ(attr, "rgb,12bit");
    EXPECT_EQ(b.board.writes(sim::hdmitx::kValidMode),
              (std::vector<std::string>{"1080p60hz444,12bit", "1080p60hz422,12bit", "1080p60hzrgb,12bit"}));
    EXPECT_EQ(log.count("support current mode:[1080p60hz], deep color:[rgb,12bit]\n"), 1);

    b.hdmi.setValidModeOverride([](const std::string&) { return false; });
    strcpy(attr, "untouched");
    deepColor.getBestHdmiDeepColorAttr("1080p60hz", attr);
    EXPECT_STREQ(attr, "untouched");
}

TEST(FormatColorDepthTest, JoinedTextsOverSixtyThreeCharactersAreRefused) {
    DisplayBoard b(sim::profiles::tv1080p());
    b.start();
    b.hdmi.setValidModeOverride([](const std::string&) { return true; });
    b.board.clearTrace();
    FormatColorDepth deepColor;
    EXPECT_FALSE(deepColor.isModeSupportDeepColorAttr(std::string(60, 'm').c_str(), "444,8bit"));
    EXPECT_TRUE(b.board.writes(sim::hdmitx::kValidMode).empty());
    EXPECT_TRUE(deepColor.isModeSupportDeepColorAttr("1080p60hz", "444,8bit"));
}

// With no colours to choose from, the fallback depends on the mode: "420,8bit" for 2160p60hz and
// "444,8bit" for 1080p60hz. PROP_DEFAULT_COLOR, once set, takes the place of that built-in value.
TEST(FormatColorDepthTest, NoSinkColourListUsesThePlatformDefault) {
    for (const char* mode : {"2160p60hz", "1080p60hz"}) {
        SCOPED_TRACE(mode);
        DisplayBoard b(sinkWithColours({}));
        b.start();
        b.board.clearTrace();
        os::LogCapture log;
        FormatColorDepth deepColor;
        char attr[MODE_LEN] = {0};
        deepColor.getHdmiColorAttribute(mode, attr, OUTPUT_MODE_STATE_SWITCH);
        const char* expected = strcmp(mode, "2160p60hz") == 0 ? "420,8bit" : "444,8bit";
        EXPECT_STREQ(attr, expected);
        EXPECT_EQ(log.count(std::string("Error!!! Do not find sink color list, use default color attribute:") +
                            expected + "\n"),
                  1);
        // An empty list is read again after a pause, and the default is used only after five
        // pauses.
        EXPECT_EQ(b.board.countOps(sim::TraceEvent::SLEEP), 5);
    }
    DisplayBoard b(sinkWithColours({}));
    b.start();
    os::propertySet(PROP_DEFAULT_COLOR, "rgb,8bit");
    FormatColorDepth deepColor;
    char attr[MODE_LEN] = {0};
    deepColor.getHdmiColorAttribute("1080p60hz", attr, OUTPUT_MODE_STATE_SWITCH);
    EXPECT_STREQ(attr, "rgb,8bit");
}

TEST(FormatColorDepthTest, ColourListThatIsSlowToAppearIsWaitedFor) {
    DisplayBoard b(sim::profiles::tv1080p());
    b.start();
    b.hdmi.setSlowColorReads(2);
    b.board.clearTrace();
    FormatColorDepth deepColor;
    char list[MAX_STR_LEN];
    EXPECT_TRUE(deepColor.initColorAttribute(list, sizeof(list)));
    EXPECT_NE(strstr(list, "444,8bit"), nullptr);
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::SLEEP), 2);
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::OPEN, sim::hdmitx::kDcCap), 3);
}

TEST(FormatColorDepthTest, SameModeSwitchReusesTheSavedAttribute) {
    DisplayBoard b(sim::profiles::tv1080p(), {"is.bestmode=false", "colorattribute=422,10bit"});
    b.start();
    // The current mode has to equal the requested one, since this test covers a switch to the mode
    // already shown. The saved "422,10bit" is then used, with best mode turned off.
    b.hdmi.setDisplayMode("1080p60hz\n");
    FormatColorDepth deepColor;
    char attr[MODE_LEN] = {0};
    deepColor.getHdmiColorAttribute("1080p60hz", attr, OUTPUT_MODE_STATE_SWITCH);
    EXPECT_STREQ(attr, "422,10bit");
}

// One object writes the value and another reads it, so it must travel through the store. Reading
// uses the full key with the "ubootenv.var." prefix, while saveDeepColorAttr takes just the mode
// and adds the "_deepcolor" ending.
TEST(FormatColorDepthTest, StoreIsReadAfreshForEachDecision) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    display.saveDeepColorAttr("1080p60hz", "rgb,10bit");
    FormatColorDepth deepColor;
    char value[MODE_LEN] = {0};
    EXPECT_TRUE(deepColor.getBootEnv("ubootenv.var.1080p60hz_deepcolor", value, sizeof(value)));
    EXPECT_STREQ(value, "rgb,10bit");
}

TEST(DisplayModeColorTest, DeepColourOffWritesDefault) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    b.board.setValue(sim::hdmitx::kAttr, "444,8bit\n");
    os::propertySet(PROP_DEEP_COLOR, "false");
    display.updateDeepColor(false, OUTPUT_MODE_STATE_SWITCH, "1080p60hz");
    EXPECT_EQ(b.board.value(sim::hdmitx::kAttr), "default");
    EXPECT_EQ(b.board.writes(sim::display::kMode), std::vector<std::string>{"null"});
    EXPECT_EQ(b.saved("colorattribute"), "default");
    EXPECT_EQ(b.saved("1080p60hz_deepcolor"), "default");
}

TEST(DisplayModeColorTest, CvbsAndTvLeaveColourAlone) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    display.updateDeepColor(true, OUTPUT_MODE_STATE_SWITCH, "576cvbs");
    EXPECT_TRUE(b.board.writeLog().empty());
    // The mode is one for which the test above does see writes, so the empty log here comes from
    // the board being a TV and not from the mode.
    DisplayBoard tv(sim::profiles::tv1080p(), {}, "TV soc 1080p60hz\n");
    tv.start().updateDeepColor(false, OUTPUT_MODE_STATE_SWITCH, "1080p60hz");
    EXPECT_TRUE(tv.board.writeLog().empty());
}

struct DvColourCase {
    // Kept as text because the property is text, which lets a row try a value that isn't a number.
    const char* type;
    const char* expected;
};

TEST(DisplayModeColorTest, DolbyVisionTypeDecidesTheAttribute) {
    const DvColourCase cases[] = {
        {"1", "444,8bit"}, {"7", "444,8bit"}, {"0", ""}, {"bogus", ""},
    };
    for (const DvColourCase& c : cases) {
        SCOPED_TRACE(c.type);
        sim::Sink sink = sim::profiles::tv4kHdrDolbyVision();
        sink.dolbyVision = "DolbyVision RX support list:\n2160p60hz\nDV_RGB_444_8BIT\nDV_YCbCr_422_12BIT\n";
        DisplayBoard b(sink);
        DisplayMode& display = b.start();
        os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
        os::propertySet(PROP_DOLBY_VISION_TYPE, c.type);
        display.updateDeepColor(false, OUTPUT_MODE_STATE_SWITCH, "1080p60hz");
        EXPECT_EQ(b.saved("colorattribute"), c.expected);
    }
}

TEST(DisplayModeColorTest, DolbyVisionTypeMissingFromTheSinkFallsBackToOne) {
    sim::Sink sink = sim::profiles::tv4kHdrDolbyVision();
    // Without any LL entry the sink can't serve type 2, so the result is the one that type 1
    // gives, "444,8bit".
    sink.dolbyVision = "DolbyVision RX support list:\n2160p60hz\nDV_RGB_444_8BIT\n";
    DisplayBoard b(sink);
    DisplayMode& display = b.start();
    os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
    os::propertySet(PROP_DOLBY_VISION_TYPE, "2");
    display.updateDeepColor(false, OUTPUT_MODE_STATE_SWITCH, "2160p60hz");
    EXPECT_EQ(b.saved("colorattribute"), "444,8bit");

    sink.dolbyVision += "LL_YCbCr_422_12BIT\nLL_RGB_444_12BIT\n";
    for (const char* type : {"2", "3"}) {
        SCOPED_TRACE(type);
        DisplayBoard dv(sink);
        DisplayMode& d = dv.start();
        os::propertySet(PROP_DOLBY_VISION_ENABLE, "true");
        os::propertySet(PROP_DOLBY_VISION_TYPE, type);
        // The driver accepts only 444,10bit. Type 3 ends there, while type 2 still saves
        // "422,12bit", so its result doesn't depend on the driver's answer.
        dv.hdmi.setValidModeOverride([](const std::string& w) { return w == "2160p60hz444,10bit"; });
        d.updateDeepColor(false, OUTPUT_MODE_STATE_SWITCH, "2160p60hz");
        EXPECT_EQ(dv.saved("colorattribute"), strcmp(type, "2") == 0 ? "422,12bit" : "444,10bit");
    }
}

TEST(DisplayModeColorTest, PinAndReadBackPerMode) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    os::LogCapture log;
    // A mode without a stored pin must leave the caller's buffer alone, so callers have to fill it
    // before they ask.
    char value[PROPERTY_VALUE_MAX_LEN] = "untouched";
    display.getDeepColorAttr("720p50hz", value);
    EXPECT_STREQ(value, "untouched");
    display.saveDeepColorAttr("720p50hz", "422,12bit");
    EXPECT_EQ(b.saved("720p50hz_deepcolor"), "422,12bit");
    display.getDeepColorAttr("720p50hz", value);
    EXPECT_STREQ(value, "422,12bit");
    EXPECT_EQ(log.count(": getDeepColorAttr [422,12bit]"), 1);
}

}  // namespace
