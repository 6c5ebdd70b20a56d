// Where services' sockets live and how to reach them. A service named N
// listens on <sysroot>/dev/socket/<file name of N>; both ends derive the path
// from the name alone, so nothing has to be registered anywhere.
#pragma once

#include <stddef.h>

#include <string>

namespace os {
namespace ipc {

// Longest socket file name. Together with "/proc/self/fd/<n>/" it still fits
// sun_path, which is what lets a socket live in a directory of any depth.
constexpr size_t kMaxSocketNameLength = 80;

// The file name for a service: characters outside [A-Za-z0-9._@-] become '_'
// (so "::" and "/" in HIDL names never make directories) and a leading '.'
// becomes '_'. A name longer than kMaxSocketNameLength keeps its first
// characters and ends in '-' and 16 hex digits of a hash of the whole
// service name. Empty for an empty service name.
std::string socketNameFor(const std::string& serviceName);

// <sysroot>/dev/socket/<socketNameFor(serviceName)>; empty for an empty name.
// The path may be longer than sun_path: bind and connect through the two
// functions below.
std::string socketPathFor(const std::string& serviceName);

// bind(2)/connect(2) of an AF_UNIX socket to a path of any length. A path that
// does not fit sun_path is reached as /proc/self/fd/<dir fd>/<name>, with the
// directory opened for just that call. 0 or a negative errno.
int bindUnixSocket(int fd, const std::string& path);
int connectUnixSocket(int fd, const std::string& path);

}  // namespace ipc
}  // namespace os
