// The checks a client's loop-mount path passes before either road sends it
// to a volume service: the one set of rules for both, so neither carries a
// path the other refuses.
#pragma once

#include <stddef.h>

#include <string>

// The kernel's limits on a path and on one of its names.
constexpr size_t kMaxLoopPathLength = 4096;
constexpr size_t kMaxLoopNameLength = 255;

// True when the path may be sent: no control character (a line feed would
// end the command line and forge lines in the service's log, a zero byte
// would cut the path), at most kMaxLoopPathLength characters, and every name
// that follows a '/' at most kMaxLoopNameLength (a relative path's first
// name is the service's business). Logs why otherwise.
bool checkLoopMountPath(const std::string& path);
