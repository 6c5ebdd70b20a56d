// One daemon per root: an exclusive lock on a file, held for the life of
// the process (the kernel drops it when the process ends, however it ends).
// The file keeps the holder's pid, so a second instance can say who runs.
#pragma once

#include <sys/types.h>

#include <string>

namespace os {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on the file at the platform path (mapped under the
    // sysroot; its directory is created). 0 when held; -EWOULDBLOCK when
    // another holds it, with *holder set to its pid (0 when the holder has not
    // written it yet); another -errno when the file cannot be used.
    int acquire(const char* path, pid_t* holder);
    // The real path of the lock file once acquire() ran.
    const std::string& path() const { return mPath; }

private:
    int mFd = -1;
    std::string mPath;
};

}  // namespace os
