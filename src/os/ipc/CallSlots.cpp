#include "os/ipc/CallSlots.h"

namespace os {
namespace ipc {
namespace detail {

bool CallSlots::tryTake() {
    int free = mFree.load();
    while (free > 0) {
        if (mFree.compare_exchange_weak(free, free - 1)) return true;
    }
    return false;
}

void CallSlots::take() {
    if (tryTake()) return;
    std::unique_lock<std::mutex> lock(mLock);
    // Counted before the last look: a giver either sees the count and wakes
    // us, or gave before that look, which then finds its slot.
    ++mWaiters;
    while (!tryTake()) mFreed.wait(lock);
    --mWaiters;
}

void CallSlots::give() {
    ++mFree;
    if (mWaiters.load() > 0) {
        std::lock_guard<std::mutex> lock(mLock);
        mFreed.notify_one();
    }
}

}  // namespace detail
}  // namespace ipc
}  // namespace os
