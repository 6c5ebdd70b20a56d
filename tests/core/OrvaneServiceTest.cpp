#include "core/OrvaneService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "platform/AudioAttributes.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoEnhancementAttributes.h"
#include "sim/Board.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"
#include "sim/VideoEnhancementFiles.h"
#include "support/DisplayBoard.h"
#include "support/EnvImage.h"
#include "support/TrustedVendorTree.h"
#include "support/Wait.h"

namespace {

using testsupport::envEntries;
using testsupport::envImage;

// For tests that need only an environment partition and a few attributes. The
// OrvaneServiceDisplayTest cases use DisplayBoard, which adds a sink, instead.
class OrvaneServiceTest : public ::testing::Test {
protected:
    // Set before any service exists, so the service's threads run under this scale from their
    // start.
    OrvaneServiceTest() { board.setClockScale(0.001); }

    // The partition is filled before the service is constructed, since the first-boot check
    // happens in the constructor. Calling this again writes the given variables afresh and loses
    // what an earlier service saved; a restart on the same contents has to construct the service
    // directly.
    std::unique_ptr<android::OrvaneService> start(const std::vector<std::string>& env) {
        device = board.addEnvDevice("/dev/nand_env");
        device->setContents(envImage(env));
        return std::make_unique<android::OrvaneService>(nullptr);
    }

    // A variable as the partition holds it now.
    std::string saved(const std::string& name) const {
        // Compares the name together with its "=", so a longer name with the same beginning does
        // not match. For "firstboot" that is 10 characters, and the value starts at index 10.
        for (const std::string& entry : envEntries(device->contents())) {
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        }
        // Keeps a missing variable apart from one with an empty value, which comes back as "".
        return "(absent)";
    }

    sim::Board board;
    os::LogCapture log;
    // Held here so the partition can be read after the service is gone. Null until a test adds the
    // device, so saved() must not be called before that.
    std::shared_ptr<sim::BlockDeviceNode> device;
};

TEST_F(OrvaneServiceTest, FirstBootFlagIsClearedInThePartition) {
    auto service = start({"firstboot=1", "outputmode=1080p60hz"});
    EXPECT_EQ(log.count("ubootenv.var.firstboot first_boot:1, clear it to 0"), 1);
    // Still the first entry, so the flag was changed where it stood and not moved behind
    // outputmode.
    EXPECT_EQ(envEntries(device->contents()).front(), "firstboot=0");
    std::string value;
    // Asks the service as well as the partition: the value it serves has to follow the one it
    // wrote.
    EXPECT_TRUE(service->getBootEnv("ubootenv.var.firstboot", value));
    EXPECT_EQ(value, "0");

    // The next start finds "0" and leaves it.
    service.reset();
    log.clear();
    // Constructed directly and not through start(), which would put firstboot=1 back and hide
    // whether the cleared flag lasted.
    service = std::make_unique<android::OrvaneService>(nullptr);
    EXPECT_EQ(log.countContaining("clear it to 0"), 0);
    EXPECT_EQ(saved("firstboot"), "0");
}

TEST_F(OrvaneServiceTest, OtherFirstBootValuesAreLeftAlone) {
    // Only the exact text "1" counts as a first boot. "01" is here because a numeric reading would
    // take it for 1, and the empty value because it must be neither cleared nor dropped.
    for (const char* value : {"01", "true", "0", ""}) {
        SCOPED_TRACE(value);
        auto service = start({std::string("firstboot=") + value});
        EXPECT_EQ(saved("firstboot"), value);
        // The log is not emptied between rows, so this covers the rows before it too.
        EXPECT_EQ(log.countContaining("clear it to 0"), 0);
    }
}

TEST_F(OrvaneServiceTest, FailedFirstBootSaveIsLogged) {
    device = board.addEnvDevice("/dev/nand_env");
    device->setContents(envImage({"firstboot=1"}));
    // Has to be in place before the service is constructed, which is why this test does not use
    // start(). Only writing fails: the flag can still be read as 1, so the service does try to
    // clear it.
    board.injectFault("/dev/nand_env", sim::Fault{sim::Fault::WRITE_FAILS, -1, EIO, 0});
    android::OrvaneService service(nullptr);
    EXPECT_EQ(log.count("set firstboot to 0 fail"), 1);
}

TEST_F(OrvaneServiceTest, ConstructionLogsInOrderAndWithoutThePlugIn) {
    auto service = start({"outputmode=1080p60hz"});
    auto lines = log.lines();
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().tag, "OrvaneService");
    EXPECT_EQ(lines.front().text, "OrvaneService instantiate begin");
    EXPECT_EQ(lines.back().text, "OrvaneService instantiate done");
    EXPECT_EQ(log.countContaining("liboptimization.so"), 1);
    // The loader's own error text follows "fail" with no separator, so the library name appears
    // twice in the one line.
    EXPECT_EQ(log.countContaining("open liboptimization.so failliboptimization.so: cannot open shared object file"), 1);
    EXPECT_EQ(android::gAppOptimization, nullptr);
    // The global plug-in pointer is null here, so this call would crash if the service used it
    // unchecked.
    service->setAppInfo("com.example", "Main", {"a", "b"});  // no plug-in: nothing happens
}

TEST_F(OrvaneServiceTest, BootEnvironmentWithoutAPartition) {
    android::OrvaneService service(nullptr);
    EXPECT_GE(log.countContaining("[ubootenv] no boot environment device: "), 1);
    std::string value = "untouched";
    EXPECT_FALSE(service.getBootEnv(UBOOTENV_OUTPUTMODE, value));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(service.setBootEnv(UBOOTENV_OUTPUTMODE, "1080p60hz"), -1);
}

TEST_F(OrvaneServiceTest, RoutesPropertyRequests) {
    auto service = start({});
    service->setProperty("persist.vendor.test", "0x10");
    std::string value;
    EXPECT_TRUE(service->getProperty("persist.vendor.test", value));
    EXPECT_EQ(value, "0x10");
    // The text is read with its base prefix, so 0x10 gives 16. A purely decimal reading would stop
    // at the x and give 0.
    EXPECT_EQ(service->getPropertyInt("persist.vendor.test", 0), 16);
    EXPECT_EQ(service->getPropertyLong("persist.vendor.test", 0), 16);
    // Returns true although the property is unset; the default arrives through the value, so the
    // return does not tell whether the property exists.
    EXPECT_TRUE(service->getPropertyString("vendor.unset", value, "dflt"));
    EXPECT_EQ(value, "dflt");
    EXPECT_TRUE(service->getPropertyBoolean("vendor.unset", true));
    service->setProperty("vendor.flag", "off");
    // The default is true, so false can only come from reading "off".
    EXPECT_FALSE(service->getPropertyBoolean("vendor.flag", true));
    service->setProperty("bad/key", "1");
    // setProperty gives this test no result to check, so the log line is the only sign that the
    // name with a slash was refused.
    EXPECT_EQ(log.count("failed to set system property bad/key\n"), 1);
}

TEST_F(OrvaneServiceTest, RoutesAttributeAndBootVariableRequests) {
    auto service = start({"bootcmd=run storeboot"});
    board.addAttribute(sim::display::kMode, "1080p60hz\n");
    std::string value;
    EXPECT_TRUE(service->readSysfs(DISPLAY_HDMI_MODE, value));
    EXPECT_EQ(value, "1080p60hz");
    EXPECT_TRUE(service->writeSysfs(DISPLAY_HDMI_MODE, "720p60hz"));
    EXPECT_EQ(board.value(sim::display::kMode), "720p60hz");
    const char bytes[] = {'\x01', '\0', '\x02'};
    EXPECT_TRUE(service->writeSysfs(DISPLAY_HDMI_MODE, bytes, 3));
    EXPECT_EQ(board.value(sim::display::kMode), std::string(bytes, 3));

    EXPECT_TRUE(service->getBootEnv("ubootenv.var.bootcmd", value));
    EXPECT_EQ(value, "run storeboot");
    EXPECT_EQ(service->setBootEnv("ubootenv.var.bootcmd", "run recovery"), 0);
    EXPECT_EQ(service->setBootEnv("bootcmd", "run storeboot"), -2);
    EXPECT_EQ(saved("bootcmd"), "run recovery");
}

// Clients reach attribute files only: the daemon is root, so a path outside
// /sys/ (after its links) must neither be read nor written.
TEST_F(OrvaneServiceTest, AttributeRequestsOutsideSysAreRefused) {
    auto service = start({});
    board.writeFile("/etc/shadow", "root:secret\n");
    board.writeFile("/data/owned", "kept");
    std::string real = board.realPath("/sys/class/escape");
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    ASSERT_EQ(::symlink("/data", real.c_str()), 0);
    board.addAttribute("/sys/class/display/mode", "1080p60hz\n");
    const char* const refused[] = {"/etc/shadow", "/sys/../etc/shadow", "/proc/self/root/etc/shadow",
                                   "/sys/class/escape/owned", "data/owned"};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        std::string value = "stale";
        EXPECT_FALSE(service->readSysfs(path, value));
        EXPECT_EQ(value, "");
        EXPECT_FALSE(service->writeSysfs(path, "x"));
        EXPECT_FALSE(service->writeSysfs(path, "xy", 2));
    }
    EXPECT_EQ(board.readFile("/etc/shadow"), "root:secret\n");
    EXPECT_EQ(board.readFile("/data/owned"), "kept");
    EXPECT_EQ(log.countContaining("Permission Denial: readSysfs refused for path "), 5);
    EXPECT_EQ(log.countContaining("Permission Denial: writeSysfs refused for path "), 10);
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, "/etc/shadow"), 0);

    // A configured entry admits its own tree.
    testsupport::writeTrustSettings(board, "attr_allow = /data\n");
    EXPECT_TRUE(service->writeSysfs("/sys/class/escape/owned", "new"));
    EXPECT_EQ(board.readFile("/data/owned"), "new");
    std::string value;
    EXPECT_FALSE(service->readSysfs("/etc/shadow", value));
    // The daemon's own fixed paths are not the client's and stay reachable.
    EXPECT_TRUE(service->getActiveDispMode(value));
    EXPECT_EQ(value, "1080p60hz");
}

TEST_F(OrvaneServiceTest, AcceptedAndDroppedRequestsChangeNothing) {
    auto service = start({});
    // Forgets the accesses made while the service was constructed on this same thread, which the
    // loop at the end would otherwise report.
    board.clearTrace();
    service->setOsdMouseMode("1080p60hz");
    service->setOsdMousePara(1, 2, 3, 4);
    char buffer[8] = "keep";
    // Returns 0 and leaves the buffer alone, so a caller cannot count on finding a key in it after
    // a 0.
    EXPECT_EQ(service->readHdcpRX22Key(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(service->readHdcpRX14Key(buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(service->dump(1, {"-h"}), 0);
    // The boot flow's threads may still be at work; this thread did nothing.
    for (const auto& event : board.trace()) EXPECT_NE(event.tid, sim::Board::currentThread()) << event.path;
}

TEST_F(OrvaneServiceTest, SupportedModeListDropsThePreferredMarkAndEmptyLines) {
    board.addAttribute(sim::hdmitx::kSinkType, "sink\n");
    board.addAttribute(sim::hdmitx::kDispCap, "1080p60hz*\n720p60hz\n\n480p60hz\n");
    board.addAttribute(sim::display::kMode, "1080p60hz\n");
    auto service = start({});
    std::vector<std::string> modes{"kept"};
    EXPECT_TRUE(service->getSupportDispModeList(modes));
    EXPECT_EQ(modes, (std::vector<std::string>{"kept", "1080p60hz", "720p60hz", "480p60hz"}));

    // No sink: nothing is added.
    board.setValue(sim::hdmitx::kSinkType, "\n");
    modes.clear();
    EXPECT_TRUE(service->getSupportDispModeList(modes));
    EXPECT_TRUE(modes.empty());
}

TEST_F(OrvaneServiceTest, RoutesDisplayQueries) {
    board.addAttribute(sim::display::kMode, "2160p60hz\n");
    board.addAttribute(sim::hdmitx::kDvCap, "2160p60hz\nDV_RGB_444_8BIT\n");
    auto service = start({});
    board.setValue(sim::display::kMode, "2160p60hz\n");  // whatever the boot flow set
    std::string mode;
    EXPECT_TRUE(service->getActiveDispMode(mode));
    EXPECT_EQ(mode, "2160p60hz");
    board.setValue(sim::display::kMode, std::string(100, 'm'));
    service->getActiveDispMode(mode);
    EXPECT_EQ(mode, std::string(63, 'm'));

    EXPECT_TRUE(service->isTvSupportDolbyVision(mode));
    EXPECT_EQ(mode, "2160p60hz,DV_RGB_444_8BIT,");
    EXPECT_EQ(service->resolveResolutionValue("1080p60hz"), (1080LL << 32) + (1LL << 28) + 60 * 65536);
    EXPECT_EQ(service->resolveResolutionValue("bogus"), 0);
}

TEST(OrvaneServiceDisplayTest, RoutesSwitchPositionAndColourRequests) {
    testsupport::DisplayBoard b(sim::profiles::tv1080p(), {"outputmode=720p60hz"});
    b.hdmi.setDisplayMode("720p60hz\n");
    android::OrvaneService service(nullptr);
    // The boot chose the sink's best mode; the client's choice follows.
    ASSERT_EQ(b.board.value(DISPLAY_HDMI_MODE), "1080p60hz");
    EXPECT_TRUE(service.setActiveDispMode("720p60hz"));
    EXPECT_EQ(b.board.value(DISPLAY_HDMI_MODE), "720p60hz");
    EXPECT_TRUE(service.setActiveDispMode("1080p60hz"));
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    EXPECT_EQ(b.saved("outputmode"), "1080p60hz");
    service.setSinkOutputMode("720p60hz");
    EXPECT_EQ(b.board.value(sim::display::kMode), "720p60hz");

    service.setPosition(4, 5, 1270, 710);
    int x = -1, y = -1, w = -1, h = -1;
    service.getPosition("720p50hz", x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), (std::vector<int>{4, 5, 1270, 710}));

    service.saveDeepColorAttr("1080p60hz", "422,12bit");
    std::string value;
    service.getDeepColorAttr("1080p60hz", value);
    EXPECT_EQ(value, "422,12bit");
    service.saveDeepColorAttr(std::string(80, 'm'), "444,8bit");
    EXPECT_EQ(b.saved(std::string(63, 'm') + "_deepcolor"), "444,8bit");

    service.setDigitalMode("PCM");
    EXPECT_EQ(b.board.value(sim::display::kAudioDigitalRaw), "0");
}

TEST(OrvaneServiceDisplayTest, SupportedModesOfA4kTvInDriverOrder) {
    const sim::Sink sink = sim::profiles::tv4kHdrDolbyVision();
    // Declared before the service and so destroyed after it, which matters because the service's
    // threads use the board until the service is gone.
    testsupport::DisplayBoard b(sink);
    android::OrvaneService service(nullptr);
    std::vector<std::string> modes;
    EXPECT_TRUE(service.getSupportDispModeList(modes));
    // The exact order of the sink's list is expected, with no sorting by size or rate.
    EXPECT_EQ(modes, sink.modes);
}

TEST(OrvaneServiceDisplayTest, ReportsHdcpTransmitterStatus) {
    testsupport::DisplayBoard b(sim::profiles::tv1080p());
    // Starts before the service, so the authentication line cannot be missed, however early the
    // service's thread writes it.
    os::LogCapture log;
    android::OrvaneService service(nullptr);
    // Authentication runs in the background after construction. Asking for the status without this
    // wait could still find it unfinished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("hdcp_tx authenticate success: 1\n") == 1; }));
    int status = -1;
    service.isHDCPTxAuthSuccess(status);
    EXPECT_EQ(status, 1);
    b.hdmi.unplug();
    // The unplug flow runs on the event thread; let it finish.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("set output mode:none done\n") == 1; }));
    EXPECT_FALSE(b.hdmi.authenticated());
    service.isHDCPTxAuthSuccess(status);
    // After the unplug the status has to go back to 0 rather than keep the earlier success.
    EXPECT_EQ(status, 0);
}

TEST(OrvaneServiceDisplayTest, RoutesDolbyVisionHdrAndPriorityRequests) {
    testsupport::DisplayBoard b(sim::profiles::tv4kHdrDolbyVision());
    android::OrvaneService service(nullptr);
    service.setDolbyVisionEnable(1);
    EXPECT_TRUE(b.vecm.dolbyVisionOn());
    EXPECT_EQ(service.getDolbyVisionType(), 1);
    service.setGraphicsPriority("1");
    std::string priority;
    service.getGraphicsPriority(priority);
    EXPECT_EQ(priority, "1");
    service.setHdrMode("1");
    service.setSdrMode("2");
    EXPECT_EQ(b.board.value(sim::vecm::kHdrMode), "1");
    EXPECT_EQ(b.board.value(sim::vecm::kSdrMode), "2");
    service.setDolbyVisionEnable(0);
    EXPECT_FALSE(b.vecm.dolbyVisionOn());
    // The sink still offers the stored type, so it is still what is reported.
    EXPECT_EQ(service.getDolbyVisionType(), 1);
}

}  // namespace
