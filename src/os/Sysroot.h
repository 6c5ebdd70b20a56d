// Where the platform's absolute paths live. ORVANE_SYSROOT, read once, names
// a directory that "/sys/...", "/dev/...", "/vendor/..." and the rest resolve
// under; "/proc/..." always means the real one. Unset, paths stand as given,
// which is the device.
#pragma once

#include <string>

namespace os {

// The sysroot directory without a trailing slash; empty on a device.
std::string sysroot();

// Replaces the sysroot for this process (the simulated board and tests use
// it); an empty text returns to the device layout.
void setSysroot(const std::string& dir);

// The path to hand to the real system for a platform path.
std::string resolvePath(const char* path);

}  // namespace os
