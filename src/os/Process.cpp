#include "os/Process.h"

#include <condition_variable>
#include <mutex>

namespace os {

void waitForever() {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) never.wait(guard);
}

}  // namespace os
