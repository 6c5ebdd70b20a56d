#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <thread>

#include "os/Kernel.h"

namespace {

// A thread's pauses are as long as asked: its first sleep drops the kernel's
// timer slack (50 us a sleep by default) to the least there is.
TEST(KernelSleepTest, ASleepingThreadAsksForNoTimerSlack) {
    long before = -1, after = -1;
    std::thread sleeper([&] {
        before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        os::sleepUs(1);
        after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    });
    sleeper.join();
    EXPECT_GT(before, 1);
    EXPECT_EQ(after, 1);
}

}  // namespace
