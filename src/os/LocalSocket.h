// Local sockets of the platform's services by name, as init creates them in
// the reserved socket namespace: the service "vold" listens on
// "/dev/socket/vold" (under the sysroot, like every platform path).
#pragma once

namespace os {

// The directory of the reserved namespace.
constexpr char kReservedSocketDir[] = "/dev/socket";

// A new socket of the type (SOCK_STREAM, ...) connected to the service's
// socket: the descriptor, or -1 with errno set (ENOENT when nothing is
// there, ECONNREFUSED when nobody listens, EINVAL for a name that is empty
// or would leave the directory).
int socketLocalClient(const char* name, int type);

}  // namespace os
