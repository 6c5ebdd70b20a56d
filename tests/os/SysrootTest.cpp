/*
 * Covers how os::resolvePath maps absolute paths into the sysroot and how the file calls in
 * os/Kernel.h follow that mapping. The sysroot is a process-wide setting, so the fixture saves it,
 * makes a temporary directory for the test, and restores the setting before removing that
 * directory.
 */
#include "os/Sysroot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "os/Kernel.h"

namespace {

class SysrootTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = os::sysroot();
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/orvane-sysroot.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        os::setSysroot(saved);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0);
    }
    std::string saved;
    std::string dir;
};

TEST_F(SysrootTest, AbsolutePathsResolveUnderTheSysrootExceptProc) {
    // The trailing slash must not show up as a double slash in the resolved path.
    os::setSysroot(dir + "/");
    EXPECT_EQ(os::resolvePath("/sys/class/display/mode"), dir + "/sys/class/display/mode");
    EXPECT_EQ(os::resolvePath("/proc/1/cmdline"), "/proc/1/cmdline");
    EXPECT_EQ(os::resolvePath("relative/file"), "relative/file");
    os::setSysroot("");
    EXPECT_EQ(os::resolvePath("/sys/x"), "/sys/x");
}

TEST_F(SysrootTest, DotDotNeverClimbsOutOfTheSysroot) {
    os::setSysroot(dir);
    // In the first case the first ".." cancels "sys" and the second finds itself at the root and
    // is dropped, which leaves /etc/shadow under the sysroot.
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/sys/../../etc/shadow", dir + "/etc/shadow"},
        {"/../../..", dir},
        {"/sys/class/./display//mode", dir + "/sys/class/display/mode"},
        {"/dev/block/../nand_env", dir + "/dev/nand_env"},
        {"/sys/x/", dir + "/sys/x/"},
        // Lexically in the process table, which is always the real one.
        {"/sys/../proc/1/cmdline", "/proc/1/cmdline"},
        {"/procfs/x", dir + "/procfs/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::resolvePath(c.path), c.expected) << c.path;

    // A real file beside the sysroot stays out of reach by its name.
    std::string outside = dir + "-outside";
    // With a real /sys here, simply joining the sysroot and the path below would reach the outside
    // file, so the failed open is due to the mapping.
    ASSERT_EQ(::mkdir((dir + "/sys").c_str(), 0755), 0);
    int real = ::open(outside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(real, 0);
    ::close(real);
    std::string escape = "/sys/../../" + outside.substr(outside.rfind('/') + 1);
    EXPECT_LT(os::open(escape.c_str(), O_RDONLY), 0);
    ::unlink(outside.c_str());

    // On the device the kernel resolves paths as they stand.
    os::setSysroot("");
    EXPECT_EQ(os::resolvePath("/sys/../etc"), "/sys/../etc");
}

TEST_F(SysrootTest, PosixBackendOpensMappedPathsWithFlagsUnchanged) {
    os::setSysroot(dir);
    ASSERT_EQ(::mkdir((dir + "/sys").c_str(), 0755), 0);
    // Without O_CREAT the POSIX backend must not create the file.
    EXPECT_LT(os::open("/sys/attr", O_RDWR), 0);
    // errno must be read before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    int fd = os::open("/sys/attr", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::write(fd, "1080p60hz", 9), 9);
    EXPECT_EQ(os::close(fd), 0);
    EXPECT_EQ(os::access("/sys/attr", F_OK), 0);
    // The plain access call takes the host path, which shows that the file lies inside the sysroot
    // and not in the real /sys.
    EXPECT_EQ(::access((dir + "/sys/attr").c_str(), F_OK), 0);
    EXPECT_EQ(os::unlink("/sys/attr"), 0);
    EXPECT_NE(::access((dir + "/sys/attr").c_str(), F_OK), 0);
}

}  // namespace
