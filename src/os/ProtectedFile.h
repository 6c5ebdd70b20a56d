// Opening a file the daemon takes its code or its trust from: only when
// nobody but root (or this process's own user, as on a development sysroot)
// can change it or any directory on the way to it, and only the very file
// that was checked.
//
// Stateless; any thread. It works on the real file system whatever kernel
// backend is installed: what it opens is handed to the dynamic loader, which
// knows no other, or read by the daemon itself.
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
    int fd = -1;                  // OPENED: read-only and close-on-exec, the caller's to close
    int error = 0;                // MISSING: the errno (ELOOP: a link at the end, where none may be)
    std::string where;            // the resolved path, or the directory at fault (platform paths where they are in the sysroot)
    const char* fault = nullptr;  // UNPROTECTED_*: what is wrong ("writable by group or others", ...)
};

// Which tree a path names.
enum class ProtectedTree {
    PLATFORM,  // a platform path: checked from the top of the sysroot ("/" on a device) down
    HOST,      // the host's own path, checked from its "/" down whatever the sysroot
};

// What a link at the path's end stands for.
enum class FinalLink {
    FOLLOWED,  // resolved with the rest: where it leads is what counts
    REFUSED,   // the file is the name itself: a link there is MISSING with ELOOP
};

// Links in the path (in its directories only, with FinalLink::REFUSED) are
// resolved first; the resolved path must lie in the tree and, when dirs is
// not empty, below one of dirs (directories of the tree ending in "/").
// Then, one step at a time without following links, every directory from
// the top of the tree (on a sysroot the sysroot directory itself is
// checked, the host's directories above it are not: whoever chose the
// sysroot owns them) down to the file must be owned by root or this
// process's user and not be writable by its group or others, sticky or not;
// last the file, opened with O_NOFOLLOW, must be a regular file with the
// same owners and no group or other write permission. A file that is not
// there is MISSING whatever the directories above it.
ProtectedFile openProtectedFile(const char* path, ProtectedTree tree, FinalLink link,
                                const std::vector<std::string>& dirs);

// A platform path whose links are followed: code the daemon loads.
inline ProtectedFile openProtectedFile(const char* path, const std::vector<std::string>& dirs) {
    return openProtectedFile(path, ProtectedTree::PLATFORM, FinalLink::FOLLOWED, dirs);
}

}  // namespace os
