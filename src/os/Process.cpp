#include "os/Process.h"

#include <signal.h>

#include <condition_variable>
#include <mutex>

namespace os {

void ignoreSigpipe() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void waitForever() {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) never.wait(guard);
}

}  // namespace os
