// The display manager on a TV: the HDCP receiver is created with the
// transmitter and provisions its keys at start-up, and the receiver key
// requests reach the key writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/Ubootenv.h"
#include "sim/HdmiRxFiles.h"
#include "sim/ImageFiles.h"
#include "sim/VideoEnhancement.h"
#include "sim/VideoPlayer.h"
#include "support/EnvImage.h"
#include "support/ReceiverBoard.h"

namespace {

using sim::SampleKeys;
using testsupport::sameBytes;

struct TvBoard : testsupport::ReceiverBoard {
    explicit TvBoard(const std::string& config) : vecm(board), video(board) {
        board.addEnvDevice("/dev/nand_env")->setContents(testsupport::envImage({}));
        board.writeFile(sim::image::kDisplayConfig, config);
    }
    ~TvBoard() { display.reset(); }

    // Returns only when the watch threads of init() have ended, so the start-up work is already in
    // the trace. The transmitter's authentication is then stopped, if there is one, to keep it
    // from running on during the checks.
    DisplayMode& start() {
        // The display keeps a raw pointer to the environment, so the environment is created first.
        env = std::make_unique<Ubootenv>();
        display = std::make_unique<DisplayMode>(nullptr, env.get());
        display->init();
        while (display->activeWatchThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (display->geTxAuth() != nullptr) display->geTxAuth()->stop();
        return *display;
    }

    // The position of the first trace event that satisfies `match`, or -1.
    template <typename Match>
    long firstAt(Match match) const {
        // Works on a copy, so the returned position refers to one snapshot of the trace.
        std::vector<sim::TraceEvent> trace = board.trace();
        auto it = std::find_if(trace.begin(), trace.end(), match);
        return it == trace.end() ? -1 : static_cast<long>(it - trace.begin());
    }

    // Members are destroyed in reverse order, so the display and its environment must stay
    // declared after the devices they use.
    sim::VideoEnhancement vecm;
    sim::VideoPlayer video;
    std::unique_ptr<Ubootenv> env;
    std::unique_ptr<DisplayMode> display;
};

// The position of the first line that contains the text, or -1.
long firstLine(const os::LogCapture& log, const std::string& text) {
    std::vector<os::LogLine> lines = log.lines();
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].text.find(text) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
}

TEST(DisplayModeReceiverTest, TvTypesProvisionTheReceiverAtStartUp) {
    struct Case {
        const char* config;
        bool socAsMbox;
        bool receiver;
    };
    const Case cases[] = {
        {"TV soc 1080p60hz\n", false, true},
        {"TV soc 1080p60hz\n", true, true},  // type 4: both HDCP sides, the source flow
        {"MBOX soc 1080p60hz\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + (c.socAsMbox ? " as mbox" : ""));
        TvBoard b(c.config);
        if (c.socAsMbox) os::propertySet(PROP_TV_SOC_AS_MBOX, "true");
        os::LogCapture log;
        b.start();
        EXPECT_EQ(log.countContaining(c.socAsMbox ? "display mode init type: 4" : "display mode init type:"), 1);
        if (!c.receiver) {
            EXPECT_EQ(b.rx.keyBlock(), "");
            EXPECT_EQ(b.board.serviceState(sim::hdmirx::kRx22Service), "");
            EXPECT_EQ(b.tools.runs("dec"), 0);
            continue;
        }
        // In order: the 1.4 block to the driver, dec, the 2.2 tool chain,
        // the firmware in place, then the service.
        long block =
            b.firstAt([](const sim::TraceEvent& e) { return e.op == sim::TraceEvent::WRITE && e.path == HDMIRX_EDID; });
        long dec = b.firstAt(
            [](const sim::TraceEvent& e) { return e.op == sim::TraceEvent::EXEC && e.path == HDCP_TOOL_DEC; });
        long tools = b.firstAt([](const sim::TraceEvent& e) {
            return e.op == sim::TraceEvent::EXEC && e.path == HDCP_TOOL_DIR HDCP_TOOL_KEYS;
        });
        long firmware = b.firstAt(
            [](const sim::TraceEvent& e) { return e.op == sim::TraceEvent::WRITE && e.path == HDCP_RX22_FW_DEST; });
        long service = b.firstAt([](const sim::TraceEvent& e) {
            return e.op == sim::TraceEvent::PROPERTY_SET && e.path == "ctl.start" && e.data == HDCP_RX22_SERVICE;
        });
        EXPECT_GE(block, 0);
        EXPECT_LT(block, dec);
        EXPECT_LT(dec, tools);
        EXPECT_LT(tools, firmware);
        EXPECT_LT(firmware, service);
        if (!c.socAsMbox) {
            // The keys are in place and the service started before the sink flow sets a mode.
            long provisioned = firstLine(log, "hdcp  value =");
            long sinkFlow = firstLine(log, "set sink output mode:");
            EXPECT_GE(provisioned, 0);
            EXPECT_LT(provisioned, sinkFlow);
        }
        EXPECT_TRUE(sameBytes(b.rx.keyBlock(), SampleKeys::rx14Header() + SampleKeys::rx14Key()));
        EXPECT_EQ(b.board.serviceState(sim::hdmirx::kRx22Service), "running");
        // The transmitter's and the receiver's event threads listen.
        EXPECT_TRUE(b.board.waitForUeventListeners(2, 5000));
        EXPECT_EQ(b.secrets.leak(log), "");
    }
    os::propertySet(PROP_TV_SOC_AS_MBOX, "false");
}

TEST(DisplayModeReceiverTest, ARepeaterTvStartsTheRepeaterServiceWithItsThreeFirmwareFiles) {
    TvBoard b("TV soc 1080p60hz\n");
    b.hdmi.setRepeaterRole(1);
    b.start();
    EXPECT_EQ(b.board.serviceState(sim::hdmirx::kRp22Service), "running");
    EXPECT_EQ(b.board.serviceState(sim::hdmirx::kRx22Service), "");
    for (const char* path : {HDCP_RX22_FW_DEST, HDCP_RP22_RPRX_FW_DEST, HDCP_RP22_RPTX_FW_DEST}) {
        EXPECT_TRUE(b.board.fileExists(path)) << path;
    }
    // The repeater's firmware comes from its own keys, not through the tools.
    EXPECT_EQ(b.tools.runs(HDCP_TOOL_KEYS), 0);
}

TEST(DisplayModeReceiverTest, ReceiverKeyRequestsReachTheKeyWriter) {
    TvBoard b("TV soc 1080p60hz\n");
    DisplayMode& display = b.start();
    os::LogCapture log;

    std::string key(328, '\x61');
    EXPECT_TRUE(display.writeHdcpRX14Key(key.data(), 328));
    EXPECT_TRUE(sameBytes(b.rx.keyBlock(), SampleKeys::rx14Header() + key));
    EXPECT_FALSE(display.writeHdcpRX14Key(key.data(), 300));
    EXPECT_EQ(log.count("write HDCP rx 1.4 key \n"), 2);

    // The material of the start-up again: stored, nothing new to make.
    std::string material = SampleKeys::rx22Package();
    EXPECT_FALSE(display.writeHdcpRX22Key(material.data(), static_cast<int>(material.size())));
    EXPECT_EQ(log.count("write HDCP rx 2.2 key \n"), 1);

    // A key image's extracted key becomes the firmware before the driver reloads.
    b.board.clearTrace();
    EXPECT_TRUE(display.writeHdcpRXImg(sim::kSampleKeyImage));
    // The file starts with the material's identity word, as before it kept a digest.
    EXPECT_EQ(b.fileOr(HDCP_RX22_CRC_FILE).substr(0, 4), SampleKeys::imageExtractedKey().substr(0, 4));
    long firmware = b.firstAt(
        [](const sim::TraceEvent& e) { return e.op == sim::TraceEvent::WRITE && e.path == HDCP_RX22_FW_DEST; });
    long reload =
        b.firstAt([](const sim::TraceEvent& e) { return e.op == sim::TraceEvent::WRITE && e.path == HDMIRX_DEBUG; });
    EXPECT_GE(firmware, 0);
    EXPECT_LT(firmware, reload);
    EXPECT_EQ(b.secrets.leak(log), "");
}

}  // namespace
