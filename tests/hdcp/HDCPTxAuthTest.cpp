#include "hdcp/HDCPTxAuth.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/Log.h"
#include "os/Properties.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTx.h"
#include "sim/HdmiTxFiles.h"
#include "sim/SinkProfiles.h"
#include "support/Wait.h"

namespace {

using testsupport::waitUntil;

// The transmitter's event thread appends here while the test thread polls, so both methods take
// the lock.
class RecordingCallback : public HDCPTxAuth::TxUevntCallbak {
public:
    void onTxEvent(char* switchName, char* hpdstate, int outputState) override {
        std::lock_guard<std::mutex> lock(mLock);
        // Copies the strings at once, so the record does not depend on the pointers after the
        // call. Switch "hdmi" with state "0" and output state 1 becomes "hdmi=0/1".
        mEvents.push_back(std::string(switchName) + "=" + hpdstate + "/" + std::to_string(outputState));
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mEvents;
};

// A transmitter on a board whose clock runs a thousand times fast, so the
// 8 s attempts take milliseconds.
class HDCPTxAuthTest : public ::testing::Test {
protected:
    HDCPTxAuthTest() : hdmi(board, sim::profiles::tv4k()), drivers(board) {
        board.setClockScale(0.001);
        // Both key versions by default; whether a run then picks 2.2 or 1.4 depends on the
        // firmware a test installs.
        hdmi.setOwnKeys("14\n22");
    }
    // The transmitter goes before the board: its event thread and any
    // authentication run are joined by then.
    ~HDCPTxAuthTest() override { tx.reset(); }

    HDCPTxAuth& make() {
        tx = std::make_unique<HDCPTxAuth>();
        tx->setUevntCallback(&callback);
        // An event sent before the listener exists would be lost, so make() waits for it. EXPECT
        // rather than ASSERT, because ASSERT only compiles in functions that return void.
        EXPECT_TRUE(board.waitForUeventListeners(1, 5000));
        return *tx;
    }

    // A run ends with the free-scale write after its result line.
    bool runEnded() {
        return waitUntil([this] {
            return log.countContaining("hdcp_tx authenticate success:") > 0 &&
                   !board.writes(sim::display::kFb0FreeScale).empty();
        });
    }

    // Declaration order matters: hdmi and drivers are constructed from the board, and the callback
    // is declared before tx so that it outlives the transmitter that holds a pointer to it.
    sim::Board board;
    sim::HdmiTx hdmi;
    sim::DisplayDrivers drivers;
    os::LogCapture log;
    RecordingCallback callback;
    std::unique_ptr<HDCPTxAuth> tx;
};

TEST_F(HDCPTxAuthTest, TwoPointTwoFromKeysSinkAndFirmware) {
    hdmi.installHdcp22Firmware(HDCP_TX22_FIRMWARE_VENDOR);
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    board.clearTrace();
    ASSERT_EQ(auth.start(), 0);
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(log.count("hdcp_tx 2.2 supported\n"), 1);
    EXPECT_EQ(log.count("hdcp_tx begin to authenticate hdcp22:1, hdcp14:0\n"), 1);
    EXPECT_EQ(log.count("hdcp_tx authenticate success: 1\n"), 1);
    EXPECT_TRUE(hdmi.authenticated());
    EXPECT_EQ(board.serviceState(sim::hdmitx::kTx22Service), "running");
    auto writes = board.writeLog();
    auto at = [&](const std::string& w) { return std::find(writes.begin(), writes.end(), w) - writes.begin(); };
    EXPECT_LT(at(std::string(DISPLAY_HDMI_HDCP_MODE) + "=2"), at(std::string(DISPLAY_HDMI_AVMUTE_SYSFS) + "=-1"));
    EXPECT_LT(at(std::string(DISPLAY_HDMI_AVMUTE_SYSFS) + "=-1"), at(VIDEO_DISABLE "=0"));
    EXPECT_EQ(writes.back(), DISPLAY_FB0_FREESCALE "=0x10001");
    int status = -1;
    auth.isAuthSuccess(&status);
    EXPECT_EQ(status, 1);
}

TEST_F(HDCPTxAuthTest, TimeOutsFallBackFromTwoPointTwoToOnePointFour) {
    hdmi.installHdcp22Firmware(HDCP_TX22_FIRMWARE_VENDOR);
    hdmi.setHdcpAuthDelayMs(22, -1);
    hdmi.setHdcpAuthDelayMs(14, -1);
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    board.clearTrace();
    ASSERT_EQ(auth.start(), 0);
    ASSERT_TRUE(runEnded());
    auto lines = log.lines();
    std::vector<std::string> errors;
    for (const auto& line : lines) {
        if (line.priority == os::LOG_PRIO_ERROR) errors.push_back(line.text);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "hdcp_tx 2.2 authenticate fail for 8s timeout, change to hdcp_tx 1.4 authenticate\n",
                          "hdcp_tx 1.4 authenticate fail, 8s timeout\n", "HDCP authenticate fail\n"}));
    EXPECT_EQ(board.writes(sim::hdmitx::kHdcpMode), (std::vector<std::string>{"2", "1", "1"}));
    EXPECT_EQ(board.value(sim::hdmitx::kAvmute), "-1");
    EXPECT_EQ(board.serviceState(sim::hdmitx::kTx22Service), "stopped");
    // Two attempts of 41 polls each, 200 ms apart: 8.2 s an attempt.
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, DISPLAY_HDMI_HDCP_AUTH), 82);
    int pauses = 0;
    for (const sim::TraceEvent& e : board.trace()) pauses += e.op == sim::TraceEvent::SLEEP && e.amount == 200000;
    EXPECT_EQ(pauses, 82);
}

TEST_F(HDCPTxAuthTest, MissingFirmwareMeansOnePointFour) {
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    ASSERT_EQ(auth.start(), 0);
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(log.count("!!!hdcp_tx 2.2 key is burned in This device, But /etc/firmware/fireware.le is not exist\n"),
              1);
    EXPECT_EQ(log.count("hdcp_tx 1.4 supported\n"), 1);
    EXPECT_EQ(board.writes(sim::hdmitx::kHdcpMode), std::vector<std::string>{"1"});
    EXPECT_TRUE(hdmi.authenticated());
}

// One upstream version with the device's keys and firmware, the log line that announces the
// choice, and the mode writes expected in order. In the second case both versions are announced
// but only 2 is written, since 2.2 goes first and succeeds.
struct RepeaterCase {
    int rxVersion;
    const char* keys;
    bool firmware;
    const char* begin;
    std::vector<std::string> modes;
};

TEST_F(HDCPTxAuthTest, RepeaterUpstreamVersionDecides) {
    const RepeaterCase cases[] = {
        // Keys without 2.2 cannot authenticate 2.2: the run falls back to 1.4.
        {2, "14", false, "hdcp_tx begin to authenticate hdcp22:1, hdcp14:0\n", {"2", "1"}},
        {1, "14\n22", true, "hdcp_tx begin to authenticate hdcp22:1, hdcp14:1\n", {"2"}},
        {1, "14", false, "hdcp_tx begin to authenticate hdcp22:0, hdcp14:1\n", {"1"}},
    };
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    for (const RepeaterCase& c : cases) {
        SCOPED_TRACE(c.rxVersion);
        hdmi.setOwnKeys(c.keys);
        if (c.firmware) hdmi.installHdcp22Firmware(HDCP_TX22_FIRMWARE_SYSTEM);
        auth.setRepeaterRxVersion(c.rxVersion);
        auth.stop();
        log.clear();
        board.clearTrace();
        ASSERT_EQ(auth.start(), 0);
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(log.count(c.begin), 1);
        EXPECT_EQ(board.writes(sim::hdmitx::kHdcpMode), c.modes);
        hdmi.removeHdcp22Firmware();
    }
}

struct VersionCase {
    const char* keys;
    const char* sinkVersions;
    const char* line;
    std::vector<std::string> modes;
};

// A version runs only where both the box's keys and the sink have it, the
// 2.2 firmware present or not.
TEST_F(HDCPTxAuthTest, TheKeysAndTheSinkChooseTheVersionTogether) {
    hdmi.installHdcp22Firmware(HDCP_TX22_FIRMWARE_VENDOR);
    const VersionCase cases[] = {
        {"14", "14\n22", "hdcp_tx 1.4 supported\n", {"1"}},
        {"22", "14", "device do not support hdcp1.4 or hdcp2.2\n", {}},
        {"14\n22", "22", "hdcp_tx 2.2 supported\n", {"2"}},
    };
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " / " + c.sinkVersions);
        sim::Sink sink = sim::profiles::tv4k();
        sink.hdcpVersions = c.sinkVersions;
        hdmi.plug(sink);
        hdmi.setOwnKeys(c.keys);
        auth.stop();
        log.clear();
        board.clearTrace();
        ASSERT_EQ(auth.start(), 0);
        // Every run ends by showing the video layer.
        ASSERT_TRUE(waitUntil([&] { return !board.writes(VIDEO_DISABLE).empty(); }));
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(board.writes(DISPLAY_HDMI_HDCP_MODE), c.modes);
    }
}

TEST_F(HDCPTxAuthTest, NoKeysEndsTheRunAfterTheVersionCheck) {
    hdmi.setOwnKeys("00");
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    board.clearTrace();
    ASSERT_EQ(auth.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return !board.writes(sim::video::kDisable).empty(); }));
    EXPECT_EQ(log.count("hdcp_tx key:00\n"), 1);
    EXPECT_EQ(log.countContaining("remote version"), 0);
    EXPECT_TRUE(board.writes(sim::hdmitx::kHdcpMode).empty());
    // Without keys the hdcp events leave the video mute alone.
    hdmi.hdcpEvent("0");
    ASSERT_TRUE(waitUntil([&] { return log.countContaining("HDCP TX switch_name: hdcp ") > 0; }));
    EXPECT_TRUE(board.writes(sim::hdmitx::kVidMute).empty());
}

TEST_F(HDCPTxAuthTest, StopDuringAnAttemptEndsTheRun) {
    // An attempt of 820 ms real time: on a loaded machine the stop still
    // comes during it, not after its time-out.
    board.setClockScale(0.1);
    hdmi.installHdcp22Firmware(HDCP_TX22_FIRMWARE_VENDOR);
    hdmi.setHdcpAuthDelayMs(22, -1);
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    ASSERT_EQ(auth.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return log.count("hdcp_tx begin to authenticate hdcp22:1, hdcp14:0\n") == 1; }));
    EXPECT_EQ(auth.stop(), 0);
    EXPECT_EQ(log.count("HDCP authenticate fail\n"), 1);
    EXPECT_EQ(log.count("hdcp_tx authenticate success: 0\n"), 1);
    EXPECT_EQ(log.countContaining("1.4 authenticate"), 0);
    EXPECT_EQ(board.value(sim::display::kFb0FreeScale), "0x10001");
    // Nothing runs any more: a second stop finds no thread.
    board.clearTrace();
    EXPECT_EQ(auth.stop(), -1);
    EXPECT_EQ(board.writeLog(), (std::vector<std::string>{std::string(DISPLAY_HDMI_HDCP_POWER) + "=1",
                                                          std::string(DISPLAY_HDMI_HDCP_CONF) + "=stop14",
                                                          std::string(DISPLAY_HDMI_HDCP_CONF) + "=stop22"}));
}

TEST_F(HDCPTxAuthTest, StartTwiceLeavesOneRun) {
    hdmi.setHdcpAuthDelayMs(14, -1);
    HDCPTxAuth& auth = make();
    // Waiting for the boot animation: both starts would wait for good.
    ASSERT_EQ(auth.start(), 0);
    ASSERT_EQ(auth.start(), 0);
    // Both threads were started, yet the first stop() below returns 0 and the second -1, so the
    // second start() must have ended the first run.
    EXPECT_EQ(log.count("hdcp_tx thread loop entry\n"), 2);
    EXPECT_EQ(auth.stop(), 0);
    EXPECT_EQ(auth.stop(), -1);
    // A run stopped while waiting for the boot animation logs no result line.
    EXPECT_EQ(log.countContaining("authenticate success"), 0);
}

TEST_F(HDCPTxAuthTest, HdcpEventsMuteOnceAndPowerEventsAct) {
    make();
    hdmi.hdcpEvent("0");
    hdmi.hdcpEvent("0");
    hdmi.hdcpEvent("1");
    hdmi.powerOff();
    hdmi.powerOn();
    hdmi.audioOn();
    ASSERT_TRUE(waitUntil([&] { return callback.events().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return log.count("hdcp_tx mute off\n") == 1; }));
    EXPECT_EQ(board.writes(sim::hdmitx::kVidMute), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(log.count("hdcp_tx mute on\n"), 1);
    EXPECT_EQ(board.writes(sim::hdmitx::kHdcpPwr), std::vector<std::string>{"1"});
    EXPECT_EQ(callback.events(), (std::vector<std::string>{"hdmi_power=1/1", "hdmi_audio=1/1"}));
    EXPECT_EQ(log.count("HDCP TX switch_name: hdmi_power ,switch_state: 0\n"), 1);
}

TEST_F(HDCPTxAuthTest, HdrEventResetsTheLink) {
    HDCPTxAuth& auth = make();
    auth.setBootAnimFinished(true);
    hdmi.hdrEvent("1");  // anything but "0" does nothing
    // The first handler has read the state before the second event changes it.
    ASSERT_TRUE(waitUntil([&] { return board.countOps(sim::TraceEvent::READ, HDMI_HDR_EXTCON_STATE) == 1; }));
    // Events are handled one at a time: once the audio event reached the
    // callback, the HDR event before it is done, and nothing was reset.
    hdmi.audioOn();
    ASSERT_TRUE(waitUntil([&] { return callback.events().size() == 1; }));
    EXPECT_TRUE(board.writes(DISPLAY_HDMI_PHY).empty());
    EXPECT_EQ(log.countContaining("hdcp_tx, create hdcp thread id"), 0);
    hdmi.hdrEvent("0");
    ASSERT_TRUE(waitUntil([&] { return log.countContaining("hdcp_tx, create hdcp thread id") == 1; }));
    auto writes = board.writeLog();
    std::vector<std::string> link;
    for (const std::string& w : writes) {
        if (w.find("/phy=") != std::string::npos || w.find("/avmute=1") != std::string::npos) link.push_back(w);
    }
    EXPECT_EQ(link, (std::vector<std::string>{std::string(DISPLAY_HDMI_AVMUTE_SYSFS) + "=1",
                                              std::string(DISPLAY_HDMI_PHY) + "=0",
                                              std::string(DISPLAY_HDMI_PHY) + "=1"}));
    EXPECT_EQ(log.count("HDCP TX switch_name: hdmi_hdr ,switch_state: 1\n"), 2);
}

TEST_F(HDCPTxAuthTest, DestructionEndsTheEventThreadAndTheRun) {
    HDCPTxAuth& auth = make();
    // The run waits for a boot animation that never ends.
    ASSERT_EQ(auth.start(), 0);
    tx.reset();
    // The event thread closed its uevent socket on its way out.
    EXPECT_EQ(board.ueventListeners(), 0);
    // An event after destruction must not reach the callback, whose owner is gone.
    hdmi.unplug();
    EXPECT_TRUE(callback.events().empty());
    EXPECT_EQ(log.countContaining("authenticate success"), 0);
}

// A board that cannot make an eventfd, as when descriptors run out.
class NoEventfdBoard : public sim::Board {
public:
    int eventfd(unsigned int, int) override {
        errno = EMFILE;
        return -1;
    }
};

// Without its wake descriptor the event thread still sees that it is to end,
// and the transmitter's destructor joins it.
TEST(HDCPTxAuthWithoutEventfdTest, DestructionStillEndsTheEventThread) {
    // Built by hand because the fixture holds a plain board. The order is the same, so the board
    // and callback outlive tx.
    NoEventfdBoard board;
    board.setClockScale(0.001);
    sim::HdmiTx hdmi(board, sim::profiles::tv4k());
    sim::DisplayDrivers drivers(board);
    os::LogCapture log;
    RecordingCallback callback;
    auto tx = std::make_unique<HDCPTxAuth>();
    tx->setUevntCallback(&callback);
    ASSERT_TRUE(board.waitForUeventListeners(1, 5000));
    EXPECT_EQ(log.countContaining("HDCPTxAuth, eventfd failed"), 1);
    // Events still arrive.
    hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return callback.events().size() == 1; }));
    tx.reset();
    EXPECT_EQ(board.ueventListeners(), 0);
    hdmi.plug(sim::profiles::tv4k());
    // Still the one unplug event from before; the plug came after the thread had ended.
    EXPECT_EQ(callback.events().size(), 1u);
}

TEST_F(HDCPTxAuthTest, PlugEventsReachTheCallback) {
    make();
    hdmi.unplug();
    hdmi.plug(sim::profiles::tv1080p());
    ASSERT_TRUE(waitUntil([&] { return callback.events().size() == 2; }));
    EXPECT_EQ(callback.events(), (std::vector<std::string>{"hdmi=0/1", "hdmi=1/1"}));
}

}  // namespace
