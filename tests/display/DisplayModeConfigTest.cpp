/*
 * Runs a DisplayMode against a simulated board to check how the display config file becomes a
 * display type, SoC word and default UI, and what starting and re-starting log and write. Each
 * test prepares the boot-variable device, properties and config file first, because they are read
 * while the object starts. The shared helper then builds the object and returns once its watch
 * threads have ended. Results come from getters, captured log lines and the board's record of
 * writes, so expected counts depend on when the log or trace was last cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/GraphicsAttributes.h"
#include "platform/PowerAttributes.h"
#include "platform/Ubootenv.h"
#include "platform/VideoAttributes.h"
#include "sim/Board.h"
#include "sim/DisplayFiles.h"
#include "sim/ImageFiles.h"
#include "support/EnvImage.h"

namespace {

class DisplayModeConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.setClockScale(0.001);
        env = board.addEnvDevice("/dev/nand_env");
        // A test that needs other variables replaces this text before it calls initWith, which is
        // where the Ubootenv gets built.
        env->setContents(testsupport::envImage({"outputmode=1080p60hz"}));
    }

    // A null config writes no file but does not remove one that is already there, so a test that
    // has written one must remove it first. The fixture owns the store and the DisplayMode gets
    // only a raw pointer to it. Since each call replaces the store, do not call into an object
    // from an earlier call afterwards.
    std::unique_ptr<DisplayMode> initWith(const std::string* config) {
        if (config != nullptr) board.writeFile(sim::image::kDisplayConfig, *config);
        store = std::make_unique<Ubootenv>();
        auto display = std::make_unique<DisplayMode>(nullptr, store.get());
        display->init();
        while (display->activeWatchThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return display;
    }

    // Declared first, so it is destroyed last, after the log capture, the device handle and the
    // store.
    sim::Board board;
    os::LogCapture log;
    std::shared_ptr<sim::BlockDeviceNode> env;
    std::unique_ptr<Ubootenv> store;
};

// One config file with the SoC property it is read under, and what the getters and the log must
// then show.
struct ConfigCase {
    const char* name;
    const char* contents;  // null: no file
    // Turns a TV line into DISPLAY_TYPE_TV_AS_MBOX; an MBOX line keeps its type even when this is
    // true.
    bool socAsMbox;
    int type;
    const char* soc;
    const char* ui;
    int errors;  // "Expected keyword" lines
};

// The rows fix the parsing rules: keywords match by case, later good lines replace earlier ones,
// and an unknown keyword stops the reading. With TV, BOX and MBOX lines in that order, the BOX
// line logs one error, the MBOX line is not applied and t962 from the TV line stays.
TEST_F(DisplayModeConfigTest, ConfigurationFiles) {
    const ConfigCase cases[] = {
        {"missing file", nullptr, false, DISPLAY_TYPE_MBOX, "", "", 0},
        {"comments only", "# display\n\n   # indented\n", false, DISPLAY_TYPE_MBOX, "", "", 0},
        {"mbox line", "MBOX s905x 1080p60hz\n", false, DISPLAY_TYPE_MBOX, "s905x", "1080p60hz", 0},
        {"tv line", "TV t962 4k2k60hz\n", false, DISPLAY_TYPE_TV, "t962", "4k2k60hz", 0},
        {"tv as mbox", "TV t962 1080p60hz\n", true, DISPLAY_TYPE_TV_AS_MBOX, "t962", "1080p60hz", 0},
        {"mbox ignores the soc property", "MBOX s905 720p60hz\n", true, DISPLAY_TYPE_MBOX, "s905", "720p60hz", 0},
        {"lower case keyword", "mbox s905 720p60hz\n", false, DISPLAY_TYPE_MBOX, "", "", 1},
        {"error keeps earlier lines", "TV t962 1080p60hz\nBOX x y\nMBOX a b\n", false, DISPLAY_TYPE_TV, "t962",
         "1080p60hz", 1},
        {"carriage returns and blanks", " \t\r\n\r\n \r# note\r\n\tMBOX\tsoc\t720p60hz\r\n", false,
         DISPLAY_TYPE_MBOX, "soc", "720p60hz", 0},
        {"last line wins, no final line feed", "TV a 720p60hz\nMBOX b 1080p60hz", false, DISPLAY_TYPE_MBOX, "b",
         "1080p60hz", 0},
        {"missing words", "TV\n", false, DISPLAY_TYPE_TV, "", "", 0},
        {"extra words ignored", "MBOX soc ui more words\n", false, DISPLAY_TYPE_MBOX, "soc", "ui", 0},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a row with no file would read the one left by the row before it.
        board.removeFile(sim::image::kDisplayConfig);
        os::propertySet(PROP_TV_SOC_AS_MBOX, c.socAsMbox ? "true" : "false");
        log.clear();
        // A std::string cannot be built from null, so a row without a file gets an unused empty
        // string here and passes a null pointer below.
        std::string contents = c.contents != nullptr ? c.contents : "";
        auto display = initWith(c.contents != nullptr ? &contents : nullptr);
        EXPECT_EQ(display->getDisplayType(), c.type);
        EXPECT_STREQ(display->getSocType(), c.soc);
        EXPECT_STREQ(display->getDefaultUI(), c.ui);
        EXPECT_EQ(log.countContaining("Expected keyword"), c.errors);
        // A missing file and one holding only comments give the same defaults; this log line is
        // what tells them apart.
        EXPECT_EQ(log.countContaining("opening display config file"), c.contents == nullptr ? 1 : 0);
    }
}

TEST_F(DisplayModeConfigTest, ErrorLinesNameTheLocationAndTheWord) {
    std::string config = "# ok\nmbox s905 720p60hz\n";
    auto display = initWith(&config);
    EXPECT_EQ(log.count("/vendor/etc/tarseldisplay.cfg:2: Expected keyword, got 'mbox'."), 1);
    board.removeFile(sim::image::kDisplayConfig);
    log.clear();
    initWith(nullptr);
    // The -2 is the negated ENOENT, for a file that does not exist.
    EXPECT_EQ(log.count("Error -2 opening display config file /vendor/etc/tarseldisplay.cfg."), 1);
}

// Each word is cut by itself: the 37 characters dropped from the first do not spill over into the
// second, which still starts at its own first letter.
TEST_F(DisplayModeConfigTest, WordsOverSixtyThreeCharactersAreCut) {
    std::string config = "MBOX " + std::string(100, 's') + " " + std::string(70, 'u') + "\n";
    auto display = initWith(&config);
    EXPECT_EQ(std::string(display->getSocType()), std::string(63, 's'));
    EXPECT_EQ(std::string(display->getDefaultUI()), std::string(63, 'u'));
}

TEST_F(DisplayModeConfigTest, VerboseParsingLines) {
    std::string config = "MBOX soc 1080p60hz\n";
    board.writeFile(sim::image::kDisplayConfig, config);
    // Built by hand because initWith runs init() at once, and the log level has to be raised
    // before the file is parsed.
    store = std::make_unique<Ubootenv>();
    DisplayMode display(nullptr, store.get());
    display.setLogLevel(2);
    display.init();
    EXPECT_EQ(log.count("Parsing /vendor/etc/tarseldisplay.cfg:1: MBOX soc 1080p60hz"), 1);
}

TEST_F(DisplayModeConfigTest, InitLogsRebootModeAndTypeLegend) {
    env->setContents(testsupport::envImage({"reboot_mode_android=quiescent"}));
    std::string config = "TV t962 4k2k60hz\n";
    // With this set, the TV line gives type 4, a number that the logged legend does not list.
    os::propertySet(PROP_TV_SOC_AS_MBOX, "true");
    auto display = initWith(&config);
    EXPECT_STREQ(display->getRebootMode(), "quiescent");
    EXPECT_EQ(log.count("reboot_mode :quiescent\n"), 1);
    EXPECT_EQ(log.count("display mode init type: 4 [0:none 1:tablet 2:mbox 3:tv], soc type:t962, default UI:4k2k60hz"),
              1);
    EXPECT_EQ(log.count("display mode config path: /vendor/etc/tarseldisplay.cfg"), 1);
}

TEST_F(DisplayModeConfigTest, TvStartSetsTheModelName) {
    env->setContents(testsupport::envImage({"model_name=Living room"}));
    std::string config = "TV t962 1080p60hz\n";
    auto display = initWith(&config);
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(PROP_TV_MODEL_NAME, value, "");
    EXPECT_STREQ(value, "Living room");
}

struct UiCase {
    const char* ui;
    int width;
    int height;
};

// The 4K size goes with the name 4k2k60hz, so 2160p60hz gets 1920x1080 like other names that are
// not recognised. The row "72" shows that part of 720 is not enough.
TEST_F(DisplayModeConfigTest, DefaultUiSetsThePlaneSize) {
    const UiCase cases[] = {
        {"720p60hz", 1280, 720}, {"1080p60hz", 1920, 1080}, {"4k2k60hz", 3840, 2160},
        {"", 1920, 1080},        {"2160p60hz", 1920, 1080}, {"72", 1920, 1080},
    };
    for (const UiCase& c : cases) {
        SCOPED_TRACE(c.ui);
        std::string config = std::string("MBOX soc ") + c.ui + "\n";
        auto display = initWith(&config);
        display->updateDefaultUI();
        // Starting at zero makes the test fail if getUiSize leaves its outputs alone.
        int width = 0;
        int height = 0;
        display->getUiSize(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(DisplayModeConfigTest, BootVariableWrappers) {
    env->setContents(testsupport::envImage({"bootcmd=run storeboot"}));
    auto display = initWith(nullptr);
    // Filled beforehand to show that a missing variable returns 0 and leaves the caller's buffer
    // as it was.
    char value[MODE_LEN] = "untouched";
    EXPECT_EQ(display->getBootEnv("ubootenv.var.missing", value), 0);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(log.count("getBootEnv key:ubootenv.var.missing value:(null)"), 1);
    EXPECT_EQ(display->getBootEnv("ubootenv.var.bootcmd", value), 1);
    EXPECT_STREQ(value, "run storeboot");
    // Room for three characters and the terminating zero: "run storeboot" is cut to "run", and the
    // call still returns 1.
    char small[4];
    EXPECT_EQ(display->getBootEnv("ubootenv.var.bootcmd", small, sizeof(small)), 1);
    EXPECT_STREQ(small, "run");
    log.clear();
    EXPECT_EQ(display->setBootEnv("ubootenv.var.bootcmd", "run recovery"), 0);
    EXPECT_EQ(log.countContaining("setBootEnv key:"), 0);
    display->setLogLevel(2);
    EXPECT_EQ(display->setBootEnv(UBOOTENV_CVBSMODE, "480cvbs"), 0);
    EXPECT_EQ(log.count("setBootEnv key:ubootenv.var.cvbsmode value:480cvbs"), 1);
    // Read from the device itself, which proves that both writes got past any copy held in memory.
    auto entries = testsupport::envEntries(env->contents());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "bootcmd=run recovery"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "cvbsmode=480cvbs"), entries.end());
    int status = -1;
    display->getBootanimStatus(&status);
    EXPECT_EQ(status, 1);  // the boot watch has ended by now
    EXPECT_NE(display->geTxAuth(), nullptr);
    display->hdcpSwitch();
    EXPECT_EQ(log.count("hdcpSwitch for debug hdcp authenticate\n"), 1);
}

TEST_F(DisplayModeConfigTest, ReInitOpensTheGraphicsPlane) {
    for (const char* bootType : {"snapshotted", "normal"}) {
        SCOPED_TRACE(bootType);
        board.addAttribute(POWER_BOOT_TYPE, std::string(bootType) + "\n");
        board.addAttribute(sim::video::kDisable, "0\n");
        board.addAttribute(sim::display::kFb0Blank, "1\n");
        auto display = initWith(nullptr);
        // Drops what init() wrote, so the list below holds only the writes of reInit().
        board.clearTrace();
        log.clear();
        display->reInit();
        // After a real reset the source flow runs first; either way the
        // graphics plane opens last.
        auto writes = board.writeLog(sim::Board::currentThread());
        // Must stop the test here, since the next check steps back two entries from the end.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(writes.end() - 2, writes.end()),
                  (std::vector<std::string>{VIDEO_DISABLE "=2", DISPLAY_FB0_BLANK "=0"}));
        bool snapshotted = strcmp(bootType, "snapshotted") == 0;
        // A snapshotted boot makes just the two plane writes; a normal one has others before them.
        EXPECT_EQ(writes.size() == 2, snapshotted);
        EXPECT_EQ(log.count("open osd0 and disable video\n"), 1);
        EXPECT_EQ(log.countContaining("display mode reinit type:"), strcmp(bootType, "snapshotted") == 0 ? 0 : 1);
    }
}

}  // namespace
