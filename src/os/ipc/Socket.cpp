/*
 * Turns a service name into the path of its Unix socket and binds or connects a caller's
 * descriptor to such a path. Naming is a pure function of the service name and the resolved
 * directory, so a server and a client that pass the same name arrive at the same file. Binding and
 * connecting share one address builder, which also copes with paths longer than sun_path, and both
 * return 0 or a negative errno.
 */
#include "os/ipc/Socket.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/LocalSocket.h"
#include "os/Sysroot.h"

namespace os {
namespace ipc {
namespace {

bool keptInName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '@' || c == '-';
}

// FNV-1a: stable across builds and machines, which is all a file name needs.
uint64_t nameHash(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // The unsigned type matters: a sign-extended byte above 0x7f would flip the upper bits of the
    // hash.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Fills in the address and returns what op returns; op must use the address before it returns, as
// it lives on this stack.
template <typename Op>
int withAddress(const std::string& path, Op op) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty()) return -EINVAL;
    // Strictly less, to leave room for the terminating NUL: with a 108-byte sun_path, 107
    // characters still fit.
    if (path.size() < sizeof(addr.sun_path)) {
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        return op(addr);
    }
    // Too long for sun_path: name the file relative to its directory through
    // the directory's descriptor, which keeps this per call and thread-safe
    // (unlike fchdir, which moves the whole process).
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -ENAMETOOLONG;
    std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -errno;
    std::string viaFd = "/proc/self/fd/" + std::to_string(dirFd) + "/" + base;
    int result;
    if (viaFd.size() >= sizeof(addr.sun_path)) {
        result = -ENAMETOOLONG;
    } else {
        memcpy(addr.sun_path, viaFd.c_str(), viaFd.size() + 1);
        // The descriptor must stay open until op is done, because the kernel resolves the /proc
        // path through it.
        result = op(addr);
    }
    ::close(dirFd);
    return result;
}

}  // namespace

std::string socketNameFor(const std::string& serviceName) {
    if (serviceName.empty()) return std::string();
    std::string name;
    name.reserve(serviceName.size());
    // Works byte by byte, so "a/b c" becomes "a_b_c" and a two-byte UTF-8 character becomes two
    // underscores.
    for (char c : serviceName) name += keptInName(c) ? c : '_';
    // "." and ".." name directories, and hidden files would only confuse.
    if (name[0] == '.') name[0] = '_';
    if (name.size() > kMaxSocketNameLength) {
        char suffix[18];
        // One dash, 16 hex digits and the NUL fill the 18 bytes. Hashing the unaltered name keeps
        // long names apart that share their kept prefix.
        snprintf(suffix, sizeof(suffix), "-%016llx", static_cast<unsigned long long>(nameHash(serviceName)));
        name.resize(kMaxSocketNameLength - strlen(suffix));
        name += suffix;
    }
    return name;
}

std::string socketPathFor(const std::string& serviceName) {
    std::string name = socketNameFor(serviceName);
    if (name.empty()) return std::string();
    return os::resolvePath(os::kReservedSocketDir) + "/" + name;
}

int bindUnixSocket(int fd, const std::string& path) {
    return withAddress(path, [fd](const struct sockaddr_un& addr) {
        return ::bind(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr)) < 0 ? -errno : 0;
    });
}

int connectUnixSocket(int fd, const std::string& path) {
    return withAddress(path, [fd](const struct sockaddr_un& addr) {
        int r;
        do {
            r = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr));
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : 0;
    });
}

}  // namespace ipc
}  // namespace os
