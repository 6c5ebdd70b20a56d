// Opening a file the daemon takes code from: only when nobody but root (or
// this process's own user, as on a development sysroot) can change it or
// any directory on the way to it, and only the very file that was checked.
//
// Stateless; any thread. It works on the real file system whatever kernel
// backend is installed: what it opens is handed to the dynamic loader, which
// knows no other.
#pragma once

#include <string>
#include <vector>

namespace os {

struct ProtectedFile {
    enum Result {
        OPENED,
        MISSING,                // the path or a part of it cannot be opened; error says why
        OUTSIDE,                // it resolves outside the directories allowed
        UNPROTECTED_DIRECTORY,  // a directory on the way is not protected
        UNPROTECTED_FILE,       // the file is not a regular file only root can change
    };
    Result result = MISSING;
    int fd = -1;        // OPENED: read-only and close-on-exec, the caller's to close
    int error = 0;      // MISSING: the errno
    std::string where;  // the resolved path, or the directory at fault (platform paths where they are in the sysroot)
};

// Links in the platform path are resolved first, and the resolved path must
// lie below one of dirs (platform directories ending in "/"). Then, one step
// at a time without following links, every directory from the top of the
// sysroot ("/" on a device; the sysroot directory itself is checked, the
// host's directories above it are not: whoever chose the sysroot owns them)
// down to the file must be owned by root or this process's user and not be
// writable by its group or others, sticky or not; last the file, opened with
// O_NOFOLLOW, must be a regular file with the same owners and no group or
// other write permission.
ProtectedFile openProtectedFile(const char* path, const std::vector<std::string>& dirs);

}  // namespace os
