// Process-level waits of the platform runtime.
#pragma once

namespace os {

// Blocks the calling thread for good without using the processor, as a
// thread that joined an IPC pool with no work does.
[[noreturn]] void waitForever();

// The signals that end a daemon in order: SIGTERM (systemd, kill) and
// SIGINT (Ctrl-C). Blocked in the calling thread and every thread it starts
// later, so no thread dies of them while waitForShutdownSignal() waits for
// them. Call before starting any thread.
void blockShutdownSignals();
// Waits for one of the blocked shutdown signals; returns its number.
int waitForShutdownSignal();
// A write to a peer that has gone (a closed pipe or socket) must fail with
// EPIPE rather than end the process: called first thing at start-up.
void ignoreSigpipe();
// Raises the soft limit on open descriptors to at least wanted, within the
// hard limit (a hard limit below it is as far as it goes). The limit the
// process has afterwards, or -1 when it cannot be read.
long raiseDescriptorLimit(unsigned long wanted);

}  // namespace os
