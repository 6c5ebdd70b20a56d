/*
 * Checks which paths the policy admits and which resolved path it hands back. The fixture lays out
 * a small board tree of files and symlinks before each test, and the tests then pass paths to
 * admit() with the name of an operation. A path is judged by where it ends once dots and links are
 * followed, so the cases pair a requested path with its expected destination. Further tests add
 * entries through the trust settings, show that a property adds none, and read the captured log
 * for the wording of a refusal.
 */
#include "platform/AttributePathPolicy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/Log.h"
#include "os/Properties.h"
#include "os/ipc/CallingIdentity.h"
#include "sim/Board.h"
#include "support/TrustedVendorTree.h"

namespace {

// A board laid out as sysfs is: class entries are relative links into
// devices; and a few links a hostile tree could hold.
class AttributePathPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.addAttribute("/sys/class/display/mode", "1080p60hz\n");
        board.writeFile("/sys/devices/virtual/bxhdmitx/bxhdmitx0/disp_cap", "1080p60hz*\n");
        board.writeFile("/etc/shadow", "root:x:0\n");
        board.writeFile("/vendor/etc/pq/db.txt", "pq\n");
        // Shares its leading characters with pq, so a plain string prefix match would wrongly take
        // it for part of that tree.
        board.writeFile("/vendor/etc/pqx/db.txt", "pq\n");
        link("/sys/class/bxhdmitx/bxhdmitx0", "../../devices/virtual/bxhdmitx/bxhdmitx0");
        link("/sys/class/evil", "/etc");
        // Climbs more levels than /sys/class has; the surplus ".." steps stay at the root, so the
        // link ends at /etc.
        link("/sys/class/climb", "../../../../../../../../etc");
        link("/sys/class/loop", "/sys/class/loop");
        // The two links point at each other, a cycle that a check for a link naming itself would
        // miss.
        link("/sys/class/ring/a", "b");
        link("/sys/class/ring/b", "a");
        link("/vendor/etc/pq/out", "/etc/shadow");
        link("/vendor/etc/pq/tosys", "/sys/class/display/mode");
    }

    void link(const std::string& path, const std::string& target) {
        std::string real = board.realPath(path);
        std::filesystem::create_directories(std::filesystem::path(real).parent_path());
        // The target is stored as given, so an absolute one names a board path although the kernel
        // would follow it from the host's root. A failed assertion leaves this helper only, but a
        // fatal failure during SetUp keeps the test body from running.
        ASSERT_EQ(::symlink(target.c_str(), real.c_str()), 0) << path;
    }

    sim::Board board;
    os::LogCapture log;
    // Constructed before SetUp fills the board, so the tree and any settings a test writes must be
    // picked up later than the constructor.
    AttributePathPolicy policy;
};

struct PathCase {
    const char* path;
    const char* resolved;  // null: refused
};

TEST_F(AttributePathPolicyTest, AdmitsOnlyPathsThatResolveUnderSys) {
    // A missing file is admitted because location is judged, not existence. /sys itself is
    // refused, as the path must lie below it, and /sysfoo shows that the match ends at a component
    // boundary.
    const PathCase cases[] = {
        {"/sys/class/display/mode", "/sys/class/display/mode"},
        {"/sys/./class//display/mode", "/sys/class/display/mode"},
        {"/sys/class/bxhdmitx/bxhdmitx0/disp_cap", "/sys/devices/virtual/bxhdmitx/bxhdmitx0/disp_cap"},
        {"/sys/class/bxhdmitx/bxhdmitx0/../bxhdmitx0/disp_cap", "/sys/devices/virtual/bxhdmitx/bxhdmitx0/disp_cap"},
        {"/sys/class/missing/file", "/sys/class/missing/file"},
        {"/etc/shadow", nullptr},
        {"/sys/../etc/shadow", nullptr},
        {"/sys/class/evil/shadow", nullptr},
        {"/sys/class/climb/shadow", nullptr},
        {"/proc/self/root/etc/shadow", nullptr},
        {"/proc/self/environ", nullptr},
        {"/sys/class/loop", nullptr},
        {"/sys/class/ring/a", nullptr},
        {"/sys", nullptr},
        {"/sys/", nullptr},
        {"/sysfoo/x", nullptr},
        {"sys/class/display/mode", nullptr},
        {"", nullptr},
        {"/vendor/etc/pq/db.txt", nullptr},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The marker shows that a refusal leaves the caller's string as it was.
        std::string resolved = "untouched";
        bool admitted = policy.admit("readSysfs", c.path, &resolved);
        EXPECT_EQ(admitted, c.resolved != nullptr);
        EXPECT_EQ(resolved, c.resolved != nullptr ? c.resolved : "untouched");
    }
    // The explicit length keeps the bytes after the NUL: 23 for the first path, 1 for the NUL and
    // 11 for the second make 35. Without it the string would end at the NUL and be an admissible
    // path.
    std::string embedded("/sys/class/display/mode\0/etc/shadow", 35);
    std::string resolved;
    EXPECT_FALSE(policy.admit("readSysfs", embedded, &resolved));
    EXPECT_FALSE(policy.admit("readSysfs", "/sys/" + std::string(5000, 'a'), &resolved));
}

TEST_F(AttributePathPolicyTest, ConfiguredEntriesAdmitTheirTreeOnly) {
    // The space before the comma must be trimmed and the empty item between the commas dropped;
    // were it taken as a prefix of everything, /etc/passwd below would be admitted.
    testsupport::writeTrustSettings(board, "attr_allow = /vendor/etc/pq ,,/etc/shadow\n");
    // Unlike /sys, a configured entry admits its own path too. The `out` link passes because its
    // destination, /etc/shadow, is also listed, and `tosys` because it ends under /sys.
    const PathCase cases[] = {
        {"/vendor/etc/pq/db.txt", "/vendor/etc/pq/db.txt"},
        {"/vendor/etc/pq", "/vendor/etc/pq"},
        {"/etc/shadow", "/etc/shadow"},
        // A link inside an entry leads only where it resolves to.
        {"/vendor/etc/pq/out", "/etc/shadow"},
        {"/vendor/etc/pq/tosys", "/sys/class/display/mode"},
        {"/vendor/etc/pqx/db.txt", nullptr},
        {"/vendor/etc/pq/../pqx/db.txt", nullptr},
        {"/etc/shadow-", nullptr},
        {"/etc/passwd", nullptr},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::string resolved = "untouched";
        EXPECT_EQ(policy.admit("writeSysfs", c.path, &resolved), c.resolved != nullptr);
        EXPECT_EQ(resolved, c.resolved != nullptr ? c.resolved : "untouched");
    }
}

TEST_F(AttributePathPolicyTest, APropertyAClientCanSetWidensNothing) {
    // The set must succeed, or the refusals below would prove nothing. As an entry, "/" would
    // cover both paths.
    ASSERT_EQ(os::propertySet("ro.vendor.orvane.attr_allow", "/"), 0);
    std::string resolved;
    EXPECT_FALSE(policy.admit("readSysfs", "/etc/shadow", &resolved));
    EXPECT_FALSE(policy.admit("readSysfs", "/vendor/etc/pq/db.txt", &resolved));
}

TEST_F(AttributePathPolicyTest, RefusalNamesTheOperationPathAndCaller) {
    // Takes the uid first and the pid second, the reverse of the order in the message, and has to
    // stay in scope for both calls.
    os::ipc::ScopedCallingIdentity caller(1013, 4242);
    std::string resolved;
    EXPECT_FALSE(policy.admit("writeSysfs", "/sys/../etc/shadow", &resolved));
    // The newline must be logged as "?", so that a path cannot start a log line of its own.
    EXPECT_FALSE(policy.admit("readSysfs", "/etc/a\nforged line", &resolved));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, os::LOG_PRIO_ERROR);
    EXPECT_EQ(lines[0].tag, "Orvane");
    EXPECT_EQ(lines[0].text, "Permission Denial: writeSysfs refused for path /sys/../etc/shadow from pid=4242, uid=1013");
    EXPECT_EQ(lines[1].text, "Permission Denial: readSysfs refused for path /etc/a?forged line from pid=4242, uid=1013");
}

}  // namespace
