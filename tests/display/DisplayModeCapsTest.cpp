/*
 * Checks how DisplayMode turns the transmitter's text files into an output mode, a sort key and a
 * Dolby Vision summary. Cases on a CapsBoard write the mode list by hand, let getHdmiData gather
 * it into hdmi_data, and pass that to getHdmiOutputMode. The result also depends on the saved boot
 * variables, the box or TV config, and the platform limits held in os properties, which the tests
 * set after building the board and before asking for a mode. The profile tests run the same calls
 * on a DisplayBoard with a simulated sink.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/Ubootenv.h"
#include "sim/Board.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "sim/ImageFiles.h"
#include "support/DisplayBoard.h"
#include "support/EnvImage.h"

namespace {

// A board with the transmitter's files written by hand, so each case shows
// exactly the text the choice is made from.
struct CapsBoard {
    // Builds the files before DisplayMode exists, since init() starts the boot flow that reads
    // them. The config text decides whether the case runs as a box ("MBOX") or a TV ("TV"). The
    // mode list starts empty, so a case has to supply its own before a choice means anything.
    explicit CapsBoard(const std::vector<std::string>& env = {}, const char* config = "MBOX soc 1080p60hz\n") {
        board.setClockScale(0.001);
        // Shortens the waits of the boot flow and of the mode list retries. The trace still
        // records the requested length: the retry test sees 500000 at this same scale.
        board.addEnvDevice("/dev/nand_env")->setContents(testsupport::envImage(env));
        board.writeFile(sim::image::kDisplayConfig, config);
        board.addAttribute(sim::hdmitx::kSinkType, "sink\n");
        board.addAttribute(sim::hdmitx::kDispCap, "");
        board.addAttribute(sim::hdmitx::kEdidParsing, "ok\n");
        board.addAttribute(sim::display::kMode, "1080p60hz\n");
        board.addAttribute(sim::hdmitx::kDvCap, DOLBY_VISION_NOT_SUPPORTED "\n");
        store = std::make_unique<Ubootenv>();
        display = std::make_unique<DisplayMode>(nullptr, store.get());
        display->init();
        // Let the boot flow settle, then put back what each case starts from.
        while (display->activeWatchThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The authentication run is stopped before the values are put back, so that it does not
        // work on the board while a case is being set up. The pointer can be null, hence the
        // check.
        if (display->geTxAuth() != nullptr) display->geTxAuth()->stop();
        // Boot may have rewritten the saved variables, so those named in env are stored again;
        // others stay as boot left them. An entry needs the form name=value and is split at the
        // first '='. "hdmimode=1080p50hz" sets ubootenv.var.hdmimode to 1080p50hz, and "testmode="
        // stores an empty value.
        for (const std::string& entry : env) {
            size_t eq = entry.find('=');
            store->updateValue(("ubootenv.var." + entry.substr(0, eq)).c_str(), entry.substr(eq + 1).c_str());
        }
        board.setValue(sim::display::kMode, "1080p60hz\n");
        // Drops what boot recorded, so later counts of opens and sleeps cover only the case's own
        // calls.
        board.clearTrace();
    }

    // The list has to be written before getHdmiData, which copies it into the struct the choice is
    // made from. The buffer starts as "untouched" so that a call which writes nothing can be told
    // from one that picks a mode.
    std::string choose(const std::string& dispCap) {
        board.setValue(sim::hdmitx::kDispCap, dispCap);
        hdmi_data data;
        memset(&data, 0, sizeof(data));
        display->getHdmiData(&data);
        char mode[MODE_LEN] = "untouched";
        display->getHdmiOutputMode(mode, &data);
        return mode;
    }

    // Members are destroyed in reverse order: display goes first, then the store it holds a raw
    // pointer to, then the board whose files both use. Reordering these fields would break that.
    sim::Board board;
    std::unique_ptr<Ubootenv> store;
    std::unique_ptr<DisplayMode> display;
};

// The two flags are negated when written to the properties: no4k = true sets PROP_SUPPORT_4K to
// "false".
struct ChoiceCase {
    const char* name;
    const char* dispCap;
    bool no4k;
    bool noOver4k30;
    const char* expected;
};

TEST(DisplayModeCapsTest, HighestModeByTheFixedOrdering) {
    // Resolution counts first, then progressive over interlaced, then rate. With the over-4K30
    // limit, 2160p50hz is dropped but 2160p30hz is kept and beats 1080p60hz. The overlong line
    // must be skipped whole: cut down to its first nine characters it would read 1080p60hz and
    // beat 720p60hz.
    const ChoiceCase cases[] = {
        {"4k listed", "1080p60hz*\n2160p60hz\nsmpte24hz\n", false, false, "2160p60hz"},
        {"4k off", "1080p60hz*\n2160p60hz\nsmpte24hz\n", true, false, "1080p60hz"},
        {"over 4k30 off", "1080p60hz*\n2160p60hz\nsmpte24hz\n", false, true, "1080p60hz"},
        {"2160p30hz stays under the over-4k30 limit", "1080p60hz\n2160p30hz\n2160p50hz\n", false, true, "2160p30hz"},
        {"interlaced below progressive", "1080i60hz\n720p60hz\n", false, false, "1080i60hz"},
        {"1080p24hz beats 1080i60hz", "1080i60hz\n1080p24hz\n", false, false, "1080p24hz"},
        {"higher rate", "720p50hz\n720p60hz\n", false, false, "720p60hz"},
        {"higher rate, other order", "720p60hz\n720p50hz\n", false, false, "720p60hz"},
        {"smpte below everything", "smpte24hz\n480p60hz\n", false, false, "480p60hz"},
        {"unknown names never win", "1080p120hz\n720p60hz\n", false, false, "720p60hz"},
        {"trailing piece without line feed ignored", "720p60hz\n1080p60hz", false, false, "720p60hz"},
        {"empty list after retries", "", false, false, "480p60hz"},
        {"overlong line skipped", "720p60hz\n1080p60hz0000000000000000000000000000000000000000000000000000000000\n",
         false, false, "720p60hz"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CapsBoard caps;
        caps.board.setClockScale(0.001);
        // Both properties are written on each pass, so no case inherits a limit from the one
        // before.
        os::propertySet(PROP_SUPPORT_4K, c.no4k ? "false" : "true");
        os::propertySet(PROP_SUPPORT_OVER_4K30, c.noOver4k30 ? "false" : "true");
        os::LogCapture log;
        EXPECT_EQ(caps.choose(c.dispCap), c.expected);
        EXPECT_EQ(log.count(std::string("set HDMI to highest edid mode: ") + c.expected + "\n"), 1);
    }
}

// The smpte24hz line is refused by the over-4K30 limit although its sort key is lower than that of
// a 480i mode, so the limit is more than a comparison of keys.
TEST(DisplayModeCapsTest, PlatformLimitsAreLogged) {
    CapsBoard caps;
    os::propertySet(PROP_SUPPORT_OVER_4K30, "false");
    os::LogCapture log;
    caps.choose("1080p60hz*\n2160p60hz\nsmpte24hz\n");
    EXPECT_EQ(log.count("This platform not support the mode over 2160p30hz, current mode is:[2160p60hz]\n"), 1);
    EXPECT_EQ(log.count("This platform not support the mode over 2160p30hz, current mode is:[smpte24hz]\n"), 1);
    // Without 4K, smpte modes go with the 2160p ones.
    os::propertySet(PROP_SUPPORT_OVER_4K30, "true");
    // The over-4K30 limit was lifted just before, which leaves the 4K switch as the one that
    // refuses both lines.
    os::propertySet(PROP_SUPPORT_4K, "false");
    log.clear();
    caps.choose("1080p60hz*\n2160p60hz\nsmpte24hz\n");
    EXPECT_EQ(log.count("This platform not support : 2160p60hz\n"), 1);
    EXPECT_EQ(log.count("This platform not support : smpte24hz\n"), 1);
}

// The starred and the plain line name the same mode and so share a key. The mode is returned
// without its mark.
TEST(DisplayModeCapsTest, EqualKeysKeepTheEarlierLine) {
    CapsBoard caps;
    os::LogCapture log;
    EXPECT_EQ(caps.choose("720p60hz\n1080p60hz*\n1080p60hz\n"), "1080p60hz");
    EXPECT_EQ(log.countContaining("not support"), 0);
}

struct SavedCase {
    const char* name;
    std::vector<std::string> env;
    const char* config;
    const char* dispCap;
    const char* expected;
};

// A box takes the saved mode only when best mode is switched off, and an absent variable counts as
// on. A TV tries the saved mode, then the test mode, then the highest. The test mode is not looked
// up in the list: 720p60hz is returned though the sink lists only 2160p60hz and 1080p50hz. An
// empty line needs its own check, because a match on zero characters would accept any saved mode.
TEST(DisplayModeCapsTest, SavedModeWhenNotBestMode) {
    const SavedCase cases[] = {
        {"saved mode listed with the preferred mark",
         {"is.bestmode=false", "hdmimode=1080p50hz"}, "MBOX soc 1080p60hz\n", "2160p60hz\n1080p50hz*\n", "1080p50hz"},
        {"best mode when the variable is absent", {"hdmimode=1080p50hz"}, "MBOX soc 1080p60hz\n",
         "2160p60hz\n1080p50hz*\n", "2160p60hz"},
        {"best mode when true", {"is.bestmode=true", "hdmimode=1080p50hz"}, "MBOX soc 1080p60hz\n",
         "2160p60hz\n1080p50hz\n", "2160p60hz"},
        {"saved mode no longer listed", {"is.bestmode=no", "hdmimode=2160p60hz"}, "MBOX soc 1080p60hz\n",
         "720p60hz\n1080p60hz\n", "1080p60hz"},
        // A line matches the saved mode's first characters, as many as it has.
        {"a line shorter than the saved mode", {"is.bestmode=false", "hdmimode=1080p50hz"}, "MBOX soc 1080p60hz\n",
         "2160p60hz\n1080p\n", "1080p50hz"},
        {"a line longer than the saved mode", {"is.bestmode=false", "hdmimode=1080p50hz"}, "MBOX soc 1080p60hz\n",
         "2160p60hz\n1080p50hz420\n", "2160p60hz"},
        {"empty line matches nothing", {"is.bestmode=false", "hdmimode=2160p60hz"}, "MBOX soc 1080p60hz\n",
         "\n720p60hz\n", "720p60hz"},
        {"tv never takes the best mode", {"hdmimode=1080p50hz"}, "TV soc 1080p60hz\n", "2160p60hz\n1080p50hz\n",
         "1080p50hz"},
        {"tv falls back to the test mode", {"hdmimode=576p50hz", "testmode=720p60hz"}, "TV soc 1080p60hz\n",
         "2160p60hz\n1080p50hz\n", "720p60hz"},
        {"tv with an empty test mode takes the highest", {"testmode="}, "TV soc 1080p60hz\n",
         "2160p60hz\n1080p50hz\n", "2160p60hz"},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CapsBoard caps(c.env, c.config);
        EXPECT_EQ(caps.choose(c.dispCap), c.expected);
    }
}

// The list alone would give 2160p60hz, so the 480p60hz answer can come only from the failed parse,
// which overrides it.
TEST(DisplayModeCapsTest, EdidNotParsedForces480p) {
    CapsBoard caps;
    caps.board.setValue(sim::hdmitx::kEdidParsing, "ng\n");
    os::LogCapture log;
    EXPECT_EQ(caps.choose("2160p60hz*\n"), "480p60hz");
    EXPECT_EQ(log.count("EDID parsing error detected\n"), 1);
}

// With the property set to "false" the call returns without writing, so callers have to initialise
// the buffer themselves.
TEST(DisplayModeCapsTest, NotHdmiOnlyLeavesTheBufferUntouched) {
    CapsBoard caps;
    os::propertySet(PROP_HDMI_ONLY, "false");
    EXPECT_EQ(caps.choose("2160p60hz*\n"), "untouched");
}

TEST(DisplayModeCapsTest, HdmiDataRetriesASlowModeList) {
    CapsBoard caps;
    caps.board.setClockScale(0.001);
    auto* dispCap = caps.board.attribute(sim::hdmitx::kDispCap);
    int reads = 0;
    // Reads one to three return an empty string and the fourth returns the list, which gives four
    // reads with three pauses between them.
    dispCap->setShow([&reads] { return ++reads < 4 ? std::string() : std::string("1080p60hz*\n"); });
    caps.store->updateValue(UBOOTENV_HDMIMODE, "720p60hz");
    caps.board.clearTrace();
    hdmi_data data;
    memset(&data, 0, sizeof(data));
    caps.display->getHdmiData(&data);
    // The mode list keeps its mark and line feed, because the choice works on whole lines, while
    // the current mode is stored without its line feed.
    EXPECT_STREQ(data.disp_cap, "1080p60hz*\n");
    EXPECT_EQ(data.sink_type, SINK_TYPE_SINK);
    EXPECT_STREQ(data.current_mode, "1080p60hz");
    EXPECT_STREQ(data.saved_hdmi_mode, "720p60hz");
    EXPECT_EQ(reads, 4);
    auto trace = caps.board.trace();
    int sleeps = 0;
    for (const auto& event : trace) {
        if (event.op == sim::TraceEvent::SLEEP) {
            EXPECT_EQ(event.amount, 500000u);
            sleeps++;
        }
    }
    EXPECT_EQ(sleeps, 3);

    // A list that never appears: six reads, five pauses, then "null edid".
    reads = -100;
    // From -100 the counter stays below 4 for over a hundred reads, so the file is empty for the
    // whole call. The pauses fall between reads, with none after the last: six opens, five sleeps.
    caps.board.clearTrace();
    memset(&data, 0, sizeof(data));
    caps.display->getHdmiData(&data);
    EXPECT_STREQ(data.disp_cap, "null edid");
    EXPECT_EQ(caps.board.countOps(sim::TraceEvent::SLEEP), 5);
    EXPECT_EQ(caps.board.countOps(sim::TraceEvent::OPEN, DISPLAY_HDMI_EDID), 6);
}

struct SinkTypeCase {
    const char* text;
    int type;
};

TEST(DisplayModeCapsTest, SinkTypeText) {
    const SinkTypeCase cases[] = {
        {"sink\n", SINK_TYPE_SINK}, {"repeater\n", SINK_TYPE_REPEATER}, {"none\n", SINK_TYPE_NONE}, {"", SINK_TYPE_NONE}};
    for (const SinkTypeCase& c : cases) {
        SCOPED_TRACE(c.text);
        CapsBoard caps;
        caps.board.setValue(sim::hdmitx::kSinkType, c.text);
        caps.board.setValue(sim::hdmitx::kDispCap, "1080p60hz\n");
        caps.board.clearTrace();
        hdmi_data data;
        // For a sink of type none the mode list is never opened, and disp_cap keeps whatever the
        // caller put there. The empty string expected below comes from this memset.
        memset(&data, 0, sizeof(data));
        caps.display->getHdmiData(&data);
        EXPECT_EQ(data.sink_type, c.type);
        EXPECT_EQ(caps.board.countOps(sim::TraceEvent::OPEN, DISPLAY_HDMI_EDID), c.type == SINK_TYPE_NONE ? 0 : 1);
        EXPECT_STREQ(data.disp_cap, c.type == SINK_TYPE_NONE ? "" : "1080p60hz\n");
    }
}

struct KeyCase {
    const char* mode;
    int resolution;
    char scan;
    int frequency;
};

// The key holds the resolution from bit 32 up, the progressive flag at bit 28 and the rate from
// bit 16. For 1080p24hz the part below the resolution is 268435456 + 1572864, for 1080i60hz only
// 3932160, so progressive wins at a lower rate. The smpte names decode to resolution 0 and rate 0,
// which leaves just the flag and puts them under 480i.
TEST(DisplayModeCapsTest, ResolveResolutionDecodesTableNames) {
    CapsBoard caps;
    const KeyCase cases[] = {
        {"1080p60hz", 1080, 'p', 60}, {"1080i50hz", 1080, 'i', 50}, {"2160p24hz", 2160, 'p', 24},
        {"smpte24hz", 0, 'p', 0},     {"480i60hz", 480, 'i', 60},   {"768p60hz", 768, 'p', 60},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.mode);
        resolution res;
        caps.display->resolveResolution(c.mode, &res);
        EXPECT_EQ(res.resolution, c.resolution);
        EXPECT_EQ(res.scanmode, c.scan);
        EXPECT_EQ(res.frequency, c.frequency);
        EXPECT_EQ(res.tail_number, 0);
        // The cast comes before the shift because a 32-bit int cannot be shifted by 32.
        int64_t key = (static_cast<int64_t>(c.resolution) << 32) + (c.scan == 'p' ? (1LL << 28) : 0) +
                      static_cast<int64_t>(c.frequency) * 65536;
        EXPECT_EQ(res.resolution_num, key);
        EXPECT_EQ(caps.display->resolveResolutionValue(c.mode), key);
    }
    os::LogCapture log;
    // Names outside the table, the empty one included, get key 0. That is below even an smpte key,
    // so such a line cannot win the choice.
    EXPECT_EQ(caps.display->resolveResolutionValue("1080p120hz"), 0);
    EXPECT_EQ(caps.display->resolveResolutionValue(""), 0);
    EXPECT_EQ(log.count("the resolveResolution mode [1080p120hz] is not valid\n"), 1);
    EXPECT_EQ(log.count("the resolveResolution mode [] is not valid\n"), 1);
    EXPECT_GT(caps.display->resolveResolutionValue("1080p24hz"), caps.display->resolveResolutionValue("1080i60hz"));
    EXPECT_LT(caps.display->resolveResolutionValue("smpte60hz"), caps.display->resolveResolutionValue("480i60hz"));
}

struct DvCase {
    const char* name;
    const char* config;
    const char* dvCap;
    bool supported;
    const char* summary;
};

// The summary is one mode followed by the recognised types, each with a trailing comma. Of several
// modes the one latest in the table is taken, whatever separates them in the text. Support is
// judged apart from the summary: unrecognised text still counts as supported but yields an empty
// string, and a TV reports false even when dv_cap lists modes.
TEST(DisplayModeCapsTest, DolbyVisionSummary) {
    const DvCase cases[] = {
        {"mode and two types", "MBOX soc 1080p60hz\n",
         "DolbyVision RX support list:\n2160p60hz\nDV_RGB_444_8BIT\nLL_YCbCr_422_12BIT\n", true,
         "2160p60hz,DV_RGB_444_8BIT,LL_YCbCr_422_12BIT,"},
        {"highest table index wins the mode scan", "MBOX soc 1080p60hz\n", "1080p60hz 2160p30hz\nDV_YCbCr_422_12BIT\n",
         true, "2160p30hz,DV_YCbCr_422_12BIT,"},
        {"not supported", "MBOX soc 1080p60hz\n", DOLBY_VISION_NOT_SUPPORTED "\n", false, ""},
        {"nothing recognised", "MBOX soc 1080p60hz\n", "something else\n", true, ""},
        {"tv has no dv_cap", "TV soc 1080p60hz\n", "2160p60hz\nDV_RGB_444_8BIT\n", false, ""},
    };
    for (const DvCase& c : cases) {
        SCOPED_TRACE(c.name);
        CapsBoard caps({}, c.config);
        caps.board.setValue(sim::hdmitx::kDvCap, c.dvCap);
        os::LogCapture log;
        // Starting from "stale" shows that the buffer is emptied also when the answer is false.
        char summary[MAX_STR_LEN] = "stale";
        EXPECT_EQ(caps.display->isTvSupportDolbyVision(summary), c.supported);
        EXPECT_STREQ(summary, c.summary);
        if (c.supported) {
            EXPECT_EQ(log.count(std::string("Current Tv Support DV type [") + c.summary + "]"), 1);
        }
    }
}

struct ProfileCase {
    const char* profile;
    const char* best;
    const char* best4kOff;
    const char* bestOver4k30Off;
};

TEST(DisplayModeCapsTest, BestModeOverSinkProfilesAndPlatformLimits) {
    const ProfileCase cases[] = {
        {"tv4kHdrDolbyVision", "2160p60hz", "1080p60hz", "2160p30hz"},
        {"tv4k", "2160p60hz", "1080p60hz", "2160p30hz"},
        {"tv1080p", "1080p60hz", "1080p60hz", "1080p60hz"},
        {"tv720p", "1080p60hz", "1080p60hz", "1080p60hz"},  // a 720p panel that takes 1080p input
        {"repeater", "2160p60hz", "1080p60hz", "2160p30hz"},
        {"none", "480p60hz", "480p60hz", "480p60hz"},
    };
    for (const ProfileCase& c : cases) {
        const sim::Sink* sink = sim::profiles::byName(c.profile);
        ASSERT_NE(sink, nullptr) << c.profile;
        // Each pair is {4K, over 4K30} and lines up by index with expected below. For tv4k, pair 0
        // gives 2160p60hz, pair 1 gives 1080p60hz and pair 2 gives 2160p30hz.
        const char* limits[][2] = {{"true", "true"}, {"false", "true"}, {"true", "false"}};
        const char* expected[] = {c.best, c.best4kOff, c.bestOver4k30Off};
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(std::string(c.profile) + " limits " + std::to_string(i));
            testsupport::DisplayBoard b(*sink);
            // The limits are set before start(), so the boot flow already runs under them.
            os::propertySet(PROP_SUPPORT_4K, limits[i][0]);
            os::propertySet(PROP_SUPPORT_OVER_4K30, limits[i][1]);
            DisplayMode& display = b.start();
            hdmi_data data;
            memset(&data, 0, sizeof(data));
            display.getHdmiData(&data);
            char mode[MODE_LEN] = {0};
            display.getHdmiOutputMode(mode, &data);
            EXPECT_STREQ(mode, expected[i]);
        }
    }
}

TEST(DisplayModeCapsTest, DolbyVisionSummaryOfTheProfiles) {
    testsupport::DisplayBoard dv(sim::profiles::tv4kHdrDolbyVision());
    char summary[MAX_STR_LEN] = {0};
    EXPECT_TRUE(dv.start().isTvSupportDolbyVision(summary));
    EXPECT_STREQ(summary, "2160p60hz,DV_RGB_444_8BIT,DV_YCbCr_422_12BIT,LL_YCbCr_422_12BIT,");
    // The summary buffer is reused on purpose: it still holds the first board's text, and the
    // unsupported sink has to clear it.
    testsupport::DisplayBoard plain(sim::profiles::tv4k());
    EXPECT_FALSE(plain.start().isTvSupportDolbyVision(summary));
    EXPECT_STREQ(summary, "");
}

}  // namespace
