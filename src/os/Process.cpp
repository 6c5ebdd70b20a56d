#include "os/Process.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace os {
namespace {

sigset_t shutdownSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void ignoreSigpipe() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

long raiseDescriptorLimit(unsigned long wanted) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    rlim_t raised = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(limit.rlim_max, wanted);
    struct rlimit next = limit;
    next.rlim_cur = raised;
    if (raised > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &next) == 0) limit = next;
    return static_cast<long>(limit.rlim_cur);
}

void waitForever() {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> guard(lock);
    // Nothing notifies the condition; the loop absorbs spurious wakeups.
    for (;;) never.wait(guard);
}

void blockShutdownSignals() {
    sigset_t set = shutdownSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForShutdownSignal() {
    sigset_t set = shutdownSet();
    int signal = 0;
    // A nonzero return is an error number, with no signal taken; try again.
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

}  // namespace os
