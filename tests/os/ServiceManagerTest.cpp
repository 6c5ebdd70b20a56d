/*
 * Looks services up by name and sends one-way transactions through the proxies it gets, once to a
 * service published by the test and once to a peer that listens but hangs. The handler stores what
 * it received in a list shared with the test body, so both take the same mutex, and the test polls
 * until an entry shows up.
 */
#include "os/ServiceManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "os/Log.h"
#include "os/ipc/IpcFixture.h"
#include "os/ipc/Service.h"
#include "support/SilentPeer.h"
#include "support/Wait.h"

namespace {

struct Transaction {
    uint32_t code;
    std::string token;
};

class ServiceManagerTest : public ipctest::SysrootTest {};

TEST_F(ServiceManagerTest, GetServiceReachesAPublishedServiceOnly) {
    EXPECT_EQ(os::getService("SurfaceFlinger"), nullptr);
    EXPECT_EQ(os::getService(""), nullptr);
    EXPECT_EQ(os::getService(nullptr), nullptr);

    std::mutex lock;
    std::vector<Transaction> seen;
    os::ipc::Service flinger;
    os::ipc::Vtable binder;
    // The signature "us" matches the two reads in the handler, an unsigned code and then a string,
    // so the two must change together.
    binder.method(os::kTransactMethod, "us", "", [&](os::ipc::Call& call) {
        Transaction t{0, ""};
        int r = call.read(t.code, t.token);
        std::lock_guard<std::mutex> l(lock);
        seen.push_back(t);
        return r;
    });
    ASSERT_EQ(flinger.addObject(os::kBinderObjectPath, os::kBinderInterface, binder), 0);
    ASSERT_EQ(flinger.publish("SurfaceFlinger", os::ipc::Access::BINDER), 0);

    // Dropped right after the transaction, as a caller typically does: what
    // was sent still arrives.
    {
        std::shared_ptr<os::IBinder> proxy = os::getService("SurfaceFlinger");
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->transactOneway(1004, "android.ui.ISurfaceComposer"), 0);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> l(lock);
        return !seen.empty();
    }));
    {
        std::lock_guard<std::mutex> l(lock);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, 1004u);
        EXPECT_EQ(seen[0].token, "android.ui.ISurfaceComposer");
    }
    EXPECT_EQ(os::getService("Other"), nullptr);

    // Once stopped, the service is looked up like a name that was never published: the result is
    // null.
    flinger.stop();
    EXPECT_EQ(os::getService("SurfaceFlinger"), nullptr);
}

// A compositor that hangs: the repaint is queued, and letting go of the
// proxy waits a bounded time for it to leave, then says it was not taken.
TEST_F(ServiceManagerTest, AHungCompositorCostsTheRepaintABoundedWait) {
    testsupport::SilentPeer hung(testsupport::SilentPeer::pathOf("SurfaceFlinger"));
    ASSERT_TRUE(hung.listening());
    os::LogCapture log;
    std::shared_ptr<os::IBinder> proxy = os::getService("SurfaceFlinger");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->transactOneway(1004, "android.ui.ISurfaceComposer"), 0);
    // The log is counted right after this line, so the bounded wait and its message must both be
    // over when reset() returns.
    proxy.reset();
    EXPECT_EQ(log.count("SurfaceFlinger: 1 messages not taken in 1000 ms, closing without them"), 1);
}

}  // namespace
