#include <gtest/gtest.h>

#include <limits.h>

#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/AudioAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "support/DisplayBoard.h"

namespace {

using testsupport::DisplayBoard;

// The stem is the key prefix expected for a mode, and width and height are the defaults used when
// nothing is saved.
struct StemCase {
    const char* mode;
    const char* stem;
    int width;
    int height;
};

TEST(DisplayModeAxisTest, PositionsByFamilyWithDefaults) {
    // The stem leaves out the refresh rate, so all rates of a size share one position. The cvbs
    // modes use the interlaced stems, and an unknown name is treated as 1080p.
    const StemCase cases[] = {
        {"480p60hz", "480p", 720, 480},   {"480i60hz", "480i", 720, 480},     {"480cvbs", "480i", 720, 480},
        {"576p50hz", "576p", 720, 576},   {"576cvbs", "576i", 720, 576},      {"720p50hz", "720p", 1280, 720},
        {"768p60hz", "768p", 1366, 768},  {"1080i60hz", "1080i", 1920, 1080}, {"1080p24hz", "1080p", 1920, 1080},
        {"2160p60hz", "2160p", 3840, 2160}, {"smpte24hz", "4k2ksmpte", 4096, 2160}, {"bogus", "1080p", 1920, 1080},
    };
    for (const StemCase& c : cases) {
        SCOPED_TRACE(c.mode);
        DisplayBoard defaults(sim::profiles::tv1080p());
        // Starts at -1, which no expected position contains, so an element left unset would show.
        int position[4] = {-1, -1, -1, -1};
        defaults.start().getPosition(c.mode, position);
        EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{0, 0, c.width, c.height}));

        std::string stem = c.stem;
        DisplayBoard stored(sim::profiles::tv1080p(),
                            {stem + "_x=10", stem + "_y=20", stem + "_w=300", stem + "_h=400"});
        stored.start().getPosition(c.mode, position);
        EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{10, 20, 300, 400}));
    }
}

TEST(DisplayModeAxisTest, SetPositionStoresForTheCurrentFamily) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    // setPosition takes no mode and files the values under the one in force. The 720p50hz read
    // below finds what was stored under 720p60hz, because both share the stem "720p".
    b.hdmi.setDisplayMode("720p60hz\n");
    display.setPosition(16, 9, 1248, 702);
    EXPECT_EQ(b.saved("720p_x"), "16");
    EXPECT_EQ(b.saved("720p_h"), "702");
    int position[4];
    display.getPosition("720p50hz", position);
    EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{16, 9, 1248, 702}));
    EXPECT_TRUE(b.ownWrites().empty());

    // Nothing matches "null": the keys get an empty stem no reader uses.
    b.hdmi.setDisplayMode("null\n");
    display.setPosition(1, 2, 3, 4);
    EXPECT_EQ(b.saved("_x"), "1");
    EXPECT_EQ(b.saved("_w"), "3");
    // Reading treats an unknown mode differently from storing: it falls back to the 1080p keys, so
    // the values just stored under the empty stem are not found and the default size comes back.
    display.getPosition("bogus", position);
    EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{0, 0, 1920, 1080}));
}

TEST(DisplayModeAxisTest, ClientPositionsThatAreNoWindowAreRefused) {
    const struct {
        int x, y, w, h;
    } refused[] = {
        {INT_MAX, 0, INT_MAX, 100}, {0, INT_MAX, 100, INT_MAX}, {1, 0, INT_MAX, 1}, {-1, 0, 100, 100},
        {0, -1, 100, 100},          {0, 0, 0, 100},             {0, 0, 100, 0},     {0, 0, -5, 100},
    };
    DisplayBoard b(sim::profiles::tv1080p(), {"1080p_x=10", "1080p_y=20", "1080p_w=300", "1080p_h=400"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    os::LogCapture log;
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.w) + " " +
                     std::to_string(c.h));
        display.setPosition(c.x, c.y, c.w, c.h);
        int position[4];
        display.getPosition("1080p60hz", position);
        EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{10, 20, 300, 400}));
    }
    EXPECT_EQ(log.countContaining("is not a window, refused"), 8);
    EXPECT_TRUE(b.board.writeLog().empty());

    // A window that ends exactly at the largest int is one.
    display.setPosition(INT_MAX - 100, 0, 100, 1);
    EXPECT_EQ(b.saved("1080p_x"), "2147483547");
    display.updateWindowAxis("1080p60hz");
    EXPECT_EQ(b.board.value(sim::display::kFb0WindowAxis), "2147483547 0 2147483646 0");
}

// Positions come back from the partition at every switch and boot, whatever
// wrote them there: each is brought within what setPosition accepts, so every
// axis edge is an int.
TEST(DisplayModeAxisTest, StoredPositionsOutOfRangeAreClamped) {
    const struct {
        const char* what;
        std::vector<std::string> stored;
        std::vector<int> position;
        const char* axis;
    } cases[] = {
        {"origin and size at the largest int", {"1080p_x=2147483647", "1080p_w=2147483647"},
         {INT_MAX - 1, 0, 1, 1080}, "2147483646 0 2147483646 1079"},
        {"every field out of range",
         {"1080p_x=2147483647", "1080p_y=-7", "1080p_w=2147483647", "1080p_h=99999999999"},
         {INT_MAX - 1, 0, 1, INT_MAX}, "2147483646 0 2147483646 2147483646"},
        {"a size past the largest int", {"1080p_x=100", "1080p_w=2147483647"}, {100, 0, INT_MAX - 100, 1080},
         "100 0 2147483646 1079"},
        {"no size", {"1080p_w=0", "1080p_h=-5"}, {0, 0, 1, 1}, "0 0 0 0"},
        {"a window ending at the largest int is one", {"1080p_x=2147483547", "1080p_w=100"},
         {INT_MAX - 100, 0, 100, 1080}, "2147483547 0 2147483646 1079"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayBoard b(sim::profiles::tv1080p(), c.stored);
        DisplayMode& display = b.start();
        // The boot's own switch placed the window.
        EXPECT_EQ(b.board.value(sim::display::kFb0WindowAxis), c.axis);
        int position[4];
        display.getPosition("1080p60hz", position);
        EXPECT_EQ(std::vector<int>(position, position + 4), c.position);
        display.updateWindowAxis("1080p60hz");
        EXPECT_EQ(b.board.value(sim::display::kFb0WindowAxis), c.axis);
        // The switch places the same window.
        b.hdmi.setDisplayMode("720p60hz\n");
        display.setSourceOutputMode("1080p60hz");
        EXPECT_EQ(b.board.value(sim::display::kFb0WindowAxis), c.axis);
    }
}

TEST(DisplayModeAxisTest, AxesFollowTheUiSizeAndThePosition) {
    DisplayBoard b(sim::profiles::tv1080p(), {"1080p_x=10", "1080p_y=20", "1080p_w=1900", "1080p_h=1040"},
                   "MBOX soc 720p60hz\n");
    // The boot flow took the 720p default UI.
    DisplayMode& display = b.start();
    display.updateFreeScaleAxis();
    EXPECT_EQ(b.board.value(sim::display::kFb0FreeScaleAxis), "0 0 1279 719");
    DisplayBoard full(sim::profiles::tv1080p(), {}, "MBOX soc 1080p60hz\n");
    full.start().updateFreeScaleAxis();
    EXPECT_EQ(full.board.value(sim::display::kFb0FreeScaleAxis), "0 0 1919 1079");
    display.updateWindowAxis("1080p60hz");
    EXPECT_EQ(b.board.value(sim::display::kFb0WindowAxis), "10 20 1909 1059");
}

TEST(DisplayModeAxisTest, VideoAxisOnlyWhileABootVideoPlays) {
    DisplayBoard b(sim::profiles::tv1080p(), {"1080p_x=8", "1080p_y=8", "1080p_w=1904", "1080p_h=1064"});
    DisplayMode& display = b.start();
    b.hdmi.setDisplayMode("1080p60hz\n");
    os::LogCapture log;
    display.setVideoPlayingAxis();
    EXPECT_TRUE(b.board.writes(sim::video::kAxis).empty());
    EXPECT_EQ(log.count("video is not playing, don't need set video axis\n"), 1);
    os::propertySet(PROP_BOOTVIDEO, "1");
    display.setVideoPlayingAxis();
    EXPECT_EQ(b.board.writes(sim::video::kAxis), std::vector<std::string>{"8 8 1911 1071"});
    EXPECT_EQ(log.count("write /sys/class/video/axis: 8 8 1911 1071\n"), 1);
}

TEST(DisplayModeAxisTest, DigitalModeWords) {
    const struct {
        const char* mode;
        const char* raw;
    } cases[] = {{"PCM", "0"}, {"SPDIF passthrough", "1"}, {"HDMI passthrough", "2"}, {"", nullptr},
                 {"pcm", nullptr}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "(null)");
        DisplayBoard b(sim::profiles::tv1080p());
        b.start().setDigitalMode(c.mode);
        if (c.raw == nullptr) {
            EXPECT_TRUE(b.ownWrites().empty());
        } else {
            EXPECT_EQ(b.ownWrites(), (std::vector<std::string>{std::string(AUDIO_DIGITAL_RAW "=") + c.raw,
                                                                  std::string(sim::hdmitx::kConfig) + "=audio_on"}));
        }
    }
}

}  // namespace
