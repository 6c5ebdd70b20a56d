/*
 * Validates a service name, then opens a socket and connects it to that name's path; on failure
 * nothing stays open and errno tells why.
 */
#include "os/LocalSocket.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "os/Kernel.h"

namespace os {

int socketLocalClient(const char* name, int type) {
    // A name is one file of the directory, never a path.
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = os::socket(AF_UNIX, type, 0);
    if (fd < 0) return -1;
    std::string path = std::string(kReservedSocketDir) + "/" + name;
    if (os::connectUnix(fd, path.c_str()) < 0) {
        // Closing may overwrite errno, so the connect error is kept across it.
        int err = errno;
        os::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace os
