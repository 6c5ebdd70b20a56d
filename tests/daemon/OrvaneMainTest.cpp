#include "daemon/OrvaneMain.h"

#include <gtest/gtest.h>

#include "os/Properties.h"
#include "sim/Board.h"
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

}  // namespace
