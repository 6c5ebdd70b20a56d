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

inline int runOrvanectlAs(const std::string& sysroot, uid_t uid, gid_t gid, const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child == 0) {
        setenv("ORVANE_SYSROOT", sysroot.c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(90);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ORVANECTL_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ORVANECTL_PATH, argv.data());
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
