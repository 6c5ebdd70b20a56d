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

// Why a file or directory could be changed by someone the daemon does not
// already trust (root, or the user it runs as), or null when it cannot.
const char* faultOf(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return "not owned by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    return nullptr;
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

// The canonical form of the directories, the last name kept as it is.
std::string canonicalDirectories(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return std::string();
    }
    std::string dir = canonical(slash == 0 ? std::string("/") : path.substr(0, slash));
    if (dir.empty()) return std::string();
    return (dir == "/" ? std::string() : dir) + "/" + name;
}

ProtectedFile missing(int error) {
    ProtectedFile f;
    f.result = ProtectedFile::MISSING;
    f.error = error;
    return f;
}

ProtectedFile refused(ProtectedFile::Result result, const std::string& where, const char* fault = nullptr) {
    ProtectedFile f;
    f.result = result;
    f.where = where;
    f.fault = fault;
    return f;
}

bool below(const std::string& path, const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) return true;
    }
    return false;
}

// Notes the first directory at fault in *first (OPENED while there is none).
void checkDirectory(int dir, const std::string& where, ProtectedFile* first) {
    if (first->result != ProtectedFile::OPENED) return;
    struct stat st;
    const char* fault = ::fstat(dir, &st) != 0 ? "not to be examined" : faultOf(st);
    if (fault != nullptr) *first = refused(ProtectedFile::UNPROTECTED_DIRECTORY, where, fault);
}

// The file at the end of the walk, in the directory dir (which it closes).
ProtectedFile openLast(int dir, const std::string& name, const std::string& platform, const ProtectedFile& first) {
    // Below a directory at fault the file is only looked for, not opened
    // (opening a device node can act); a FIFO planted here cannot block.
    const bool checked = first.result == ProtectedFile::OPENED;
    int flags = checked ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.c_str(), flags);
    int error = errno;
    ::close(dir);
    if (fd < 0) return missing(error);
    if (!checked) {
        ::close(fd);
        return first;
    }
    struct stat st;
    const char* fault = ::fstat(fd, &st) != 0 ? "not to be examined" : nullptr;
    if (fault == nullptr) fault = S_ISREG(st.st_mode) ? faultOf(st) : "not a regular file";
    if (fault != nullptr) {
        ::close(fd);
        return refused(ProtectedFile::UNPROTECTED_FILE, platform, fault);
    }
    ProtectedFile f;
    f.result = ProtectedFile::OPENED;
    f.fd = fd;
    f.where = platform;
    return f;
}

// The walk down a path without links, from the directory top (empty: "/").
// Each step holds the directory it checked, so what is checked is what the
// next step opens in; a link that appeared since the path was resolved is
// refused on the way.
ProtectedFile walk(const std::string& top, const std::string& platform) {
    int dir = ::open(top.empty() ? "/" : top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return missing(errno);
    ProtectedFile first;
    first.result = ProtectedFile::OPENED;
    checkDirectory(dir, "/", &first);
    size_t start = 1;
    for (;;) {
        size_t end = platform.find('/', start);
        if (end == std::string::npos) return openLast(dir, platform.substr(start), platform, first);
        std::string name = platform.substr(start, end - start);
        int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(dir);
        if (next < 0) return missing(error);
        dir = next;
        checkDirectory(dir, platform.substr(0, end), &first);
        start = end + 1;
    }
}

}  // namespace

ProtectedFile openProtectedFile(const char* path, ProtectedTree tree, FinalLink link,
                                const std::vector<std::string>& dirs) {
    if (path == nullptr || path[0] != '/') return missing(EINVAL);
    const bool host = tree == ProtectedTree::HOST;
    std::string given = host ? lexicalPath(path) : resolvePath(path);
    std::string real = link == FinalLink::FOLLOWED ? canonical(given) : canonicalDirectories(given);
    if (real.empty()) return missing(errno);
    // The top the walk starts from, resolved as the file was, so the two
    // compare as texts.
    std::string top = host || sysroot().empty() ? std::string() : canonical(sysroot());
    if (!host && !sysroot().empty() && top.empty()) return missing(errno);
    if (top == "/") top.clear();
    if (real.compare(0, top.size(), top) != 0 || real.size() <= top.size() || real[top.size()] != '/') {
        return refused(ProtectedFile::OUTSIDE, real);
    }
    std::string platform = real.substr(top.size());
    if (!dirs.empty() && !below(platform, dirs)) return refused(ProtectedFile::OUTSIDE, platform);
    return walk(top, platform);
}

}  // namespace os
