// What the board records of every operation, and the faults it can inject
// into them.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace sim {

// One entry of the board's trace.
struct TraceEvent {
    enum Op {
        OPEN,
        READ,
        WRITE,
        CLOSE,
        IOCTL,
        LSEEK,
        STAT,
        ACCESS,
        UNLINK,
        PROPERTY_SET,
        SLEEP,
        EXEC,  // a program was run (path: the program, data: its argument vector)
        UEVENT,
        FLASH_UNERASED_WRITE,  // a write that reached flash bytes not erased since their last write
        SERVICE,               // init started or stopped a service (path: name, data: "running"/"stopped")
        FSYNC,                 // a file's data was flushed to its device
        TRUNCATE,              // a file was cut to `amount` bytes
    };
    Op op;
    std::string path;   // the platform path, property key or service name
    std::string data;   // bytes written or read, property value, argument vector
    long result = 0;    // the call's result (-1 with err on failure)
    int err = 0;        // errno of a failed call
    unsigned long request = 0;  // ioctl request
    uint64_t amount = 0;        // sleep in microseconds, seek offset
    pid_t tid = 0;              // the thread that made the call
    std::string thread{};       // its name, as the kernel shows it
    // When it was recorded, real monotonic time: never less than the entry
    // before. A sleep is recorded as it starts, any other call once done.
    uint64_t atUs = 0;
    uint64_t durUs = 0;  // real time a sleep holds its thread from atUs on (scaled by the board's clock)
};

const char* traceOpName(TraceEvent::Op op);
// The entry of one operation on a path; err is kept only when it failed.
TraceEvent traceEvent(TraceEvent::Op op, const std::string& path, long result, int err);

// A fault to inject on a path, for regular files and virtual nodes alike.
struct Fault {
    enum Kind {
        OPEN_FAILS,   // open returns -1 with err
        READ_FAILS,   // read returns -1 with err
        WRITE_FAILS,  // write returns -1 with err
        SHORT_READ,   // read returns at most `bytes`
        SHORT_WRITE,  // write takes at most `bytes`
        IOCTL_FAILS,  // ioctl returns -1 with err
        FSYNC_FAILS,  // fsync returns -1 with err
    };
    Kind kind;
    int times = 1;     // how many calls it hits before it is spent; -1 for ever
    int err = EIO;
    size_t bytes = 0;  // for the short kinds
};

}  // namespace sim
