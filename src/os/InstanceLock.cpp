#include "os/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Sysroot.h"

// The lock file is the os layer's own, like the property store's files, so
// it is reached with the real calls.
namespace os {
namespace {

int makeDirs(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        if (::mkdir(dir.substr(0, pos).c_str(), 0755) < 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

pid_t readPid(int fd) {
    char text[32] = {0};
    ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    long pid = strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (mFd >= 0) ::close(mFd);
}

int InstanceLock::acquire(const char* path, pid_t* holder) {
    if (mFd >= 0) return -EALREADY;
    *holder = 0;
    mPath = resolvePath(path);
    size_t slash = mPath.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        int r = makeDirs(mPath.substr(0, slash));
        if (r < 0) return r;
    }
    // Never through a link: the directory may be writable by others when a
    // sysroot stands in for the device.
    int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EINVAL;
    }
    // flock locks belong to the open file, so a second open in this same
    // process is refused as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        *holder = readPid(fd);
        ::close(fd);
        return err == EWOULDBLOCK ? -EWOULDBLOCK : -err;
    }
    char text[32];
    int len = snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(len), 0) != len) {
        int err = errno != 0 ? errno : EIO;
        ::close(fd);
        return -err;
    }
    mFd = fd;
    return 0;
}

}  // namespace os
