// The daemon's only road to the kernel. Every component calls these free
// functions instead of the C library, so the same code runs on a device, on a
// directory tree (ORVANE_SYSROOT) and on the simulated board, which installs
// a backend of its own.
#pragma once

#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// The backend interface. Paths are the platform's absolute paths
// ("/sys/class/display/mode"); a backend maps them as it sees fit. Results
// and errno follow the POSIX calls of the same name.
class Kernel {
public:
    virtual ~Kernel();

    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buf, size_t count);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    virtual int close(int fd);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int ioctl(int fd, unsigned long request, void* arg);
    virtual int fstat(int fd, struct stat* st);
    virtual int fstatfs(int fd, struct statfs* st);
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int fchmod(int fd, mode_t mode);
    virtual int stat(const char* path, struct stat* st);
    virtual int access(const char* path, int mode);
    virtual ssize_t readlink(const char* path, char* buf, size_t size);
    virtual int unlink(const char* path);

    virtual int socket(int domain, int type, int protocol);
    virtual int bind(int fd, const struct sockaddr* addr, socklen_t len);
    virtual int connect(int fd, const struct sockaddr* addr, socklen_t len);
    // connect(2) of an AF_UNIX socket to the socket file at a platform path,
    // mapped as open maps it; the mapped path may be longer than sun_path.
    virtual int connectUnix(int fd, const char* path);
    virtual int setsockopt(int fd, int level, int name, const void* value, socklen_t len);
    virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMs);
    // poll(2) whose time-out runs on this backend's clock, as sleeps do (a
    // wait for a peer's answer, not a wait for the world to happen).
    virtual int pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs);
    virtual ssize_t recv(int fd, void* buf, size_t count, int flags);
    virtual ssize_t send(int fd, const void* buf, size_t count, int flags);
    // eventfd(2), close-on-exec: a counter one thread writes to wake another
    // that polls it.
    virtual int eventfd(unsigned int initval, int flags);

    // Runs the program at a platform path (mapped as open maps it; a
    // relative path is refused with EINVAL) with the argument vector and
    // environment given, both null-terminated and handed over as they stand:
    // no shell, no PATH search. Standard input is /dev/null; the program
    // starts with no signal blocked or ignored. Waits for it: its wait
    // status, or -1 with errno when it could not be started.
    virtual int runProgram(const char* path, const char* const argv[], const char* const envp[]);

    virtual void sleepUs(uint64_t us);
    // Monotonic time in microseconds on this backend's clock.
    virtual uint64_t nowUs();

    // Told after the property store accepted a set; init reacts here.
    virtual void onPropertySet(const char* key, const char* value);
};

// The backend in use; the POSIX one unless another was installed.
Kernel& kernel();
// Installs a backend (not owned); null restores the POSIX backend.
void installKernel(Kernel* backend);

inline int open(const char* path, int flags, mode_t mode = 0) { return kernel().open(path, flags, mode); }
inline ssize_t read(int fd, void* buf, size_t count) { return kernel().read(fd, buf, count); }
inline ssize_t write(int fd, const void* buf, size_t count) { return kernel().write(fd, buf, count); }
inline int close(int fd) { return kernel().close(fd); }
inline off_t lseek(int fd, off_t offset, int whence) { return kernel().lseek(fd, offset, whence); }
inline int ioctl(int fd, unsigned long request, void* arg) { return kernel().ioctl(fd, request, arg); }
inline int fstat(int fd, struct stat* st) { return kernel().fstat(fd, st); }
inline int fstatfs(int fd, struct statfs* st) { return kernel().fstatfs(fd, st); }
inline int fsync(int fd) { return kernel().fsync(fd); }
inline int ftruncate(int fd, off_t length) { return kernel().ftruncate(fd, length); }
inline int fchmod(int fd, mode_t mode) { return kernel().fchmod(fd, mode); }
inline int stat(const char* path, struct stat* st) { return kernel().stat(path, st); }
inline int access(const char* path, int mode) { return kernel().access(path, mode); }
inline ssize_t readlink(const char* path, char* buf, size_t size) { return kernel().readlink(path, buf, size); }
inline int unlink(const char* path) { return kernel().unlink(path); }
inline int socket(int domain, int type, int protocol) { return kernel().socket(domain, type, protocol); }
inline int bind(int fd, const struct sockaddr* addr, socklen_t len) { return kernel().bind(fd, addr, len); }
inline int connect(int fd, const struct sockaddr* addr, socklen_t len) { return kernel().connect(fd, addr, len); }
inline int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    return kernel().setsockopt(fd, level, name, value, len);
}
inline int connectUnix(int fd, const char* path) { return kernel().connectUnix(fd, path); }
inline int poll(struct pollfd* fds, nfds_t count, int timeoutMs) { return kernel().poll(fds, count, timeoutMs); }
inline int pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs) { return kernel().pollUs(fds, count, timeoutUs); }
inline ssize_t recv(int fd, void* buf, size_t count, int flags) { return kernel().recv(fd, buf, count, flags); }
inline ssize_t send(int fd, const void* buf, size_t count, int flags) { return kernel().send(fd, buf, count, flags); }
inline int eventfd(unsigned int initval, int flags) { return kernel().eventfd(initval, flags); }
inline int runProgram(const char* path, const char* const argv[], const char* const envp[]) {
    return kernel().runProgram(path, argv, envp);
}
// The same with the words and the environment's entries as strings.
int runProgram(const char* path, const std::vector<std::string>& argv, const std::vector<std::string>& envp);
inline void sleepUs(uint64_t us) { kernel().sleepUs(us); }
inline void sleepMs(uint64_t ms) { kernel().sleepUs(ms * 1000); }
inline uint64_t nowUs() { return kernel().nowUs(); }

}  // namespace os
