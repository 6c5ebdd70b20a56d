/*
 * Forks a child that ignores SIGPIPE and writes to a pipe without a reader, then has the parent
 * judge the outcome by the child's exit status.
 */
#include "os/Process.h"

#include <errno.h>
#include <gtest/gtest.h>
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

}  // namespace
