// Writing to a descriptor a client handed over (the dump's output). The
// client decides where it leads and whether anyone reads it, so a write may
// never block the thread that serves calls for longer than a bound, and a
// reader that went away is an error, not the end of the process.
#pragma once

#include <stddef.h>

namespace os {
namespace ipc {

// How long a dump may wait for its reader altogether.
constexpr int kPeerWriteTimeoutMs = 2000;

// Writes all size bytes, waiting at most timeoutMs in total for the reader
// to make room (0: writes what the descriptor takes at once). 0 when
// everything was written; -ETIMEDOUT when the time ran out first, -EPIPE
// when the reader is gone, another negative errno otherwise. Part of the
// data may have been written in every failure case; written, when given,
// says how much.
int writeToPeer(int fd, const void* data, size_t size, int timeoutMs = kPeerWriteTimeoutMs,
                size_t* written = nullptr);

// A descriptor of our own (close-on-exec) for the file fd refers to, so a
// write can go on after the caller closed its fd; or a negative errno.
int duplicateForPeerWrite(int fd);

}  // namespace ipc
}  // namespace os
