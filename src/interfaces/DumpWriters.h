// What the caller's descriptor did not take at once of a dump's report goes
// to it from a thread of its own, so a caller that does not read its dump
// costs the binder thread (and every other client of normal mode) nothing.
// Each writer holds the rest of one report (the report is built whole, within
// the dump's buffers, before it is handed over) and ends within the write
// bound (kPeerWriteTimeoutMs); at most kMaxDumpWriters write at once, and a
// report beyond that is dropped with a log line.
//
// Threads: hand() is called by the binder thread; each report is written on
// its own thread, which this object joins: the next hand() joins those that
// ended, the destructor all of them. mLock guards the writer list.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "os/ThreadAnnotations.h"

namespace android {

constexpr size_t kMaxDumpWriters = 4;

class DumpWriters {
public:
    DumpWriters() = default;
    ~DumpWriters();
    DumpWriters(const DumpWriters&) = delete;
    DumpWriters& operator=(const DumpWriters&) = delete;

    // Writes the report to a descriptor of its own for fd's file (the caller
    // keeps and closes fd). False, with a log line, when the report is not
    // written: all writers busy, or no descriptor or thread could be had.
    bool hand(int fd, std::string report);

private:
    struct Writer {
        pthread_t thread;
        int fd = -1;  // the writer's own descriptor, closed by its thread
        std::string report;
        std::atomic<bool> done{false};
    };
    static void* run(void* arg);
    // Joins the writers that have ended. With mLock held.
    void reapLocked();

    std::mutex mLock;
    std::list<std::unique_ptr<Writer>> mWriters;  // guarded by mLock
};

}  // namespace android
