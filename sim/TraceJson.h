// The board's trace as trace-event JSON, the format timeline viewers open
// (Perfetto, chrome://tracing): one event per operation, in the trace's
// order, a sleep as a complete event ("X") that lasts as long as it held its
// thread, every other operation as an instant ("i"), and one metadata event
// ("M") per thread naming it.
//
// Times are the trace's own, in microseconds of the host's monotonic clock;
// "tid" is the thread's kernel id, as the daemon's log lines show it. A
// path or data that is UTF-8 text goes in args "path" and "data" as it is
// (JSON escaping keeps control characters, quotes and backslashes); bytes
// that are not go in "path_hex" and "data_hex" instead, so either way the
// exact bytes come back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "sim/Trace.h"

namespace sim {

std::string traceJson(const std::vector<TraceEvent>& events, pid_t pid);

}  // namespace sim
