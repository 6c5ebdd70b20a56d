/*
 * Drives the simulated board's init behaviour and its scalable clock from the outside. In each
 * test a Board is created first, because it serves the os:: calls for as long as it lives; the
 * test then sets properties or sleeps, and reads back state, properties and trace. Writing
 * ctl.start or ctl.stop is the only way these tests ask for a service change, so they see the same
 * path a daemon would use.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"
#include "os/Properties.h"
#include "platform/HdmiTxAttributes.h"

namespace sim {
namespace {

using ::testing::ElementsAre;

// An unset property reads as "", the default passed here, so callers cannot tell it from one set
// to an empty value.
std::string property(const char* key) {
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(key, value, "");
    return value;
}

// The property and service events of the trace, as "OP key=value".
std::vector<std::string> initEvents(const Board& board) {
    std::vector<std::string> out;
    for (const TraceEvent& e : board.trace()) {
        // Other operations are left out so that the exact lists in the tests do not depend on file
        // or clock activity.
        if (e.op == TraceEvent::PROPERTY_SET || e.op == TraceEvent::SERVICE) {
            out.push_back(std::string(traceOpName(e.op)) + " " + e.path + "=" + e.data);
        }
    }
    return out;
}

TEST(BoardInitTest, CtlStartAndStopDriveADeclaredService) {
    Board board;
    std::vector<std::string> calls;
    board.addService(
        HDCP_TX22_SERVICE, [&](const std::string& name) { calls.push_back("start " + name); },
        [&](const std::string& name) { calls.push_back("stop " + name); });
    // Declaring a service does not give it a state; it stays "" until the first ctl request, just
    // as for an unknown name.
    EXPECT_EQ(board.serviceState(HDCP_TX22_SERVICE), "");

    ASSERT_EQ(os::propertySet("ctl.start", HDCP_TX22_SERVICE), 0);
    EXPECT_EQ(board.serviceState(HDCP_TX22_SERVICE), "running");
    EXPECT_EQ(property("init.svc.hdcp_tx22"), "running");
    EXPECT_THAT(calls, ElementsAre("start hdcp_tx22"));

    ASSERT_EQ(os::propertySet("ctl.stop", HDCP_TX22_SERVICE), 0);
    EXPECT_EQ(board.serviceState(HDCP_TX22_SERVICE), "stopped");
    EXPECT_THAT(calls, ElementsAre("start hdcp_tx22", "stop hdcp_tx22"));

    // One request leaves three entries in a fixed order: the ctl property, then the init.svc
    // property with the new state, then the SERVICE event.
    EXPECT_THAT(initEvents(board), ElementsAre("PROPERTY_SET ctl.start=hdcp_tx22",
                                               "PROPERTY_SET init.svc.hdcp_tx22=running",
                                               "SERVICE hdcp_tx22=running",
                                               "PROPERTY_SET ctl.stop=hdcp_tx22",
                                               "PROPERTY_SET init.svc.hdcp_tx22=stopped",
                                               "SERVICE hdcp_tx22=stopped"));
}

TEST(BoardInitTest, UndeclaredServicesAreRefusedAsInitDoes) {
    Board board;
    // Setting the property succeeds even for an unknown name. The refusal shows only in the
    // missing state and the missing SERVICE event.
    ASSERT_EQ(os::propertySet("ctl.start", "nosuch"), 0);
    EXPECT_EQ(board.serviceState("nosuch"), "");
    EXPECT_EQ(board.countOps(TraceEvent::SERVICE), 0);
    EXPECT_THAT(initEvents(board), ElementsAre("PROPERTY_SET ctl.start=nosuch"));

    // A declared service without actions still changes state.
    board.addService("nosuch");
    ASSERT_EQ(os::propertySet("ctl.start", "nosuch"), 0);
    EXPECT_EQ(board.serviceState("nosuch"), "running");
}

TEST(BoardInitTest, ServiceActionsRunWithTheBoardUnlocked) {
    Board board;
    board.addAttribute("/sys/class/bxhdmitx/bxhdmitx0/hdcp_ver", "22");
    std::string seenByOtherThread;
    // The action waits for another thread that uses the board; it would hang
    // if the board held its lock around the action.
    board.addService(HDCP_TX22_SERVICE, [&](const std::string&) {
        std::thread peer([&] {
            int fd = os::open("/sys/class/bxhdmitx/bxhdmitx0/hdcp_ver", O_RDONLY);
            seenByOtherThread = readSome(fd);
            os::close(fd);
            // This property is set while the outer ctl.start call is still in progress on the
            // other thread, so nested property writes have to work too.
            os::propertySet("vendor.hdcp.tx22.ready", "1");
        });
        peer.join();
    });
    // The checks below need no further waiting because the action, including its join, has
    // finished when propertySet returns.
    ASSERT_EQ(os::propertySet("ctl.start", HDCP_TX22_SERVICE), 0);
    EXPECT_EQ(seenByOtherThread, "22");
    EXPECT_EQ(property("vendor.hdcp.tx22.ready"), "1");
    EXPECT_EQ(board.countOps(TraceEvent::PROPERTY_SET, "vendor.hdcp.tx22.ready"), 1);
}

TEST(BoardClockTest, ScaledSleepAdvancesVirtualTimeByItsFullLength) {
    Board board;
    board.setClockScale(0.001);
    EXPECT_DOUBLE_EQ(board.clockScale(), 0.001);
    uint64_t before = os::nowUs();
    os::sleepUs(8000000);
    uint64_t after = os::nowUs();
    // The bound is a minimum, since virtual time also passes between the two readings outside the
    // sleep.
    EXPECT_GE(after - before, 8000000u);
    os::sleepMs(5);

    std::vector<uint64_t> sleeps;
    for (const TraceEvent& e : board.trace()) {
        if (e.op == TraceEvent::SLEEP) sleeps.push_back(e.amount);
    }
    // Sleeps are traced in microseconds whichever call made them, so sleepMs(5) appears as 5000,
    // and the scale does not shrink the recorded amount.
    EXPECT_THAT(sleeps, ElementsAre(8000000u, 5000u));
}

TEST(BoardClockTest, RescalingKeepsVirtualTimeContinuous) {
    Board board;
    board.setClockScale(0.001);
    os::sleepUs(1000000);
    // This reading is taken at the old scale. A clock that merely applied the current scale to all
    // elapsed time could fall below it after the change.
    uint64_t fast = os::nowUs();
    board.setClockScale(1.0);
    EXPECT_GE(os::nowUs(), fast) << "virtual time went back on rescale";

    // Zero and negative scales are ignored, and the last valid one, 1.0, stays in force.
    for (double bad : {0.0, -1.0}) {
        board.setClockScale(bad);
        EXPECT_DOUBLE_EQ(board.clockScale(), 1.0);
    }
}

}  // namespace
}  // namespace sim
