#include "os/TrustedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Kernel.h"
#include "os/Sysroot.h"

namespace os {
namespace {

// Why a file or directory cannot be trusted, or null when it can.
const char* untrusted(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return "not owned by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    return nullptr;
}

// Every directory from "/" down to the file's own.
int checkDirectories(const std::string& path, std::string* why) {
    for (size_t slash = 0; slash != std::string::npos && slash < path.size(); slash = path.find('/', slash + 1)) {
        std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct stat st;
        if (os::stat(dir.c_str(), &st) != 0) {
            int err = errno;
            *why = dir + ": " + strerror(err);
            return -err;
        }
        const char* wrong = S_ISDIR(st.st_mode) ? untrusted(st) : "not a directory";
        if (wrong != nullptr) {
            *why = dir + " is " + wrong;
            return -EPERM;
        }
    }
    return 0;
}

int readBounded(int fd, size_t max, std::string* text, std::string* why) {
    text->clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = os::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            *why = std::string("read: ") + strerror(err);
            return -err;
        }
        if (n == 0) return 0;
        if (text->size() + static_cast<size_t>(n) > max) {
            *why = "longer than " + std::to_string(max) + " bytes";
            return -EFBIG;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

int readTrustedFile(const char* path, size_t max, std::string* text, std::string* why) {
    why->clear();
    std::string lexical = lexicalPath(path);
    // O_NONBLOCK: a FIFO put in its place must not hold the daemon at open.
    int fd = os::open(lexical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return -ENOENT;
        *why = err == ELOOP ? std::string("a symbolic link") : std::string(strerror(err));
        return -err;
    }
    struct stat st;
    int r = 0;
    if (os::fstat(fd, &st) != 0) {
        r = -errno;
        *why = std::string("fstat: ") + strerror(-r);
    } else if (!S_ISREG(st.st_mode)) {
        r = -EPERM;
        *why = "not a regular file";
    } else if (const char* wrong = untrusted(st)) {
        r = -EPERM;
        *why = wrong;
    }
    if (r == 0) r = checkDirectories(lexical, why);
    if (r == 0) r = readBounded(fd, max, text, why);
    os::close(fd);
    if (r != 0) text->clear();
    return r;
}

}  // namespace os
