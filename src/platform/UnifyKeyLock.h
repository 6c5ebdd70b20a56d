// The unify-key store keeps one selected key for the whole system: an access
// sequence (attach, name, then exist, read, secure, lock or write) is only
// right if no other sequence runs between its name write and its last step.
// Every such sequence in this process, the key operations of SysWrite, the
// HDCP key image writer and the HDCP receiver key provisioning alike, holds
// this one lock from its attach write to its last step.
//
// Callers: IPC threads (client key requests), the main thread (start-up key
// provisioning) and the HDMI receiver's event thread. The lock is not
// re-entrant: never call an operation that takes it while holding it.
#pragma once

#include <mutex>

// The process-wide lock itself.
std::mutex& unifyKeyLock();

// Holds the lock for one access sequence, from construction to destruction.
class UnifyKeySequence {
public:
    UnifyKeySequence() : mHold(unifyKeyLock()) {}
    UnifyKeySequence(const UnifyKeySequence&) = delete;
    UnifyKeySequence& operator=(const UnifyKeySequence&) = delete;

private:
    std::lock_guard<std::mutex> mHold;
};
