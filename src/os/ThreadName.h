// The calling thread's name, as the kernel shows it (ps -L, /proc/*/task/*/comm)
// and as the board's trace records it. Each thread names itself where it
// starts; an unnamed thread keeps the name of the thread that created it.
#pragma once

#include <sys/types.h>

#include <string>

namespace os {

// Names the calling thread (the kernel keeps the first 15 bytes).
void nameThread(const char* name);
// The calling thread's name: the one it gave itself, else the kernel's at
// the first call (kept per thread, so the call is cheap).
const std::string& threadName();
// The calling thread's id: asked of the kernel once per thread, and again
// in a fork's child, whose one thread has an id of its own.
pid_t threadId();

}  // namespace os
