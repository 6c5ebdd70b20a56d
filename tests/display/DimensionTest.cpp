#include "display/Dimension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/VideoAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using android::Dimension;
using sim::VideoPlayer;
using testsupport::DisplayBoard;
using testsupport::waitUntil;

// A board with the display manager up and the 3D manager on it, the 2D
// mode set to startMode (the boot's choice when null).
struct Board3d {
    // The start mode is set before Dimension exists, and the writes it causes are dropped from the
    // trace, so that a test sees its own switch alone.
    explicit Board3d(const sim::Sink& sink, const char* startMode = nullptr) : b(sink) {
        DisplayMode& display = b.start();
        if (startMode != nullptr) {
            display.setSourceOutputMode(startMode);
            b.board.clearTrace();
        }
        dim = std::make_unique<Dimension>(&display, &sysWrite);
    }
    // Dimension was built from pointers to the display manager and to sysWrite, so it has to go
    // while both are still alive.
    ~Board3d() { dim.reset(); }

    std::string mode() const {
        std::string shown = b.board.value(sim::display::kMode);
        return shown.substr(0, shown.find('\n'));
    }

    // What a 3D switch is judged by, in order: the mute, the mode, the
    // graphics window and the 3D word.
    std::vector<std::string> keyWrites() const {
        // The outer loop runs over the writes and not over the paths, so the kept entries stay in
        // the order they were made.
        std::vector<std::string> kept;
        for (const std::string& write : b.ownWrites()) {
            for (const char* path : {DISPLAY_HDMI_AVMUTE_SYSFS, DISPLAY_HDMI_MODE, DISPLAY_FB0_WINDOW_AXIS,
                                     DISPLAY_HDMI_CONFIG}) {
                // The '=' is part of the comparison, so a node whose path merely begins with one
                // of these paths is not taken for it.
                if (write.compare(0, strlen(path) + 1, std::string(path) + "=") == 0) kept.push_back(write);
            }
        }
        return kept;
    }

    DisplayBoard b;
    SysWrite sysWrite;
    std::unique_ptr<Dimension> dim;
};

const std::string kAvmute = std::string(DISPLAY_HDMI_AVMUTE_SYSFS) + "=";
const std::string kMode = std::string(DISPLAY_HDMI_MODE) + "=";
const std::string kWindow = std::string(DISPLAY_FB0_WINDOW_AXIS) + "=";
const std::string kConfig = std::string(DISPLAY_HDMI_CONFIG) + "=";

// The 3D switch around the display manager's own switch to target: muted,
// link down, the 3D word; the switch (which blanks the mode first when the
// colour attribute changes) with its window for the mode; the 3D window;
// unmuted.
std::vector<std::string> switchTrace(const std::string& word, bool blankFirst, const std::string& target,
                                     const std::string& modeWindow, const std::string& window3d) {
    // For "3dlr" on a 1080p60hz sink without blanking this gives nine writes: mute 1, mode null,
    // config 3dlr, mute 1, mode 1080p60hz, window, mute -1, window, mute -1. Blanking adds a
    // second "null" just before the target mode, which makes ten. The first -1 belongs to the
    // display manager's switch, the second to the 3D switch around it.
    std::vector<std::string> trace = {kAvmute + "1", kMode + "null", kConfig + word, kAvmute + "1"};
    if (blankFirst) trace.push_back(kMode + "null");
    for (const std::string& write : {kMode + target, kWindow + modeWindow, kAvmute + "-1", kWindow + window3d,
                                     kAvmute + "-1"}) {
        trace.push_back(write);
    }
    return trace;
}

// One 3D request and the result expected of it. A null startMode keeps the boot's choice. The two
// windows are written one after the other and differ only for frame packing. The sink is held by
// reference and must outlive the table.
struct StructureCase {
    const sim::Sink& sink;
    const char* startMode;
    const char* mode3d;
    const char* target;
    bool blankFirst;
    const char* modeWindow;
    const char* window3d;
};

TEST(DimensionTest, EachStructureSetsTheModeTheSinkTakesItInThenItsWindow) {
    const sim::Sink& sony = sim::profiles::tv1080_3d_sony_2014();
    const sim::Sink& lg = sim::profiles::tv2160_3d_lg_2015();
    const StructureCase cases[] = {
        // The 2D mode takes the structure: it stays.
        {sony, nullptr, "3dlr", "1080p60hz", false, "0 0 1919 1079", "0 0 1919 1079"},
        {sony, nullptr, "3dtb", "1080p60hz", false, "0 0 1919 1079", "0 0 1919 1079"},
        {lg, "720p60hz", "3dlr", "720p60hz", false, "0 0 1279 719", "0 0 1279 719"},
        // Frame packing: the largest mode offering it, both eyes stacked.
        // Sony's 1080i entries have no numbers to build a mode from.
        {sony, nullptr, "3dfp", "1080fp30hz", false, "0 0 1919 1079", "0 0 1919 2204"},
        {lg, nullptr, "3dfp", "1080fp50hz", true, "0 0 1919 1079", "0 0 1919 2204"},
        // From 4K, where no mode takes 3D: the largest mode that takes it.
        {lg, nullptr, "3dtb", "1080p60hz", true, "0 0 1919 1079", "0 0 1919 1079"},
        {lg, nullptr, "3dlr", "1080p60hz", true, "0 0 1919 1079", "0 0 1919 1079"},
    };
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.sink.name + " " + c.mode3d);
        Board3d t(c.sink, c.startMode);
        os::LogCapture log;
        EXPECT_EQ(t.dim->set3DMode(c.mode3d), 0);
        EXPECT_EQ(t.keyWrites(), switchTrace(c.mode3d, c.blankFirst, c.target, c.modeWindow, c.window3d));
        EXPECT_EQ(t.mode(), c.target);
        EXPECT_EQ(log.count(std::string("[setDispMode]setMboxOutputMode mode:") + c.target + "\n"), 1);
        // The link ends up, and HDCP starts again on it.
        EXPECT_EQ(t.b.board.writes(sim::hdmitx::kPhy).back(), "1");
        EXPECT_EQ(log.countContaining("create hdcp thread"), 2);
    }
}

// The link around a 3D switch: muted, HDCP stopped and the PHY off before
// anything changes; the PHY on again and unmuted at the end, HDCP started
// anew on the new mode.
TEST(DimensionTest, ASwitchTakesTheLinkDownAndUpAroundIt) {
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    ASSERT_EQ(t.dim->set3DMode("3dtb"), 0);
    std::vector<std::string> link;
    for (const std::string& write : t.b.ownWrites()) {
        for (const char* path : {DISPLAY_HDMI_AVMUTE_SYSFS, DISPLAY_HDMI_HDCP_MODE, DISPLAY_HDMI_PHY}) {
            if (write.compare(0, strlen(path) + 1, std::string(path) + "=") == 0) link.push_back(write);
        }
    }
    const std::string hdcp = std::string(DISPLAY_HDMI_HDCP_MODE) + "=";
    const std::string phy = std::string(DISPLAY_HDMI_PHY) + "=";
    ASSERT_GE(link.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(link.begin(), link.begin() + 3),
              (std::vector<std::string>{kAvmute + "1", hdcp + "-1", phy + "0"}));
    auto up = std::find(link.rbegin(), link.rend(), phy + "1");
    ASSERT_NE(up, link.rend());
    EXPECT_EQ(std::vector<std::string>(link.rbegin(), up + 1), (std::vector<std::string>{kAvmute + "-1", phy + "1"}))
        << "the PHY comes up last but for the unmute";
}

// Sony lists one 3D mode at 1080p (60 Hz, with every structure) and a
// smpte or 2160p mode takes none: from either, the largest mode that takes
// the structure, never the 2D mode.
TEST(DimensionTest, FromASmpteOr2160pModeTheLargest3dModeIsChosen) {
    for (const char* mode2d : {"smpte24hz", "2160p30hz"}) {
        SCOPED_TRACE(mode2d);
        sim::Sink sink = sim::profiles::tv1080_3d_sony_2014();
        sink.modes.push_back(mode2d);
        sink.modes3d.push_back("720p50hz TopBottom");
        Board3d t(sink, mode2d);
        ASSERT_EQ(t.mode(), mode2d);
        EXPECT_EQ(t.dim->set3DMode("3dtb"), 0);
        EXPECT_EQ(t.mode(), "1080p60hz");
    }
}

// Where the 2D mode itself offers frame packing it is kept, though a larger
// mode offers it too.
TEST(DimensionTest, FramePackingStaysInThe2dModeWhereTheSinkTakesIt) {
    sim::Sink sink = sim::profiles::tv1080_3d_sony_2014();
    sink.modes3d = {"1080p24hz FramePacking", "720p60hz FramePacking"};
    Board3d t(sink, "720p60hz");
    ASSERT_EQ(t.mode(), "720p60hz");
    EXPECT_EQ(t.dim->set3DMode("3dfp"), 0);
    EXPECT_EQ(t.mode(), "720fp60hz");
}

TEST(DimensionTest, ThreeDOffRestoresThe2dModeAndWindowAndTheSinkIsReadAgain) {
    Board3d t(sim::profiles::tv2160_3d_lg_2015());
    std::string window2d = t.b.board.value(sim::display::kFb0WindowAxis);
    window2d = window2d.substr(0, window2d.find('\n'));
    ASSERT_EQ(window2d, "0 0 3839 2159");
    os::LogCapture log;
    ASSERT_EQ(t.dim->set3DMode("3dtb"), 0);

    // The same mode again changes nothing.
    t.b.board.clearTrace();
    EXPECT_EQ(t.dim->set3DMode("3dtb"), 0);
    EXPECT_EQ(log.count("[set3DMode]mMode3d equals to mode3d:3dtb\n"), 1);
    EXPECT_TRUE(t.b.ownWrites().empty());

    // Another structure keeps what was read.
    ASSERT_EQ(t.dim->set3DMode("3dlr"), 0);
    EXPECT_EQ(log.count("[init] mInitDone:1\n"), 1);

    t.b.board.clearTrace();
    EXPECT_EQ(t.dim->set3DMode("3doff"), 0);
    EXPECT_EQ(t.keyWrites(), switchTrace("3doff", true, "2160p60hz", window2d, window2d));
    EXPECT_EQ(t.mode(), "2160p60hz");

    // After 2D the next 3D request reads the sink anew.
    ASSERT_EQ(t.dim->set3DMode("3dtb"), 0);
    EXPECT_EQ(log.count("[init] mInitDone:0\n"), 2);
    EXPECT_EQ(t.mode(), "1080p60hz");
}

TEST(DimensionTest, ThreeDOffWithoutA2dModeReadKeepsTheModeInForceIn2d) {
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    t.b.board.setValue(sim::display::kMode, "\n");
    // No 2D mode to keep: only frame packing, which picks its own, goes.
    EXPECT_EQ(t.dim->set3DMode("3dtb"), -1);
    ASSERT_EQ(t.dim->set3DMode("3dfp"), 0);
    EXPECT_EQ(t.mode(), "1080fp30hz");
    EXPECT_EQ(t.dim->set3DMode("3doff"), 0);
    EXPECT_EQ(t.mode(), "1080p30hz");
    EXPECT_EQ(t.b.board.value(sim::hdmitx::kConfig), "3doff");
}

TEST(DimensionTest, VerboseLinesComeFromLevel2) {
    // Level 1 is the last silent level and level 2 the first verbose one, so the pair pins the
    // threshold.
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        Board3d t(sim::profiles::tv1080_3d_sony_2014());
        t.dim->setLogLevel(level);
        os::LogCapture log;
        ASSERT_EQ(t.dim->set3DMode("3dtb"), 0);
        EXPECT_TRUE(t.dim->switch3DTo2D(2));
        int verbose = level >= 2 ? 1 : 0;
        EXPECT_EQ(log.count("set 3d mode :3dtb"), verbose);
        // The format number in this line is not the one getDisplay3DFormat returns: "3dtb" is 2
        // here and 3 there.
        EXPECT_EQ(log.count("[mode3DImpl]mode3d = 3dtb, format = 2\n"), verbose);
        EXPECT_EQ(log.count("switch3DTo2D format:2\n"), verbose);
        // The capability lines are not verbose.
        EXPECT_EQ(log.count("[init] mInitDone:0\n"), 1);
        for (const auto& line : log.lines()) {
            if (line.text.compare(0, 6, "[init]") == 0 || line.text.compare(0, 8, "set 3d m") == 0) {
                EXPECT_EQ(line.tag, "Dimension") << line.text;
                // Priority 4 is Android's info level.
                EXPECT_EQ(line.priority, 4) << line.text;
            }
        }
    }
}

// A client's switch and another's (or the detection's) run one after the
// other: their writes never mix.
TEST(DimensionTest, TwoSwitchesAtOnceRunOneAfterTheOther) {
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    int results[2] = {-9, -9};
    pid_t callers[2] = {sim::Board::currentThread(), 0};
    std::thread other([&] {
        callers[1] = sim::Board::currentThread();
        results[1] = t.dim->set3DMode("3dlr");
    });
    results[0] = t.dim->set3DMode("3dtb");
    other.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);

    std::vector<pid_t> writers;
    for (const sim::TraceEvent& e : t.b.board.trace()) {
        // HDCP's own thread unmutes once authenticated; only the callers count.
        if (e.op != sim::TraceEvent::WRITE || (e.tid != callers[0] && e.tid != callers[1])) continue;
        for (const char* path : {DISPLAY_HDMI_AVMUTE_SYSFS, DISPLAY_HDMI_CONFIG, DISPLAY_HDMI_MODE,
                                 DISPLAY_FB0_WINDOW_AXIS, DISPLAY_HDMI_PHY}) {
            if (e.path == path && (writers.empty() || writers.back() != e.tid)) writers.push_back(e.tid);
        }
    }
    EXPECT_EQ(writers.size(), 2u);
    std::string last = t.b.board.value(sim::hdmitx::kConfig);
    EXPECT_TRUE(last == "3dtb" || last == "3dlr") << last;
    EXPECT_EQ(t.mode(), "1080p60hz");
}

// One request that must fail. The optional prepare step changes the board after Dimension is
// built, and each line in logged must appear exactly once.
struct RefusalCase {
    const char* name;
    const sim::Sink& sink;
    const char* startMode;
    std::function<void(Board3d&)> prepare;
    const char* mode3d;
    std::vector<std::string> logged;
};

// Works on its own copy, so the shared profile stays as it is. The leading space goes with the
// word, which keeps the other words single-spaced; a line that offered nothing else is left as a
// bare mode name, which the parser takes for no entry.
sim::Sink withoutFramePacking(sim::Sink sink) {
    for (std::string& line : sink.modes3d) {
        size_t at = line.find(" FramePacking");
        if (at != std::string::npos) line.erase(at, strlen(" FramePacking"));
    }
    return sink;
}

// 3D on and off again, so the next request reads the sink anew, but with a
// window that no longer parses.
void breakWindowAfter3d(Board3d& t) {
    ASSERT_EQ(t.dim->set3DMode("3dfp"), 0);
    ASSERT_EQ(t.dim->set3DMode("3doff"), 0);
    t.b.board.setValue(DISPLAY_FB0_WINDOW_AXIS, "0 0 wide\n");
}

TEST(DimensionTest, RefusedRequestsWriteNothing) {
    const sim::Sink& sony = sim::profiles::tv1080_3d_sony_2014();
    const sim::Sink noFramePacking = withoutFramePacking(sony);
    const RefusalCase cases[] = {
        {"a sink without 3D", sim::profiles::tv4k(), nullptr, nullptr, "3dlr", {"[set3DMode]3d is not support.\n"}},
        // Only "1" says the sink takes 3D: an empty file is no yes.
        {"a support file without a word", sony, nullptr,
         [](Board3d& t) { t.b.board.addAttribute(DISPLAY_HDMI_SUPPORT_3D, ""); }, "3dlr",
         {"[set3DMode]3d is not support.\n"}},
        {"frame packing nowhere", noFramePacking, nullptr, nullptr, "3dfp",
         {"[set3DMode]FramePacking is not support.\n"}},
        // A mode without its rate names no output mode to pack.
        {"frame packing only where no rate is given", sony, nullptr,
         [](Board3d& t) { t.b.board.addAttribute(DISPLAY_HDMI_DISP_CAP_3D, "3D support lists:\n1080p FramePacking\n"); },
         "3dfp", {"[set3DMode]no output mode for 3dfp on this sink, nothing changed.\n"}},
        {"a 2D mode without the structure", sony, "1080p30hz", nullptr, "3dlr",
         {"[setDispMode] keystr:SidebySide is not support for 1080p30hz\n",
          "[set3DMode]no output mode for 3dlr on this sink, nothing changed.\n"}},
        {"a 2D mode the list lacks", sony, "576p50hz", nullptr, "3dtb",
         {"[set3DMode]no output mode for 3dtb on this sink, nothing changed.\n"}},
        // The mode word reaches the transmitter's config file.
        {"a word that is no 3D mode", sony, nullptr, nullptr, "audio_on",
         {"[set3DMode]audio_on is no 3D mode, refused.\n"}},
        // Without the window the list is not read, so nothing offers 3D.
        {"an unreadable window", sony, nullptr,
         [](Board3d& t) { t.b.board.setValue(sim::display::kFb0WindowAxis, "0 0 wide\n"); }, "3dtb",
         {"[init]mWindowAxis.stored fail.\n", "[set3DMode]no output mode for 3dtb on this sink, nothing changed.\n"}},
        // Nor is the list read for an earlier request kept.
        {"an unreadable window after 3D was on", sony, nullptr, breakWindowAfter3d, "3dtb",
         {"[init]mWindowAxis.stored fail.\n", "[set3DMode]no output mode for 3dtb on this sink, nothing changed.\n"}},
        {"frame packing with an unreadable window after 3D was on", sony, nullptr, breakWindowAfter3d, "3dfp",
         {"[init]mWindowAxis.stored fail.\n", "[set3DMode]FramePacking is not support.\n"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board3d t(c.sink, c.startMode);
        if (c.prepare) c.prepare(t);
        std::string before = t.mode();
        t.b.board.clearTrace();
        os::LogCapture log;
        EXPECT_EQ(t.dim->set3DMode(c.mode3d), -1);
        EXPECT_TRUE(t.b.ownWrites().empty());
        EXPECT_EQ(t.mode(), before);
        for (const std::string& line : c.logged) EXPECT_EQ(log.count(line), 1) << line;
    }
}

// A capability line and the fields expected from it: mode is the first word, list the rest, mo the
// number before the 'p' and hz the number after it.
struct LineCase {
    const char* line;
    const char* mode;
    const char* list;
    int mo;
    int hz;
};

TEST(DimensionTest, CapabilityLinesParse) {
    const std::string longMode(64, '1');
    const LineCase cases[] = {
        {"1080p60hz TopBottom SidebySide", "1080p60hz", "TopBottom SidebySide", 1080, 60},
        {"1080i60hz FramePacking", "1080i60hz", "FramePacking", 0, 0},
        {"smpte24hz TopBottom", "smpte24hz", "TopBottom", 0, 0},
        {"3D support lists:", "", "", 0, 0},
        {"", "", "", 0, 0},
        {"1080p60hz", "", "", 0, 0},
        {" FramePacking", "", "", 0, 0},
        // Numbers that don't fit an int read as 0; so does a 'p' too far in.
        {"99999999999p60hz TopBottom", "99999999999p60hz", "TopBottom", 0, 60},
        {"12345678901234567890123456789012p60hz TopBottom", "12345678901234567890123456789012p60hz", "TopBottom",
         0, 0},
        // 31 characters before the 'p' are still read (the number itself overflows).
        {"1234567890123456789012345678901p60hz TopBottom", "1234567890123456789012345678901p60hz", "TopBottom",
         0, 60},
        {"000000000000000000000000000720p50hz TopBottom", "000000000000000000000000000720p50hz", "TopBottom", 720,
         50},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        support_3d_entry entry = {};
        Dimension::parseLine(0, c.line, &entry);
        EXPECT_STREQ(entry.mode, c.mode);
        EXPECT_STREQ(entry.list, c.list);
        EXPECT_EQ(entry.mo, c.mo);
        EXPECT_EQ(entry.hz, c.hz);
    }

    os::LogCapture log;
    support_3d_entry entry = {};
    Dimension::parseLine(3, (longMode + " TopBottom").c_str(), &entry);
    EXPECT_STREQ(entry.mode, "");
    EXPECT_EQ(log.count("[parseLine] idx:3, mode of 64 characters is no mode name, line skipped\n"), 1);
}

TEST(DimensionTest, CapabilityLinesAreCountedAndCutAtAWholeWord) {
    // A newline ends a line and does not open another one: "a" and "a\n" both count as 1, "a\nb"
    // as 2, and "\n\n" is two empty lines.
    for (const auto& c : std::vector<std::pair<std::string, int>>{{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2},
                                                                   {"\n\n", 2}}) {
        EXPECT_EQ(Dimension::getLineTotal(c.first.c_str()), c.second) << c.first;
    }

    // 9 + 12 times 11 characters: the twelfth word would end at 141.
    std::string longLine = "1080p60hz";
    for (int i = 0; i < 12; i++) longLine += " TopBottom0";
    std::string text = "3D support lists:\n" + longLine + "\n" + std::string(200, 'x') + "\nlast";
    os::LogCapture log;
    char line[SUPPORT_3D_LINE_LEN];
    Dimension::getLine(text.c_str(), 1, line);
    // Ten words end at 9 + 10 * 11 = 119, and the eleventh would end at 130. The cut goes back to
    // the end of the tenth, so no half word can be read as a structure name.
    EXPECT_EQ(std::string(line), longLine.substr(0, 9 + 10 * 11));
    EXPECT_EQ(log.count("[getLine] line 1 of 141 characters cut to 119\n"), 1);
    // A word longer than the line can hold gives no line at all.
    Dimension::getLine(text.c_str(), 2, line);
    EXPECT_STREQ(line, "");
    Dimension::getLine(text.c_str(), 3, line);
    EXPECT_STREQ(line, "last");
    // An index past the last line must clear the buffer, which still holds "last" from the call
    // before.
    Dimension::getLine(text.c_str(), 9, line);
    EXPECT_STREQ(line, "");
}

TEST(DimensionTest, SixtyFourCapabilityLinesAreAllUsed) {
    sim::Sink sink = sim::profiles::tv1080_3d_sony_2014();
    sink.modes3d.clear();
    // The heading and 63 modes.
    for (int i = 0; i < 63; i++) sink.modes3d.push_back("720p50hz TopBottom");
    Board3d t(sink);
    os::LogCapture log;
    t.dim->init();
    EXPECT_EQ(log.count("[getLineTotal]num error.\n"), 0);
    EXPECT_EQ(log.count("[init]mSupport.info[63].mode:720p50hz, mSupport.info[63].list:TopBottom\n"), 1);
}

TEST(DimensionTest, OnlyTheFirst64CapabilityLinesAreUsed) {
    sim::Sink sink = sim::profiles::tv1080_3d_sony_2014();
    // The added lines come after the profile's own, so they are what pushes the list over the
    // limit.
    for (int i = 0; i < 70; i++) sink.modes3d.push_back("720p50hz TopBottom");
    Board3d t(sink);
    os::LogCapture log;
    t.dim->init();
    EXPECT_EQ(log.count("[getLineTotal]num error.\n"), 1);
    // Indexes run from 0, so 63 is the last entry filled and 64 must not appear. The excess costs
    // only the tail: the entry at index 1 is still the sink's own 1080p50hz line.
    EXPECT_EQ(log.countContaining("[init]mSupport.info[63].mode:"), 1);
    EXPECT_EQ(log.countContaining("[init]mSupport.info[64]"), 0);
    EXPECT_EQ(log.count("[init]mSupport.info[1].mode:1080p50hz, mSupport.info[1].list:TopBottom SidebySide\n"), 1);
}

// The value the video driver should hold after each of the two calls. For formats 1 to 5
// switch3DTo2D gives 2 to the power of the format plus 1, so 3, 5, 9, 17 and 33; from 6 to 9 it
// gives the same value as setDisplay3DTo2DFormat.
struct ConversionCase {
    int format;
    int setOperation;     // setDisplay3DTo2DFormat
    int switchOperation;  // switch3DTo2D
};

TEST(DimensionTest, ThreeDToTwoDConversionReachesTheVideoDriver) {
    // Formats outside 1 to 9 are not refused: the calls still return true, and the driver gets 0,
    // which turns the conversion off.
    const ConversionCase cases[] = {
        {0, 0, 0},         {1, 513, 3},       {2, 0x100001, 5},  {3, 0x200001, 9},       {4, 17, 17},
        {5, 0x200001, 33}, {6, 513, 513},     {7, 1025, 1025},   {8, 0x100001, 0x100001}, {9, 0x200001, 0x200001},
        {10, 0, 0},        {-1, 0, 0},
    };
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_TRUE(t.dim->setDisplay3DTo2DFormat(c.format));
        EXPECT_EQ(t.b.video.conversion(), c.setOperation);
        EXPECT_TRUE(t.dim->switch3DTo2D(c.format));
        EXPECT_EQ(t.b.video.conversion(), c.switchOperation);
        // Within 1 to 9 the getter returns the format number asked for, not the driver's value;
        // after anything else it returns 0.
        EXPECT_EQ(t.dim->getDisplay3DTo2DFormat(), c.format >= 1 && c.format <= 9 ? c.format : 0);
    }
}

TEST(DimensionTest, TheDetectedFormatIsReadFromTheVideoDriver) {
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    const std::pair<int, int> cases[] = {{VideoPlayer::VIDEO_2D, 0},
                                         {VideoPlayer::VIDEO_3D_SIDE_BY_SIDE, 2},
                                         {VideoPlayer::VIDEO_3D_TOP_BOTTOM, 3},
                                         {VideoPlayer::VIDEO_3D_FRAME_PACKING, 4},
                                         {VideoPlayer::VIDEO_3D_LINE_ALTERNATIVE, 5},
                                         {VideoPlayer::VIDEO_3D_LINE_ALTERNATIVE + 1, 0},
                                         {7, 0},
                                         {-3, 0}};
    for (const auto& c : cases) {
        t.b.video.play3d(c.first);
        EXPECT_EQ(t.dim->getVideo3DFormat(), c.second) << c.first;
    }

    // "3dauto" takes the detected format.
    t.b.video.play3d(VideoPlayer::VIDEO_3D_TOP_BOTTOM);
    EXPECT_TRUE(t.dim->setDisplay3DFormat(1));
    EXPECT_EQ(t.dim->getDisplay3DFormat(), 3);
    EXPECT_EQ(t.b.board.value(sim::hdmitx::kConfig), "3dtb");
    // Back to 2D, conversion off.
    t.b.video.play3d(VideoPlayer::VIDEO_2D);
    EXPECT_TRUE(t.dim->switch3DTo2D(1));
    EXPECT_TRUE(t.dim->init3DSetting());
    EXPECT_EQ(t.dim->getDisplay3DFormat(), 0);
    EXPECT_EQ(t.b.board.value(sim::hdmitx::kConfig), "3doff");
    EXPECT_EQ(t.b.video.conversion(), 0);
}

TEST(DimensionTest, WithoutTheVideoDeviceTheRequestsFail) {
    Board3d t(sim::profiles::tv1080_3d_sony_2014());
    t.b.board.removeNode(sim::video::kDevice);
    os::LogCapture log;
    EXPECT_EQ(t.dim->getVideo3DFormat(), -1);
    EXPECT_EQ(t.dim->getDisplay3DTo2DFormat(), -1);
    EXPECT_FALSE(t.dim->setDisplay3DTo2DFormat(1));
    EXPECT_EQ(log.count("setDisplay3DTo2DFormat video_fd:-1\n"), 1);
    EXPECT_FALSE(t.dim->switch3DTo2D(1));
    char buffer[128] = {0};
    EXPECT_EQ(t.dim->dump(buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "\n display 3d format: 3doff , display 3d to 2d format:-1\n");
    EXPECT_EQ(t.dim->dump(nullptr, 0), -1);
}

TEST(DimensionTest, DetectionNeedsThreeAgreeingSamples) {
    struct Case {
        std::vector<int> taken;  // in the order taken
        int result;
    };
    // With five samples no more than one value can reach three, so the result is unambiguous, and
    // the three need not be neighbours of either end. A failed read takes part like any other
    // value, so three times -1 gives -1, while no majority gives 0.
    const Case cases[] = {
        {{2, 2, 3, 4, 5}, 0},  // two agree
        {{3, 3, 3, 0, 0}, 3},  {{0, 0, 3, 3, 3}, 3}, {{2, 2, 2, 2, 2}, 2},
        {{3, 3, 2, 2, 2}, 2},  // the newer three win
        {{2, 3, 2, 3, 4}, 0},  {{5, 4, 3, 2, 1}, 0}, {{-1, -1, -1, 2, 3}, -1},
    };
    for (const Case& c : cases) {
        // Only a pointer is passed, without a length, so each row has to hold the full five
        // samples.
        EXPECT_EQ(Dimension::chooseDetectedFormat(c.taken.data()), c.result) << ::testing::PrintToString(c.taken);
    }
}

TEST(DimensionTest, AutoDetectionFollowsThePlayingVideo) {
    Board3d t(sim::profiles::tv2160_3d_lg_2015());
    auto config = [&] { return t.b.board.value(sim::hdmitx::kConfig); };
    // The switch is over when, after the 3D word, the link has been unmuted
    // twice: by the display manager's mode switch, then by the 3D switch.
    auto switched = [&](const std::string& word) {
        std::vector<std::string> writes = t.b.board.writeLog();
        auto at = std::find(writes.rbegin(), writes.rend(), kConfig + word);
        return at != writes.rend() && std::count(writes.rbegin(), at, kAvmute + "-1") >= 2;
    };

    t.b.video.play3d(VideoPlayer::VIDEO_3D_TOP_BOTTOM);
    t.dim->autoDetect3DForMbox();
    ASSERT_TRUE(waitUntil([&] { return switched("3dtb"); }));
    EXPECT_EQ(config(), "3dtb");
    EXPECT_EQ(t.dim->getDisplay3DFormat(), 3);
    EXPECT_EQ(t.mode(), "1080p60hz");

    t.b.video.play3d(VideoPlayer::VIDEO_3D_SIDE_BY_SIDE);
    t.dim->autoDetect3DForMbox();
    ASSERT_TRUE(waitUntil([&] { return switched("3dlr"); }));
    EXPECT_EQ(config(), "3dlr");
    EXPECT_EQ(t.dim->getDisplay3DFormat(), 2);

    t.b.video.stop();
    t.dim->autoDetect3DForMbox();
    ASSERT_TRUE(waitUntil([&] { return switched("3doff"); }));
    EXPECT_EQ(config(), "3doff");
    EXPECT_EQ(t.dim->getDisplay3DFormat(), 0);
    EXPECT_EQ(t.mode(), "2160p60hz");

    // A request the destructor overtakes ends with the thread, joined.
    t.b.video.play3d(VideoPlayer::VIDEO_3D_TOP_BOTTOM);
    t.dim->autoDetect3DForMbox();
    t.dim.reset();
}

}  // namespace
