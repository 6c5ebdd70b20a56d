/*
 * Checks how the persisted treble property turns into a boolean: the listed false words switch it
 * off, while an unset or unrecognised value leaves it on.
 */
#include "daemon/OrvaneMain.h"

#include <gtest/gtest.h>

#include "os/Properties.h"
#include "sim/Board.h"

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

}  // namespace
