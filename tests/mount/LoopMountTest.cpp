// The HIDL road: requests reach the volume service IMountwell published on
// the board, which is looked up anew each time, so it may be absent, die and
// come back.
#include "mount/LoopMount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mount/IMountwell.h"
#include "os/Log.h"
#include "sim/Board.h"
#include "os/Log.h"
#include "sim/Mountwell.h"
#include "support/SilentPeer.h"
#include "support/Wait.h"

namespace {

using vendor::brisma::hardware::mountwell::V1_0::IDeathRecipient;
using vendor::brisma::hardware::mountwell::V1_0::IMountwell;

class RecordingRecipient : public IDeathRecipient {
public:
    void serviceDied(uint64_t cookie) override {
        cookies += static_cast<int>(cookie);
        deaths++;
    }
    std::atomic<int> deaths{0};
    std::atomic<int> cookies{0};
};

class LoopMountTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Mountwell mountwell;
    LoopMount loopMount;
};

TEST_F(LoopMountTest, MountAndUnmountReachTheService) {
    ASSERT_EQ(mountwell.start(), 0);
    loopMount.loopMountUnmount(1, "/data/my image.img");
    loopMount.loopMountUnmount(0, "/data/my image.img");
    loopMount.loopMountUnmount(2, "/data/other.img");
    EXPECT_EQ(mountwell.received(), (std::vector<std::string>{"mount /data/my image.img 15 0",
                                                               "unmount /data/my image.img", "unmount /data/other.img"}));
}

// The paths the socket road refuses never reach the service either, for an
// unmount too, which carries the path on this road.
TEST_F(LoopMountTest, PathsTheSocketRoadRefusesAreDropped) {
    ASSERT_EQ(mountwell.start(), 0);
    const std::string control = "The Path name holds a control character, not sent\n";
    const struct {
        const char* what;
        std::string path;
        std::string refusal;
    } cases[] = {
        {"forged log line", "/data/a.img\n01-01 00:00:00.000  1  1 E Orvane: forged line", control},
        {"tab", "/data/a\tb.img", control},
        {"escape", "/data/a\x1b[2J.img", control},
        {"delete", "/data/a\x7f.img", control},
        {"zero byte", std::string("/data/a.img\0/data/b.img", 23), control},
        {"path of 10 KB", "/" + std::string(40, 'd') + std::string(10 * 1024, '/') + "a.img",
         "The Path name lengh[10286] is too long, exceed Linux limit 4096 byte\n"},
        {"name of 256", "/data/" + std::string(256, 'n'),
         "The File name lengh [256] is too long, exceed Linux limit 255 byte\n"},
    };
    os::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        loopMount.loopMountUnmount(1, c.path);
        loopMount.loopMountUnmount(0, c.path);
        EXPECT_EQ(log.count(c.refusal), 2);
    }
    EXPECT_EQ(mountwell.received(), std::vector<std::string>{});
    // The longest path and name the checks let through still go.
    std::string longest = "/" + std::string(255, 'n') + std::string(4096 - 256, '/');
    loopMount.loopMountUnmount(1, longest);
    EXPECT_EQ(mountwell.received(), std::vector<std::string>{"mount " + longest + " 15 0"});
}

TEST_F(LoopMountTest, AbsentOrDeadServiceDropsTheRequestUntilItIsBack) {
    loopMount.loopMountUnmount(1, "/data/never.img");

    ASSERT_EQ(mountwell.start(), 0);
    loopMount.loopMountUnmount(1, "/data/a.img");
    // The service dies while the daemon still holds its last reference.
    mountwell.stop();
    loopMount.loopMountUnmount(1, "/data/lost.img");
    ASSERT_EQ(mountwell.start(), 0);
    loopMount.loopMountUnmount(0, "/data/a.img");

    EXPECT_EQ(mountwell.received(), (std::vector<std::string>{"mount /data/a.img 15 0", "unmount /data/a.img"}));
}

TEST_F(LoopMountTest, DeathNoticeComesThroughTheTransportOnce) {
    ASSERT_EQ(mountwell.start(), 0);
    auto recipient = std::make_shared<RecordingRecipient>();
    std::shared_ptr<IMountwell> service = IMountwell::getService();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->linkToDeath(recipient, 7));
    EXPECT_EQ(service->unmount("/x"), 0);

    mountwell.stop();
    EXPECT_TRUE(testsupport::waitUntil([&] { return recipient->deaths.load() == 1; }));
    EXPECT_EQ(recipient->cookies.load(), 7);
    EXPECT_FALSE(service->linkToDeath(recipient, 8));
    EXPECT_LT(service->unmount("/x"), 0);

    // Letting go of a live service is no death.
    ASSERT_EQ(mountwell.start(), 0);
    auto quiet = std::make_shared<RecordingRecipient>();
    service = IMountwell::getService();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->linkToDeath(quiet, 1));
    service.reset();
    mountwell.stop();
    EXPECT_EQ(recipient->deaths.load(), 1);
    EXPECT_EQ(quiet->deaths.load(), 0);
}

// The death recipient a request links stays linked with cookie 0 while the
// daemon holds the service: the service's end is told once.
TEST_F(LoopMountTest, TheRequestsDeathLinkHearsTheServiceDie) {
    ASSERT_EQ(mountwell.start(), 0);
    os::LogCapture log;
    loopMount.loopMountUnmount(1, "/data/a.img");
    mountwell.stop();
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.contains("volume service IMountwell died"); }));
    EXPECT_EQ(log.count("volume service IMountwell died (cookie 0)\n"), 1);
}

// A request behind one the service is still answering waits for its turn
// and then goes: only a service silent for the whole bound drops it.
TEST_F(LoopMountTest, ARequestBehindASlowAnswerWaitsItsTurn) {
    std::atomic<bool> firstArrived{false};
    std::atomic<bool> releaseFirst{false};
    mountwell.setPrinter([&](const std::string& request) {
        if (request != "mount /data/first.img 15 0") return;
        firstArrived = true;
        testsupport::waitUntil([&] { return releaseFirst.load(); });
    });
    ASSERT_EQ(mountwell.start(), 0);
    os::LogCapture log;
    std::thread first([this] { loopMount.loopMountUnmount(1, "/data/first.img"); });
    EXPECT_TRUE(testsupport::waitUntil([&] { return firstArrived.load(); }));
    std::thread second([this] { loopMount.loopMountUnmount(1, "/data/second.img"); });
    // The second is queued behind the first's turn when the answer comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    releaseFirst = true;
    first.join();
    second.join();
    EXPECT_EQ(log.countContaining("loop mount dropped"), 0);
    EXPECT_EQ(mountwell.received(),
              (std::vector<std::string>{"mount /data/first.img 15 0", "mount /data/second.img 15 0"}));
}

// A volume service that hangs: each request gives up after the bound, is
// logged, and requests queued behind it do not wait bound after bound.
TEST_F(LoopMountTest, AHungServiceCostsEachRequestItsBoundAtMost) {
    testsupport::SilentPeer hung(testsupport::SilentPeer::pathOf(
        vendor::brisma::hardware::mountwell::V1_0::mountwellServiceName("default")));
    ASSERT_TRUE(hung.listening());
    // The 5 s bound lasts half a second.
    board.setClockScale(0.1);
    os::LogCapture log;
    std::vector<std::thread> requests;
    for (int i = 0; i < 3; i++) requests.emplace_back([this] { loopMount.loopMountUnmount(1, "/data/a.img"); });
    for (std::thread& t : requests) t.join();
    // The first request's call ran out; the others waited for its turn no
    // longer than one bound, and at most one of them got a turn of its own.
    EXPECT_GE(log.countContaining("no answer to mount in 5000 ms"), 1);
    EXPECT_GE(log.count("loop mount dropped: the volume service still has the previous request after 5000 ms\n"), 1);
    EXPECT_EQ(log.countContaining("no answer to mount") + log.countContaining("loop mount dropped"), 3);
}

}  // namespace
