// os::runProgram on the real system: a program by its platform path under
// the sysroot, with exactly the arguments and environment given, no shell,
// nothing of the daemon's input, signal mask or ignored signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/Kernel.h"
#include "os/Sysroot.h"

namespace {

class KernelProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = os::sysroot();
        char tmpl[] = "/tmp/orvane-program.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/vendor/bin");
        os::setSysroot(dir);
    }
    void TearDown() override {
        os::setSysroot(saved);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A shell script at a platform path under the sysroot.
    void script(const std::string& path, const std::string& body) {
        std::ofstream(dir + path) << "#!/bin/sh\n" << body << "\n";
        ::chmod((dir + path).c_str(), 0755);
    }
    int run(const char* path, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        return os::runProgram(path, argv, env);
    }

    std::string saved;
    std::string dir;
};

TEST_F(KernelProgramTest, RunsTheSysrootsProgramWithItsArgumentsAndEnvironmentOnly) {
    // Each check is one exit code: the words arrive as given (one of them with
    // blanks and a quote, which a shell would have split), the environment is
    // the one given and nothing else, standard input is empty.
    script("/vendor/bin/probe",
           "[ \"$#\" = 2 ] || exit 10\n"
           "[ \"$1\" = \"a b'c\" ] || exit 11\n"
           "[ \"$2\" = '$HOME;exit 5' ] || exit 12\n"
           "[ \"$ONLY\" = given ] || exit 13\n"
           "[ -z \"$HOME\" ] || exit 14\n"
           "if read line; then exit 15; fi\n"
           "exit 7");
    const char* home = getenv("HOME");
    std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", "/root", 1);
    // The test's own standard input has a line waiting.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "line\n", 5), 5);
    close(fds[1]);
    int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    int status = run("/vendor/bin/probe", {dir + "/vendor/bin/probe", "a b'c", "$HOME;exit 5"}, {"ONLY=given"});
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    if (home != nullptr) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(KernelProgramTest, WhatCannotBeStartedIsAnError) {
    struct Case {
        const char* name;
        const char* path;
        int err;
    };
    std::ofstream(dir + "/vendor/bin/plain") << "not a program\n";
    const Case cases[] = {
        // The host's /bin/sh is not the sysroot's.
        {"a host program", "/bin/sh", ENOENT},
        {"a relative path", "vendor/bin/probe", EINVAL},
        {"a file that is not executable", "/vendor/bin/plain", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(run(c.path, {c.path}), -1);
        EXPECT_EQ(errno, c.err);
    }
}

TEST_F(KernelProgramTest, AProgramStartsWithoutTheDaemonsBlockedOrIgnoredSignals) {
    // The daemon blocks SIGTERM and SIGINT in every thread and ignores
    // SIGPIPE; exec would hand both on.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    script("/vendor/bin/self", "kill -\"$1\" $$\nexit 0");
    for (int sig : {SIGTERM, SIGPIPE}) {
        SCOPED_TRACE(sig);
        int status = run("/vendor/bin/self", {dir + "/vendor/bin/self", std::to_string(sig)});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
