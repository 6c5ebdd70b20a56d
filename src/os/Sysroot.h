// Where the platform's absolute paths live. ORVANE_SYSROOT, read once, names
// a directory that "/sys/...", "/dev/...", "/vendor/..." and the rest resolve
// under; "/proc/..." always means the real one. Unset, paths stand as given,
// which is the device.
#pragma once

#include <string>

namespace os {

// The sysroot directory without a trailing slash; empty on a device. The
// reference stays valid for the life of the process.
const std::string& sysroot();

// Replaces the sysroot for this process (the simulated board and tests use
// it); an empty text returns to the device layout.
void setSysroot(const std::string& dir);

// An absolute path with "." and ".." resolved by its text alone and repeated
// slashes folded: "/sys/../dev//x/." is "/dev/x". ".." at the top stays at
// the top, as the kernel treats it, so the result never climbs above "/".
// A relative path is returned unchanged.
std::string lexicalPath(const std::string& path);

// True when the path, taken lexically, is the real process table.
bool isProcPath(const std::string& path);

// The path to hand to the real system for a platform path: under a sysroot,
// its lexical form inside the sysroot, so no platform path reaches outside it
// by its text; on the device, the path as given.
std::string resolvePath(const char* path);

}  // namespace os
