// Process-level waits of the platform runtime.
#pragma once

namespace os {

// Blocks the calling thread for good without using the processor, as a
// thread that joined an IPC pool with no work does.
[[noreturn]] void waitForever();

}  // namespace os
