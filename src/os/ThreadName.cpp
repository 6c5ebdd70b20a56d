#include "os/ThreadName.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {
namespace {

// A thread's own copy; only that thread touches it.
thread_local std::string tName;
thread_local bool tNameKnown = false;
thread_local pid_t tId = 0;

}  // namespace

void nameThread(const char* name) {
    std::string kept(name != nullptr ? name : "");
    if (kept.size() > 15) kept.resize(15);
    prctl(PR_SET_NAME, kept.c_str(), 0, 0, 0);
    tName = kept;
    tNameKnown = true;
}

const std::string& threadName() {
    if (!tNameKnown) {
        char name[17] = {};
        if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0) tName = name;
        tNameKnown = true;
    }
    return tName;
}

pid_t threadId() {
    // The child of a fork is the forking thread alone: its id is forgotten.
    static const int registered = pthread_atfork(nullptr, nullptr, [] { tId = 0; });
    (void)registered;
    if (tId == 0) tId = static_cast<pid_t>(syscall(SYS_gettid));
    return tId;
}

}  // namespace os
