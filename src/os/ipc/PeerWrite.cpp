#include "os/ipc/PeerWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "os/ipc/Link.h"

namespace os {
namespace ipc {
namespace {

// The descriptor shares its file description (and so O_NONBLOCK) with the
// client's copy: it is switched to non-blocking only for this write and put
// back as it was.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : mFd(fd), mFlags(fcntl(fd, F_GETFL)) {
        if (mFlags >= 0 && (mFlags & O_NONBLOCK) == 0) mChanged = fcntl(fd, F_SETFL, mFlags | O_NONBLOCK) == 0;
    }
    ~NonBlocking() {
        if (mChanged) fcntl(mFd, F_SETFL, mFlags);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;
    bool ok() const { return mFlags >= 0; }

private:
    int mFd;
    int mFlags;
    bool mChanged = false;
};

// A write to a pipe whose reader is gone raises SIGPIPE, which ends the
// process unless it is ignored. The daemon ignores it; this keeps the write
// safe in any process: the signal is held back for the call and one that the
// call raised is taken away again.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&mPipe);
        sigaddset(&mPipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        mHeld = pthread_sigmask(SIG_BLOCK, &mPipe, &mOld) == 0;
        if (mHeld && sigpending(&pending) == 0) mWasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld() {
        if (!mHeld) return;
        if (mRaised && !mWasPending) {
            struct timespec zero = {0, 0};
            while (sigtimedwait(&mPipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;
    void raised() { mRaised = true; }

private:
    sigset_t mPipe;
    sigset_t mOld;
    bool mHeld = false;
    bool mWasPending = false;
    bool mRaised = false;
};

int writeAll(int fd, bool socket, const char* next, size_t left, uint64_t deadline, size_t* written) {
    while (left > 0) {
        ssize_t n = socket ? ::send(fd, next, left, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, next, left);
        if (n > 0) {
            next += n;
            left -= static_cast<size_t>(n);
            *written += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return -EIO;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
        int wait = detail::pollTimeout(deadline);
        if (wait == 0) return -ETIMEDOUT;
        struct pollfd pfd = {fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) return -errno;
        if (r == 0) return -ETIMEDOUT;
        // POLLERR/POLLHUP: the next write says what happened.
    }
    return 0;
}

}  // namespace

int writeToPeer(int fd, const void* data, size_t size, int timeoutMs, size_t* written) {
    size_t ignored = 0;
    if (written == nullptr) written = &ignored;
    *written = 0;
    struct stat st;
    if (fstat(fd, &st) < 0) return -errno;
    const bool socket = S_ISSOCK(st.st_mode);
    std::optional<NonBlocking> nonBlocking;
    if (!socket) {
        nonBlocking.emplace(fd);
        if (!nonBlocking->ok()) return -EBADF;
    }
    const uint64_t deadline = detail::monotonicUsec() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0) * 1000;
    SigpipeHeld sigpipe;
    int r = writeAll(fd, socket, static_cast<const char*>(data), size, deadline, written);
    if (r == -EPIPE && !socket) sigpipe.raised();
    return r;
}

int duplicateForPeerWrite(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? -errno : copy;
}

}  // namespace ipc
}  // namespace os
