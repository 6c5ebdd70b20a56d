// orvanectl run as a process of another account, the way applications of
// other users reach the daemon: its exit status (-1 when it did not exit).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace testsupport {

// The environment of this process with ORVANE_SYSROOT set to sysroot, made
// before a fork: the test process has threads, so its child may take no lock
// (malloc, the environment's) between fork and exec.
inline std::vector<std::string> environWithSysroot(const std::string& sysroot) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("ORVANE_SYSROOT=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("ORVANE_SYSROOT=" + sysroot);
    return env;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

inline int runOrvanectlAs(const std::string& sysroot, uid_t uid, gid_t gid, const std::vector<std::string>& args) {
    std::vector<std::string> words{ORVANECTL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = environWithSysroot(sysroot);
    std::vector<char*> argv = pointersTo(words), envp = pointersTo(env);
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(90);
        execve(ORVANECTL_PATH, argv.data(), envp.data());
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
