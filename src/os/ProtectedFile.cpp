#include "os/ProtectedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Sysroot.h"

namespace os {
namespace {

// Changed by root, or by the user the daemon runs as: nobody the daemon
// does not already trust.
bool trustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

bool protectedDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && trustedOwner(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool protectedRegularFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && trustedOwner(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The host's canonical form of a path; empty (errno set) when it cannot be
// resolved.
std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string out = resolved;
    free(resolved);
    return out;
}

ProtectedFile missing(int error) {
    ProtectedFile f;
    f.result = ProtectedFile::MISSING;
    f.error = error;
    return f;
}

ProtectedFile refused(ProtectedFile::Result result, const std::string& where) {
    ProtectedFile f;
    f.result = result;
    f.where = where;
    return f;
}

bool below(const std::string& path, const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) return true;
    }
    return false;
}

}  // namespace

ProtectedFile openProtectedFile(const char* path, const std::vector<std::string>& dirs) {
    if (path == nullptr || path[0] != '/') return missing(EINVAL);
    std::string real = canonical(resolvePath(path));
    if (real.empty()) return missing(errno);
    // The top the walk starts from, resolved as the file was, so the two
    // compare as texts.
    std::string top = sysroot().empty() ? std::string() : canonical(sysroot());
    if (!sysroot().empty() && top.empty()) return missing(errno);
    if (top == "/") top.clear();
    if (real.compare(0, top.size(), top) != 0 || real.size() <= top.size() || real[top.size()] != '/') {
        return refused(ProtectedFile::OUTSIDE, real);
    }
    std::string platform = real.substr(top.size());
    if (!below(platform, dirs)) return refused(ProtectedFile::OUTSIDE, platform);

    // Each step holds the directory it checked, so what is checked is what
    // the next step opens in.
    int dir = ::open(top.empty() ? "/" : top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return missing(errno);
    struct stat st;
    if (::fstat(dir, &st) != 0 || !protectedDirectory(st)) {
        ::close(dir);
        return refused(ProtectedFile::UNPROTECTED_DIRECTORY, "/");
    }
    size_t start = 1;
    for (;;) {
        size_t end = platform.find('/', start);
        std::string name = platform.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            // The file itself, opened once; a FIFO planted here cannot block.
            int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            int error = errno;
            ::close(dir);
            if (fd < 0) return missing(error);
            if (::fstat(fd, &st) != 0 || !protectedRegularFile(st)) {
                ::close(fd);
                return refused(ProtectedFile::UNPROTECTED_FILE, platform);
            }
            ProtectedFile f;
            f.result = ProtectedFile::OPENED;
            f.fd = fd;
            f.where = platform;
            return f;
        }
        int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(dir);
        // A link that appeared since the path was resolved is refused here.
        if (next < 0) return missing(error);
        dir = next;
        if (::fstat(dir, &st) != 0 || !protectedDirectory(st)) {
            ::close(dir);
            return refused(ProtectedFile::UNPROTECTED_DIRECTORY, platform.substr(0, end));
        }
        start = end + 1;
    }
}

}  // namespace os
