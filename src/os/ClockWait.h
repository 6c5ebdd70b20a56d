// Waiting on a condition variable with a time-out on the kernel backend's
// clock, as sleeps are (the simulated board scales it): for a wait on a peer,
// whose bound a test must be able to run fast.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/Kernel.h"

namespace os {

// Waits until pred() holds or timeoutUs have passed on os::nowUs(); returns
// pred(). The real wait is cut into slices of at most 20 ms, so a clock that
// runs faster than real time is looked at often enough.
template <typename Pred>
bool waitOnClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t timeoutUs, Pred pred) {
    constexpr uint64_t kSliceUs = 20000;
    const uint64_t deadline = os::nowUs() + timeoutUs;
    while (!pred()) {
        uint64_t now = os::nowUs();
        if (now >= deadline) return false;
        cv.wait_for(lock, std::chrono::microseconds(std::min(deadline - now, kSliceUs)));
    }
    return true;
}

}  // namespace os
