// Who the current call comes from, as the binder layer's calling uid and pid
// report it: the peer of the connection while a call runs on this thread,
// this process itself otherwise.
#pragma once

#include <sys/types.h>

namespace os {
namespace ipc {

uid_t callingUid();
pid_t callingPid();

// Sets the calling identity of this thread for the scope of one call.
class ScopedCallingIdentity {
public:
    ScopedCallingIdentity(uid_t uid, pid_t pid);
    ~ScopedCallingIdentity();
    ScopedCallingIdentity(const ScopedCallingIdentity&) = delete;
    ScopedCallingIdentity& operator=(const ScopedCallingIdentity&) = delete;

private:
    bool mHadIdentity;
    uid_t mUid;
    pid_t mPid;
};

}  // namespace ipc
}  // namespace os
