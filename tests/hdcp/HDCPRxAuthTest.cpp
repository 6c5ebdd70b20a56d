/*
 * Checks how the HDCP receive side starts its service and how it passes upstream events on to the
 * transmit side. The start tests construct HDCPRxAuth alone with a null transmitter; the fixture
 * gives it a real HDCPTxAuth, which must outlive it. Events raised on the rx22 and rp_auth devices
 * reach the receiver's event thread, and the tests read the outcome from the log, the property
 * sets and the attribute writes. As that work runs on other threads, a test waits for a log line
 * or a trace entry before it checks the rest.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hdcp/HDCPRxAuth.h"
#include "hdcp/HDCPTxAuth.h"
#include "os/Log.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiRxFiles.h"
#include "sim/HdmiTxFiles.h"
#include "support/ReceiverBoard.h"
#include "support/Wait.h"

namespace {

using sim::SampleKeys;
using testsupport::ReceiverBoard;
using testsupport::sameBytes;
using testsupport::waitUntil;

// Keeps only the service controls, in the order they were made, as "ctl.start=hdcp_rx22". Other
// properties are dropped so that they cannot upset an exact comparison.
std::vector<std::string> propertySets(const sim::Board& board) {
    std::vector<std::string> out;
    for (const sim::TraceEvent& e : board.trace()) {
        if (e.op == sim::TraceEvent::PROPERTY_SET && e.path.compare(0, 4, "ctl.") == 0) {
            out.push_back(e.path + "=" + e.data);
        }
    }
    return out;
}

// Construction alone: the keys and the service, no transmitter needed.
TEST(HDCPRxAuthStartTest, TheServiceOfTheRoleStartsWhenItsKeysWereProvisioned) {
    // The summary is matched as a whole log line and started as the complete list of service
    // controls. A receiver needs its 2.2 firmware for hdcp_rx22 to start, while a repeater with
    // 1.4 alone still starts hdcp_rp22.
    struct Case {
        const char* name;
        int role;
        std::function<void(ReceiverBoard&)> setup;
        const char* summary;
        std::vector<std::string> started;
    };
    auto no14 = [](ReceiverBoard& r) { r.store.erase("hdcp14_rx"); };
    auto no22 = [](ReceiverBoard& r) { r.board.removeFile(sim::rxfirmware::kRx22Template); };
    const Case cases[] = {
        {"receiver",
         0,
         [](ReceiverBoard&) {},
         "hdcp  value =0, bhdcpRx14 = 1, bhdcpRx22 = 1\n",
         {"ctl.start=hdcp_rx22"}},
        {"receiver without 2.2", 0, no22, "hdcp  value =0, bhdcpRx14 = 1, bhdcpRx22 = 0\n", {}},
        {"receiver without 1.4", 0, no14, "hdcp  value =0, bhdcpRx14 = 0, bhdcpRx22 = 1\n", {"ctl.start=hdcp_rx22"}},
        {"repeater",
         1,
         [](ReceiverBoard&) {},
         "hdcp  value =1, bhdcpRx14 = 1, bhdcpRx22 = 1\n",
         {"ctl.start=hdcp_rp22"}},
        {"repeater with 1.4 only", 1, no22, "hdcp  value =1, bhdcpRx14 = 1, bhdcpRx22 = 0\n", {"ctl.start=hdcp_rp22"}},
        {"repeater with neither",
         1,
         [&](ReceiverBoard& r) {
             no14(r);
             no22(r);
         },
         "hdcp  value =1, bhdcpRx14 = 0, bhdcpRx22 = 0\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        // Role and keys must be in place before the constructor runs, since that is where the keys
        // are loaded and the service is started.
        r.hdmi.setRepeaterRole(c.role);
        c.setup(r);
        os::LogCapture log;
        HDCPRxAuth auth(nullptr);
        EXPECT_EQ(log.count(c.summary), 1);
        EXPECT_EQ(propertySets(r.board), c.started);
        // The dec tool runs once in each case, also where the 1.4 key is not stored.
        EXPECT_EQ(r.tools.runs("dec"), 1);
        if (c.role == 1) {
            // The transmit side's firmware is copied once from its template.
            EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RP22_RPTX_FW_DEST), r.board.readFile(sim::rxfirmware::kRp22RptxTemplate)));
        } else {
            EXPECT_FALSE(r.board.fileExists(HDCP_RP22_RPTX_FW_DEST));
        }
        EXPECT_EQ(r.secrets.leak(log), "");
    }
}

// A transmit-side firmware the copy could not finish is not left half written.
TEST(HDCPRxAuthStartTest, ARepeaterDeletesATransmitSideFirmwareItFailedToCopy) {
    ReceiverBoard r;
    r.hdmi.setRepeaterRole(1);
    // The fault hits one write and lets 10 bytes through, so a partial file exists for the
    // constructor to delete.
    r.board.injectFault(HDCP_RP22_RPTX_FW_DEST, {sim::Fault::SHORT_WRITE, 1, EIO, 10});
    os::LogCapture log;
    HDCPRxAuth auth(nullptr);
    EXPECT_EQ(log.count("copy RPTX firwmare fail\n"), 1);
    EXPECT_FALSE(r.board.fileExists(HDCP_RP22_RPTX_FW_DEST));
}

TEST(HDCPRxAuthStartTest, PatternsComeFromTheLinkTargetsAndTheThreadEndsWithItsOwner) {
    ReceiverBoard r;
    {
        auto auth = std::make_unique<HDCPRxAuth>(nullptr);
        EXPECT_STREQ(auth->plugEventPattern(), "DEVPATH=/devices/virtual/extcon/rx22");
        EXPECT_STREQ(auth->authEventPattern(), "DEVPATH=/devices/virtual/extcon/rp_auth");
        ASSERT_TRUE(auth->eventThreadRunning());
        // Waiting for the one listener first gives the zero below its meaning: without it the
        // thread might not have registered yet.
        ASSERT_TRUE(r.board.waitForUeventListeners(1, 5000));
        auth.reset();
        // Joined: its observer is gone with it.
        EXPECT_EQ(r.board.ueventListeners(), 0);
    }
    // Links that cannot be read leave patterns no event carries.
    r.rx.removeLinks();
    HDCPRxAuth auth(nullptr);
    EXPECT_STREQ(auth.plugEventPattern(), "DEVPATH=");
    EXPECT_STREQ(auth.authEventPattern(), "DEVPATH=");
}

// The receiver next to a transmitter whose authentication runs on a clock
// a thousand times fast, as in the daemon.
class HDCPRxAuthTest : public ::testing::Test {
protected:
    // The transmitter is made first because the receiver keeps using the pointer it gets. Both
    // event threads must be listening before a test raises an event, or it would be lost; the
    // trace is cleared last so that the service start of the constructors is not counted.
    HDCPRxAuthTest() {
        tx = std::make_unique<HDCPTxAuth>();
        tx->setBootAnimFinished(true);
        rx = std::make_unique<HDCPRxAuth>(tx.get());
        EXPECT_TRUE(b.board.waitForUeventListeners(2, 5000));
        b.board.clearTrace();
    }
    // The receiver's event thread calls the transmitter, so it ends first;
    // then the transmitter joins its own threads, all before the board goes.
    ~HDCPRxAuthTest() override {
        rx.reset();
        tx.reset();
    }
    // Runs before the destructor, so both objects are still alive while the log is searched for
    // key bytes.
    void TearDown() override { EXPECT_EQ(b.secrets.leak(log), ""); }

    // Waits for at least the given number of matches, so an exact count needs its own check
    // afterwards.
    bool logged(const std::string& text, int times = 1) {
        return waitUntil([&] { return log.countContaining(text) >= times; });
    }

    // The board is declared first and so destroyed last, and the log capture is in place before
    // the constructor body makes the two objects.
    ReceiverBoard b;
    os::LogCapture log;
    std::unique_ptr<HDCPTxAuth> tx;
    std::unique_ptr<HDCPRxAuth> rx;
};

TEST_F(HDCPRxAuthTest, TheUpstreamVersionIsWhatTheTransmitterAsksOfTheSink) {
    struct Case {
        int version;
        const char* line;
        const char* begin;
        const char* firstMode;
    };
    const Case cases[] = {
        // 2.2 is chosen although the own keys hold 1.4 only: the upstream decides.
        {22, "HDCP RX, 2.2 hdmi is plug in\n", "hdcp_tx begin to authenticate hdcp22:1, hdcp14:0\n", "2"},
        {14, "HDCP RX, 1.4 hdmi is plug in\n", "hdcp_tx begin to authenticate hdcp22:0, hdcp14:1\n", "1"},
    };
    b.hdmi.setOwnKeys("14");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The transmitter is stopped before the trace and log are cleared, so the round before
        // cannot add writes to this one.
        tx->stop();
        b.board.clearTrace();
        log.clear();
        b.rx.authenticateUpstream(c.version, 50);
        ASSERT_TRUE(logged(c.begin));
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(log.count("HDCP RX, repeater TX hdmi is plug in\n"), 1);
        // From here to the end of the loop body, log is this list of attribute writes and hides
        // the fixture's log capture.
        std::vector<std::string> log = b.board.writeLog();
        // Muted before the transmitter starts anew with the version.
        auto mute = std::find(log.begin(), log.end(), DISPLAY_HDMI_AVMUTE_SYSFS "=1");
        auto mode = std::find(log.begin(), log.end(), std::string(DISPLAY_HDMI_HDCP_MODE "=") + c.firstMode);
        ASSERT_NE(mute, log.end());
        ASSERT_NE(mode, log.end());
        // Both searches find the first match, so this compares the first mute with the first write
        // of the mode: 2 for upstream 2.2, 1 for 1.4.
        EXPECT_LT(mute - log.begin(), mode - log.begin());
    }
}

TEST_F(HDCPRxAuthTest, UpstreamStatesWithoutAVersion) {
    b.rx.rpAuthEvent("0");
    ASSERT_TRUE(logged("HDCP RX, switch_state: 0 error\n"));
    // State 3: no version, but the downstream step all the same.
    b.rx.rpAuthEvent("3");
    ASSERT_TRUE(logged("HDCP RX, repeater TX hdmi is plug in\n"));
    // The repeater line ends in the same words as the version lines, so a count of one shows that
    // no version was reported for either state.
    EXPECT_EQ(log.countContaining("hdmi is plug in\n"), 1);
    std::vector<std::string> mutes = b.board.writes(sim::hdmitx::kAvmute);
    ASSERT_FALSE(mutes.empty());
    EXPECT_EQ(mutes.front(), "1");

    // Nothing on the output: no mute, no restart.
    b.hdmi.unplug();
    b.board.clearTrace();
    b.rx.rpAuthEvent("2");
    ASSERT_TRUE(logged("HDCP RX, repeater TX hdmi is plug out\n"));
    EXPECT_TRUE(b.board.writes(sim::hdmitx::kAvmute).empty());
}

TEST_F(HDCPRxAuthTest, PlugEventsRestartTheReceiverServiceAndStopOrRestartTheTransmitter) {
    b.rx.rx22Event("1");
    // Three sets are awaited and then the whole list is compared, so the order matters too: the
    // transmit service stops before the receive service is restarted.
    ASSERT_TRUE(waitUntil([&] { return propertySets(b.board).size() >= 3; }));
    EXPECT_EQ(propertySets(b.board),
              (std::vector<std::string>{"ctl.stop=hdcp_tx22", "ctl.stop=hdcp_rx22", "ctl.start=hdcp_rx22"}));
    EXPECT_EQ(log.countContaining("hdcp_tx, create hdcp thread"), 0);

    b.board.clearTrace();
    b.rx.rx22Event("0");
    ASSERT_TRUE(logged("hdcp_tx, create hdcp thread"));
    std::vector<std::string> sets = propertySets(b.board);
    // Only the second entry is pinned, because the restarted transmitter adds property sets of its
    // own. The receive service is stopped and not started again while the upstream is unplugged.
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[1], "ctl.stop=hdcp_rx22");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "ctl.start=hdcp_rx22"), 0);

    // Another state of the plug device does nothing.
    tx->stop();
    log.clear();
    b.board.clearTrace();
    b.rx.rx22Event("5");
    ASSERT_TRUE(logged("HDCP RX switch_name: rx22 ,switch_state: 5\n"));
    EXPECT_TRUE(propertySets(b.board).empty());
}

TEST_F(HDCPRxAuthTest, TheScreenIsRepaintedOnlyWhenTheVideoLayerStateChanged) {
    b.board.setValue(sim::video::kLayer1State, "1\n");
    // With the output unplugged the downstream step ends at its plug out line, so two such lines
    // show that both events were handled.
    b.hdmi.unplug();
    b.rx.rpAuthEvent("3");
    b.rx.rpAuthEvent("3");
    ASSERT_TRUE(logged("HDCP RX, repeater TX hdmi is plug out\n", 2));
    EXPECT_EQ(log.count("hdcp_rx Video Layer1 switch_state: 1\n"), 1);
    int pauses = 0;
    for (const sim::TraceEvent& e : b.board.trace()) {
        // Only sleeps of exactly this length count, over the whole trace since the fixture cleared
        // it, so the total covers both events.
        if (e.op == sim::TraceEvent::SLEEP && e.amount == 200000) pauses++;
    }
    EXPECT_EQ(pauses, 2);
}

}  // namespace
