// How many calls of a service may run at once: a counting semaphore whose
// uncontended take and give are one atomic operation each, since every call
// of every connection passes through it.
//
// Threads: any. mFree is atomic; mLock guards the sleep of a taker that found
// no slot (mWaiters counts them, so a giver only takes mLock when one waits).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace os {
namespace ipc {
namespace detail {

class CallSlots {
public:
    explicit CallSlots(unsigned slots) : mFree(static_cast<int>(slots)) {}
    CallSlots(const CallSlots&) = delete;
    CallSlots& operator=(const CallSlots&) = delete;

    // Waits until a slot is free and holds it.
    void take();
    // Gives back a slot that take() held.
    void give();

private:
    bool tryTake();

    std::atomic<int> mFree;
    std::atomic<int> mWaiters{0};
    std::mutex mLock;
    std::condition_variable mFreed;
};

}  // namespace detail
}  // namespace ipc
}  // namespace os
