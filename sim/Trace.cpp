/*
 * Gives each trace operation its printed name and builds the part of an entry that operations on a
 * path share. Neither function keeps state, and the fields not passed in keep their defaults.
 */
#include "sim/Trace.h"

namespace sim {

const char* traceOpName(TraceEvent::Op op) {
    switch (op) {
        case TraceEvent::OPEN: return "OPEN";
        case TraceEvent::READ: return "READ";
        case TraceEvent::WRITE: return "WRITE";
        case TraceEvent::CLOSE: return "CLOSE";
        case TraceEvent::IOCTL: return "IOCTL";
        case TraceEvent::LSEEK: return "LSEEK";
        case TraceEvent::STAT: return "STAT";
        case TraceEvent::ACCESS: return "ACCESS";
        case TraceEvent::UNLINK: return "UNLINK";
        case TraceEvent::PROPERTY_SET: return "PROPERTY_SET";
        case TraceEvent::SLEEP: return "SLEEP";
        case TraceEvent::EXEC: return "EXEC";
        case TraceEvent::UEVENT: return "UEVENT";
        case TraceEvent::FLASH_UNERASED_WRITE: return "FLASH_UNERASED_WRITE";
        case TraceEvent::SERVICE: return "SERVICE";
        case TraceEvent::FSYNC: return "FSYNC";
        case TraceEvent::TRUNCATE: return "TRUNCATE";
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn of a
    // missing one.
    return "?";
}

TraceEvent traceEvent(TraceEvent::Op op, const std::string& path, long result, int err) {
    TraceEvent e;
    e.op = op;
    e.path = path;
    e.result = result;
    // errno may be stale after a success: result 5 with err 2 is recorded with err 0.
    e.err = result < 0 ? err : 0;
    return e;
}

}  // namespace sim
