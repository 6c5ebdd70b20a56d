#include "os/Kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "os/Sysroot.h"
#include "os/ipc/Socket.h"

namespace os {
namespace {

// The POSIX backend: the real system calls, on sysroot-mapped paths, with the
// caller's flags unchanged.
Kernel gPosixKernel;
// The release store and acquire load pair up, so a thread that sees a new backend also sees it
// fully constructed.
std::atomic<Kernel*> gKernel{&gPosixKernel};

}  // namespace

Kernel::~Kernel() = default;

// Close-on-exec is added to the caller's flags, which keeps the descriptor out of programs started
// through system().
int Kernel::open(const char* path, int flags, mode_t mode) {
    std::string real = resolvePath(path);
    return ::open(real.c_str(), flags | O_CLOEXEC, mode);
}

ssize_t Kernel::read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t Kernel::write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int Kernel::close(int fd) { return ::close(fd); }
off_t Kernel::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int Kernel::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int Kernel::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int Kernel::fstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }
int Kernel::fsync(int fd) { return ::fsync(fd); }
int Kernel::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Kernel::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int Kernel::stat(const char* path, struct stat* st) {
    std::string real = resolvePath(path);
    return ::stat(real.c_str(), st);
}

int Kernel::access(const char* path, int mode) {
    std::string real = resolvePath(path);
    return ::access(real.c_str(), mode);
}

// The link's own path is mapped, but its target comes back as stored, and readlink adds no
// terminating zero.
ssize_t Kernel::readlink(const char* path, char* buf, size_t size) {
    std::string real = resolvePath(path);
    return ::readlink(real.c_str(), buf, size);
}

int Kernel::unlink(const char* path) {
    std::string real = resolvePath(path);
    return ::unlink(real.c_str());
}

int Kernel::socket(int domain, int type, int protocol) { return ::socket(domain, type | SOCK_CLOEXEC, protocol); }
// The address goes through unmapped, even for AF_UNIX; connectUnix is the call that maps a socket
// path.
int Kernel::bind(int fd, const struct sockaddr* addr, socklen_t len) { return ::bind(fd, addr, len); }
int Kernel::connect(int fd, const struct sockaddr* addr, socklen_t len) { return ::connect(fd, addr, len); }
int Kernel::setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    return ::setsockopt(fd, level, name, value, len);
}
int Kernel::connectUnix(int fd, const char* path) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    // The helper reports failure as a negative errno, turned here into the POSIX form of -1 with
    // errno set.
    int r = ipc::connectUnixSocket(fd, resolvePath(path));
    if (r < 0) {
        errno = -r;
        return -1;
    }
    return 0;
}

int Kernel::poll(struct pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

int Kernel::pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs) {
    // Rounded up, so a short wait never turns into a busy poll of 0 ms.
    uint64_t ms = (timeoutUs + 999) / 1000;
    // poll takes an int and reads a negative one as no time limit, so waits beyond about 24.8 days
    // are capped. A wait of 1500 us becomes 2 ms, and 0 stays 0.
    if (ms > static_cast<uint64_t>(INT32_MAX)) ms = INT32_MAX;
    return ::poll(fds, count, static_cast<int>(ms));
}
ssize_t Kernel::recv(int fd, void* buf, size_t count, int flags) { return ::recv(fd, buf, count, flags); }
ssize_t Kernel::send(int fd, const void* buf, size_t count, int flags) { return ::send(fd, buf, count, flags); }

int Kernel::eventfd(unsigned int initval, int flags) { return ::eventfd(initval, flags | EFD_CLOEXEC); }

int Kernel::runProgram(const char* path, const char* const argv[], const char* const envp[]) {
    if (path == nullptr || argv == nullptr || envp == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    std::string real = resolvePath(path);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The daemon blocks its shutdown signals and ignores SIGPIPE; exec keeps
    // both, and a program must not inherit them.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int err = posix_spawn(&pid, real.c_str(), &actions, &attr, const_cast<char* const*>(argv),
                          const_cast<char* const*>(envp));
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        errno = err;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

void Kernel::sleepUs(uint64_t us) {
    // A pause is as long as asked: the kernel's default slack lets each
    // sleep run up to 50 us over, which the display's settle pauses add up.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    struct timespec req;
    req.tv_sec = static_cast<time_t>(us / 1000000);
    req.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

uint64_t Kernel::nowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Nothing reacts to a property here; a backend that plays init overrides this.
void Kernel::onPropertySet(const char*, const char*) {}

int runProgram(const char* path, const std::vector<std::string>& argv, const std::vector<std::string>& envp) {
    std::vector<const char*> args;
    for (const std::string& word : argv) args.push_back(word.c_str());
    args.push_back(nullptr);
    std::vector<const char*> env;
    for (const std::string& entry : envp) env.push_back(entry.c_str());
    env.push_back(nullptr);
    return kernel().runProgram(path, args.data(), env.data());
}

Kernel& kernel() { return *gKernel.load(std::memory_order_acquire); }

// The pointer is not owned, so a backend must outlive its last use by any thread.
void installKernel(Kernel* backend) {
    gKernel.store(backend != nullptr ? backend : &gPosixKernel, std::memory_order_release);
}

}  // namespace os
