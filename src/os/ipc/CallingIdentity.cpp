/*
 * Keeps the caller's uid and pid in thread-local variables, which a ScopedCallingIdentity saves,
 * overwrites and puts back, so nested scopes unwind in order and other threads keep their own
 * answer.
 */
#include "os/ipc/CallingIdentity.h"

#include <unistd.h>

namespace os {
namespace ipc {
namespace {

thread_local bool tHasIdentity = false;
thread_local uid_t tUid = 0;
thread_local pid_t tPid = 0;

}  // namespace

uid_t callingUid() { return tHasIdentity ? tUid : getuid(); }

pid_t callingPid() { return tHasIdentity ? tPid : getpid(); }

ScopedCallingIdentity::ScopedCallingIdentity(uid_t uid, pid_t pid)
    : mHadIdentity(tHasIdentity), mUid(tUid), mPid(tPid) {
    tHasIdentity = true;
    tUid = uid;
    tPid = pid;
}

ScopedCallingIdentity::~ScopedCallingIdentity() {
    tHasIdentity = mHadIdentity;
    tUid = mUid;
    tPid = mPid;
}

}  // namespace ipc
}  // namespace os
