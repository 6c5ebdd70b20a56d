#include "os/Process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child, so the test process keeps its own disposition.
TEST(ProcessTest, AfterIgnoringSigpipeAWriteToAGoneReaderFailsInstead) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::ignoreSigpipe();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        // With the only read end closed, the write below must fail with EPIPE.
        close(fds[0]);
        ssize_t n = write(fds[1], "x", 1);
        _exit(n < 0 && errno == EPIPE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessTest, TheDescriptorLimitIsRaisedWithinTheHardLimit) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 300) GTEST_SKIP() << "hard limit below 300";
    struct rlimit low = saved;
    low.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(os::raiseDescriptorLimit(300), 300);  // raised to what was asked
    EXPECT_EQ(os::raiseDescriptorLimit(250), 300);  // never lowered
    if (saved.rlim_max != RLIM_INFINITY) {
        // Above the hard limit: as far as the hard limit goes.
        EXPECT_EQ(os::raiseDescriptorLimit(saved.rlim_max + 1), static_cast<long>(saved.rlim_max));
    }
    struct rlimit now;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
