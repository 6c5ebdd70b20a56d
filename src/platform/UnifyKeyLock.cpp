#include "platform/UnifyKeyLock.h"

std::mutex& unifyKeyLock() {
    // A function-local static: constructed before its first use on any thread.
    static std::mutex lock;
    return lock;
}
