#include "os/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "os/Sysroot.h"

namespace {

// A private sysroot with the lock's directory; a lock file held by another
// open file of this process stands in for a running daemon.
class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = os::sysroot();
        char tmpl[] = "/tmp/orvane-lock.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        os::setSysroot(dir);
        ASSERT_EQ(::mkdir((dir + "/run").c_str(), 0755), 0);
    }
    void TearDown() override {
        os::setSysroot(saved);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0);
    }

    // Holds the lock file with `contents` in it, as another daemon would.
    int holdWith(const std::string& contents) {
        int fd = ::open((dir + kPath).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    static constexpr const char* kPath = "/run/orvaned.lock";
    std::string saved;
    std::string dir;
};

TEST_F(InstanceLockTest, ASecondInstanceLearnsTheHoldersPidWhenItIsOne) {
    const std::pair<const char*, pid_t> cases[] = {
        {"4242\n", 4242}, {"", 0}, {"0\n", 0}, {"-7\n", 0}, {"pid\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        int held = holdWith(c.first);
        os::InstanceLock lock;
        pid_t holder = -1;
        EXPECT_EQ(lock.acquire(kPath, &holder), -EWOULDBLOCK);
        EXPECT_EQ(holder, c.second);
        ::close(held);
    }
    // Free again: taken, and the file names this process.
    os::InstanceLock lock;
    pid_t holder = -1;
    ASSERT_EQ(lock.acquire(kPath, &holder), 0);
    EXPECT_EQ(holder, 0);
    char text[32] = {0};
    int fd = ::open((dir + kPath).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(::read(fd, text, sizeof(text) - 1), 0);
    ::close(fd);
    EXPECT_EQ(std::string(text), std::to_string(getpid()) + "\n");
}

// The lock's directory may be writable by others under a sysroot: a link
// in the file's place is not followed.
TEST_F(InstanceLockTest, ALinkInTheLockFilesPlaceIsRefused) {
    std::string target = dir + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (dir + kPath).c_str()), 0);
    os::InstanceLock lock;
    pid_t holder = -1;
    EXPECT_EQ(lock.acquire(kPath, &holder), -ELOOP);
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "the link was followed";
}

}  // namespace
