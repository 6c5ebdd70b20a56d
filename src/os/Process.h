// Process-level waits of the platform runtime.
#pragma once

namespace os {

// Blocks the calling thread for good without using the processor, as a
// thread that joined an IPC pool with no work does.
[[noreturn]] void waitForever();

// A write to a peer that has gone (a closed pipe or socket) must fail with
// EPIPE rather than end the process: called first thing at start-up.
void ignoreSigpipe();

}  // namespace os
