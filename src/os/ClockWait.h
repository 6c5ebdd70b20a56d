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
//
// realFloorUs, when given, is a least wait in real time: a scaled clock may
// make a test's hung peer cost little, but a live peer's work (a key
// generation) takes real time whatever the clock says.
template <typename Pred>
bool waitOnClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t timeoutUs, Pred pred,
                 uint64_t realFloorUs = 0) {
    constexpr uint64_t kSliceUs = 20000;
    const uint64_t deadline = os::nowUs() + timeoutUs;
    const auto realEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(realFloorUs);
    while (!pred()) {
        uint64_t now = os::nowUs();
        if (now >= deadline && std::chrono::steady_clock::now() >= realEnd) return false;
        uint64_t left = now < deadline ? deadline - now : kSliceUs;
        cv.wait_for(lock, std::chrono::microseconds(std::min(left, kSliceUs)));
    }
    return true;
}

}  // namespace os
