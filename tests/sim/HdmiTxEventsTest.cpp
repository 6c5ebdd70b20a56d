/*
 * Checks what an observer of the simulated transmitter sees: the uevents it raises, what the files
 * hold at that moment, and how HDCP authentication comes and goes. The tests put a transmitter on
 * a Board and then act through its methods or by writing the attribute files. A tap on the board
 * samples files while an event is going out, and an observer reads the event's lines afterwards;
 * together they show that the files change first. The authentication tests scale the clock, write
 * a mode, sleep past the delay and only then read the result.
 */
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"
#include "HdmiTx.h"
#include "SinkProfiles.h"
#include "os/Kernel.h"
#include "os/Properties.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"

namespace sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;



// The lines a transmitter switch's event starts with, before its SEQNUM.
std::vector<std::string> switchLines(const std::string& devpath, const std::string& subsystem,
                                     const std::string& devtype, const std::string& state) {
    // The order is part of the expectation, since the lists are compared element by element. The
    // state follows a fixed "HDMI=" for every switch, so state "1" gives "STATE=HDMI=1" even for
    // audio or the video layer.
    return {"change@" + devpath, "ACTION=change",        "DEVPATH=" + devpath, "SUBSYSTEM=" + subsystem,
            "DEVTYPE=" + devtype, "STATE=HDMI=" + state};
}

// The number is not known beforehand, so it is taken off before comparing. Only a last line is
// dropped; a SEQNUM in another place stays and makes the comparison fail.
std::vector<std::string> withoutSeqnum(std::vector<std::string> lines) {
    if (!lines.empty() && lines.back().compare(0, 7, "SEQNUM=") == 0) lines.pop_back();
    return lines;
}

TEST(HdmiTxEventsTest, PlugAndUnplugRaiseHdmiOnceTheFilesShowTheNewSink) {
    Board board;
    // Listening before the transmitter is built, so that an event raised during its construction
    // would be heard.
    UeventObserver observer;
    ASSERT_TRUE(observer.ok());
    // The files as the event goes out: the earliest an observer can look.
    std::vector<std::string> atRaise;
    // One string for each event, both files joined, so the length of atRaise also counts the
    // events.
    board.setUeventTap([&](const std::string&) {
        atRaise.push_back(readWhole(DISPLAY_HDMI_EDID) + readWhole(DISPLAY_HDMI_SINK_TYPE));
    });
    HdmiTx tx(board, profiles::tv1080p());
    EXPECT_THAT(atRaise, ElementsAre());  // the sink was there at power-on
    EXPECT_THAT(observer.nextLines(0), ElementsAre());

    const std::string hdmi = HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI;
    struct Step {
        const char* sink;  // null: unplug
        const char* state;
    };
    // The repeater gives way to tv720p with no unplug between them, and that too must raise just
    // one event, with state 1.
    const Step steps[] = {{"tv4k", "1"}, {nullptr, "0"}, {"repeater", "1"}, {"tv720p", "1"}, {nullptr, "0"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sink != nullptr ? step.sink : "unplug");
        // After an unplug the files are compared with the texts of the empty profile.
        const Sink& sink = step.sink != nullptr ? *profiles::byName(step.sink) : profiles::none();
        const std::string sinkType = std::string(sinkTypeText(sink.type)) + "\n";
        // Cleared so that the single element expected below belongs to this step.
        atRaise.clear();
        if (step.sink != nullptr) {
            tx.plug(sink);
        } else {
            tx.unplug();
        }
        std::vector<std::string> heard = observer.nextLines();
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(heard.empty());
        EXPECT_THAT(withoutSeqnum(heard), ElementsAreArray(switchLines(hdmi, "extcon", "hdmi", step.state)));
        EXPECT_THAT(heard.back(), StartsWith("SEQNUM="));
        EXPECT_EQ(readWhole(DISPLAY_HDMI_EDID), sink.dispCapText());
        EXPECT_EQ(readWhole(DISPLAY_HDMI_SINK_TYPE), sinkType);
        // What the tap read while the event went out is already the new sink's text. Had the files
        // followed the event, this would hold the previous sink's.
        EXPECT_THAT(atRaise, ElementsAre(sink.dispCapText() + sinkType));
        // Nothing is left over: one step, one event.
        EXPECT_THAT(observer.nextLines(0), ElementsAre());
    }
}

TEST(HdmiTxEventsTest, SwitchEventsCarryTheirDevtypeAndState) {
    struct Case {
        const char* what;
        std::function<void(HdmiTx&)> raise;
        std::string devpath;
        const char* subsystem;
        const char* devtype;
        const char* state;
    };
    const std::string tx0 = HDMI_TX_UEVENT_DEVPATH;
    // The extcon switches use the last part of their path as devtype; the video layer has a path
    // of its own and the subsystem "switch". The hdr row passes "HDR=1", of which the event
    // carries just the 1.
    const Case cases[] = {
        {"powerOn", [](HdmiTx& tx) { tx.powerOn(); }, tx0 + "hdmi_power", "extcon", "hdmi_power", "1"},
        {"powerOff", [](HdmiTx& tx) { tx.powerOff(); }, tx0 + "hdmi_power", "extcon", "hdmi_power", "0"},
        {"audioOn", [](HdmiTx& tx) { tx.audioOn(); }, tx0 + "hdmi_audio", "extcon", "hdmi_audio", "1"},
        {"audioOff", [](HdmiTx& tx) { tx.audioOff(); }, tx0 + "hdmi_audio", "extcon", "hdmi_audio", "0"},
        {"hdcp 1", [](HdmiTx& tx) { tx.hdcpEvent("1"); }, tx0 + "hdcp", "extcon", "hdcp", "1"},
        {"hdcp 0", [](HdmiTx& tx) { tx.hdcpEvent("0"); }, tx0 + "hdcp", "extcon", "hdcp", "0"},
        {"hdcpLog", [](HdmiTx& tx) { tx.hdcpLog(); }, tx0 + "hdcp_log", "extcon", "hdcp_log", "1"},
        {"hdr", [](HdmiTx& tx) { tx.hdrEvent("HDR=1"); }, tx0 + "hdmi_hdr", "extcon", "hdmi_hdr", "1"},
        {"videoLayer1", [](HdmiTx& tx) { tx.videoLayer1("1"); }, VIDEO_LAYER1_UEVENT_DEVPATH, "switch",
         "video_layer1", "1"},
    };
    Board board;
    UeventObserver observer;
    ASSERT_TRUE(observer.ok());
    HdmiTx tx(board, profiles::tv4k());
    // The starting value, so that the HDR=1 found after the loop is the work of the hdr case.
    EXPECT_EQ(readWhole(HDMI_HDR_EXTCON_STATE), "0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.raise(tx);
        std::vector<std::string> heard = observer.nextLines();
        EXPECT_THAT(withoutSeqnum(heard), ElementsAreArray(switchLines(c.devpath, c.subsystem, c.devtype, c.state)));
        EXPECT_THAT(observer.nextLines(0), ElementsAre());
    }
    EXPECT_EQ(readWhole(HDMI_HDR_EXTCON_STATE), "HDR=1\n");
    // Events alone: the sink's files are as they were.
    EXPECT_EQ(readWhole(DISPLAY_HDMI_EDID), profiles::tv4k().dispCapText());
    EXPECT_EQ(readWhole(DISPLAY_HDMI_SINK_TYPE), "sink\n");
}

TEST(HdmiTxEventsTest, HdrStateIsSetBeforeItsEventGoesOut) {
    Board board;
    HdmiTx tx(board, profiles::tv4kHdrDolbyVision());
    std::vector<std::string> atRaise;
    // Were the state written after the event, the first sample would be the initial "0\n".
    board.setUeventTap([&](const std::string&) { atRaise.push_back(readWhole(HDMI_HDR_EXTCON_STATE)); });
    // A text without a line feed gets one, and a text that has one does not get a second.
    for (const char* state : {"HDR=1", "HDR=0", "HLG=1\n"}) tx.hdrEvent(state);
    EXPECT_THAT(atRaise, ElementsAre("HDR=1\n", "HDR=0\n", "HLG=1\n"));
}

// Authentication on the scaled clock: every sleep outlasts the delay in
// virtual time, so a "1" is due when checked. Nothing asserts "not yet",
// which would race the clock on a busy machine.
constexpr uint64_t kPastDelayMs = 1500;

// A fatal failure in here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop as well. It needs a live HdmiTx on the board.
void startTx22(Board& board) {
    ASSERT_EQ(os::propertySet("ctl.start", HDCP_TX22_SERVICE), 0);
    // Declared by the transmitter: init refuses services it does not know.
    ASSERT_EQ(board.serviceState(HDCP_TX22_SERVICE), "running");
}

TEST(HdmiTxEventsTest, AuthenticationNeedsTheVersionOnBothSidesAndItsDelay) {
    struct Case {
        const char* what;
        const char* sink;
        // The transmitter's own versions, one to a line; "00" stands for having none.
        const char* keys;
        const char* mode;
        bool tx22;     // hdcp_tx22 started
        int delayMs;   // for the mode's version; 0: default
        bool authenticates;
    };
    // 1.4 needs a sink and 14 among the keys; 2.2 needs a 2.2 sink, 22 among the keys and the
    // running service. Most refused rows take away one of these, and the rest use a delay of -1,
    // which never completes, or the stop mode.
    const Case cases[] = {
        {"1.4", "tv1080p", "14", "1", false, 0, true},
        {"1.4 with a line feed", "tv1080p", "14", "1\n", false, 0, true},
        {"1.4 on a 2.2 sink", "tv4k", "14\n22", "1", false, 0, true},
        {"2.2", "tv4k", "14\n22", "2", true, 0, true},
        {"2.2 through a repeater", "repeater", "22", "2\n", true, 0, true},
        {"2.2 without hdcp_tx22", "tv4k", "14\n22", "2", false, 0, false},
        {"2.2 on a 1.4 sink", "tv1080p", "14\n22", "2", true, 0, false},
        {"2.2 without 2.2 keys", "tv4k", "14", "2", true, 0, false},
        {"1.4 without keys", "tv1080p", "00", "1", false, 0, false},
        {"1.4 without 1.4 keys", "tv4k", "22", "1", false, 0, false},
        {"no sink", "none", "14\n22", "1", false, 0, false},
        {"1.4 never", "tv1080p", "14", "1", false, -1, false},
        {"2.2 never", "tv4k", "14\n22", "2", true, -1, false},
        {"1.4 slower", "tv1080p", "14", "1", false, 1200, true},
        {"stop", "tv4k", "14\n22", "-1", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case, so no service or authentication is carried over.
        Board board;
        board.setClockScale(0.001);
        HdmiTx tx(board, *profiles::byName(c.sink));
        tx.setOwnKeys(c.keys);
        // The first character picks the version, which also works for "2\n". The slower case waits
        // 1200 ms, still less than the 1500 slept below.
        if (c.delayMs != 0) tx.setHdcpAuthDelayMs(c.mode[0] == '2' ? 22 : 14, c.delayMs);
        if (c.tx22) {
            ASSERT_NO_FATAL_FAILURE(startTx22(board));
        }

        // Nothing is authenticated before a mode is written, so a later 1 comes from this attempt.
        EXPECT_EQ(readWhole(DISPLAY_HDMI_HDCP_AUTH), "0\n");
        ASSERT_TRUE(writeAttr(DISPLAY_HDMI_HDCP_MODE, c.mode));
        // Kept exactly as written, line feed included.
        EXPECT_EQ(tx.hdcpMode(), c.mode);
        EXPECT_EQ(readWhole(DISPLAY_HDMI_HDCP_MODE), c.mode);
        os::sleepMs(kPastDelayMs);
        EXPECT_EQ(readWhole(DISPLAY_HDMI_HDCP_AUTH), c.authenticates ? "1\n" : "0\n");
        EXPECT_EQ(tx.authenticated(), c.authenticates);
    }
}

TEST(HdmiTxEventsTest, AnAttemptEndsOnStopUnplugAndReplug) {
    struct Case {
        const char* what;
        const char* mode;
        std::function<void(HdmiTx&)> act;
        bool staysAuthenticated;
    };
    // Makes an action that writes the text to the path and ignores the transmitter. ASSERT_TRUE is
    // allowed in the inner lambda because that one returns nothing.
    auto writing = [](const char* path, const char* text) {
        return [path, text](HdmiTx&) { ASSERT_TRUE(writeAttr(path, text)); };
    };
    // "-1" ends either version, while stop14 and stop22 end only their own and leave the other
    // authenticated. Plugging the same kind of TV again ends it too.
    const Case cases[] = {
        {"-1 after 1.4", "1", writing(DISPLAY_HDMI_HDCP_MODE, "-1"), false},
        {"-1 after 2.2", "2", writing(DISPLAY_HDMI_HDCP_MODE, "-1\n"), false},
        {"stop14 after 1.4", "1", writing(DISPLAY_HDMI_HDCP_CONF, "stop14"), false},
        {"stop22 after 2.2", "2", writing(DISPLAY_HDMI_HDCP_CONF, "stop22\n"), false},
        {"stop22 after 1.4", "1", writing(DISPLAY_HDMI_HDCP_CONF, "stop22"), true},
        {"stop14 after 2.2", "2", writing(DISPLAY_HDMI_HDCP_CONF, "stop14"), true},
        {"hdcp_pwr", "1", writing(DISPLAY_HDMI_HDCP_POWER, "1"), true},
        {"unplug", "1", [](HdmiTx& tx) { tx.unplug(); }, false},
        {"plug", "2", [](HdmiTx& tx) { tx.plug(profiles::tv4k()); }, false},
        {"hdcp_tx22 stops", "2", [](HdmiTx&) { os::propertySet("ctl.stop", HDCP_TX22_SERVICE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.setClockScale(0.001);
        HdmiTx tx(board, profiles::tv4k());
        // With both keys and the service running, either mode can succeed on this 2.2 sink.
        tx.setOwnKeys("14\n22");
        ASSERT_NO_FATAL_FAILURE(startTx22(board));
        ASSERT_TRUE(writeAttr(DISPLAY_HDMI_HDCP_MODE, c.mode));
        os::sleepMs(kPastDelayMs);
        // Fatal, since a 0 after the action proves nothing unless there was a 1 before it.
        ASSERT_EQ(readWhole(DISPLAY_HDMI_HDCP_AUTH), "1\n");

        c.act(tx);
        EXPECT_EQ(readWhole(DISPLAY_HDMI_HDCP_AUTH), c.staysAuthenticated ? "1\n" : "0\n");
        // Read once right after the action and again past the delay: an ended authentication must
        // not come back by itself.
        os::sleepMs(kPastDelayMs);
        EXPECT_EQ(tx.authenticated(), c.staysAuthenticated);

        // A new attempt authenticates again.
        ASSERT_NO_FATAL_FAILURE(startTx22(board));
        // After the unplug case there is no sink left, and an attempt needs one.
        if (!tx.sink().connected()) tx.plug(profiles::tv4k());
        ASSERT_TRUE(writeAttr(DISPLAY_HDMI_HDCP_MODE, c.mode));
        os::sleepMs(kPastDelayMs);
        EXPECT_EQ(readWhole(DISPLAY_HDMI_HDCP_AUTH), "1\n");
    }
}

TEST(HdmiTxEventsTest, Hdcp22FirmwareIsARegularFileInEitherPlace) {
    Board board;
    HdmiTx tx(board, profiles::tv4k());
    const char* const paths[] = {HDCP_TX22_FIRMWARE_SYSTEM, HDCP_TX22_FIRMWARE_VENDOR};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // Absent beforehand, so the file found below comes from the install. For the second path
        // it also shows that installing the first did not create both.
        EXPECT_NE(os::access(path, R_OK), 0);
        tx.installHdcp22Firmware(path);
        struct stat st;
        ASSERT_EQ(os::stat(path, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_GT(st.st_size, 0);
    }
    // Takes no path: one call removes the file from both places.
    tx.removeHdcp22Firmware();
    for (const char* path : paths) EXPECT_NE(os::access(path, F_OK), 0) << path;
}

}  // namespace
}  // namespace sim
