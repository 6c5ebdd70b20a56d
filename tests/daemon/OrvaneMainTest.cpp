#include "daemon/OrvaneMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/OrvaneService.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Properties.h"
#include "os/ipc/Client.h"
#include "sim/Board.h"
#include "sim/SinkProfiles.h"
#include "support/DisplayBoard.h"
#include "support/TrustedVendorTree.h"

namespace {

struct TrebleCase {
    const char* value;  // null: unset
    bool treble;
};

TEST(OrvaneMainTest, TreblePropertyUsesTheBooleanRules) {
    sim::Board board;
    const TrebleCase cases[] = {
        {nullptr, true}, {"1", true},  {"true", true}, {"on", true},     {"garbage", true},
        {"0", false},    {"n", false}, {"no", false},  {"false", false}, {"off", false},
    };
    for (const TrebleCase& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // One board serves the whole table, so each case overwrites the value of the one before;
        // the unset case does so with an empty string.
        os::propertySet("persist.vendor.orvane.treble", c.value != nullptr ? c.value : "");
        EXPECT_EQ(android::isTrebleMode(), c.treble);
    }
}

// The front end's reserved accounts are the platform's setting (a desktop's
// uid 1000 is a person), 0 and 1000 without one.
TEST(OrvaneMainTest, TheFrontEndReservesTheAccountsOfTheSettings) {
    sim::Board board;
    EXPECT_EQ(android::frontEndLimits().reservedUids, (std::vector<uid_t>{0, 1000}));
    testsupport::writeTrustSettings(board, "reserved_uids = 0\n");
    EXPECT_EQ(android::frontEndLimits().reservedUids, std::vector<uid_t>{0});
    EXPECT_EQ(android::frontEndLimits().maxConnectionsPerUid, os::ipc::Limits().maxConnectionsPerUid);
}

struct ReservedCase {
    const char* settings;
    size_t answered;  // of one account's connections, one more than its bound
};

// The started front end holds the limits of the settings: the account the
// tests run as goes past the per-account bound only while it is reserved.
TEST(OrvaneMainTest, TheStartedFrontEndKeepsTheLimitsOfTheSettings) {
    namespace hal = vendor::brisma::hardware::orvane::V1_1;
    const size_t bound = os::ipc::Limits().maxConnectionsPerUid;
    const ReservedCase cases[] = {
        {"reserved_uids = 0\n", bound + 1},
        {"reserved_uids = 4321\n", bound},
    };
    for (const ReservedCase& c : cases) {
        SCOPED_TRACE(c.settings);
        testsupport::DisplayBoard b(sim::profiles::tv1080p());
        testsupport::writeTrustSettings(b.board, c.settings);
        os::ipc::Service transport;
        std::unique_ptr<android::OrvaneService> service(android::startTreble(nullptr, transport, nullptr));
        ASSERT_NE(service, nullptr);
        std::vector<std::unique_ptr<os::ipc::Client>> clients;
        size_t answered = 0;
        for (size_t i = 0; i <= bound; i++) {
            clients.push_back(std::make_unique<os::ipc::Client>());
            os::ipc::Client& client = *clients.back();
            if (client.connect(hal::kOrvaneServiceName) == 0 &&
                client.call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "getProperty", "s", "ro.none").ok()) {
                ++answered;
            }
        }
        EXPECT_EQ(answered, c.answered);
        clients.clear();
        transport.stop();
    }
}

}  // namespace
