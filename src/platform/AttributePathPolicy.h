// What a client may reach through the attribute-file requests (readSysfs,
// writeSysfs and its counted form). Those calls exist to reach driver
// attributes, and the daemon runs as root: a path is admitted when it is
// absolute and, once ".", ".." and symbolic links are resolved, lies under
// "/sys/" or under an entry of the trust settings' attr_allow list
// (os/TrustSettings.h; empty by default), and outside the key store's
// attribute directory and device node: keys are reached only through the key
// methods, under the key store's lock and without their values in the log.
// Links are resolved, not refused, because sysfs itself is made of them.
//
// Resolution happens among the platform's paths: on a board or a sysroot an
// absolute link target starts again at the sysroot, never at the real root.
// The daemon's own fixed paths do not pass through here.
//
// Any thread may call in; the policy holds no state (the allow list is read
// from the settings file on every request that needs it).
#pragma once

#include <string>

class AttributePathPolicy {
public:
    // True when the calling client may reach the path; *resolved is then the
    // path to open, with no link or "." or ".." left in it. A refusal logs an
    // error line naming the operation, the path and the caller.
    bool admit(const char* operation, const std::string& path, std::string* resolved) const;

    // Resolves an absolute platform path: false when it is relative, holds a
    // zero byte, is longer than PATH_MAX or loops through links.
    static bool resolve(const std::string& path, std::string* resolved);

private:
    bool isAllowed(const std::string& resolved) const;
};
