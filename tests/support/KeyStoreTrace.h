// The unify-key sequences in a board's trace, one short step per operation,
// so tests can assert the order a sequence promises:
//   "attach=1", "name=usid", "lock=1", "lock=0"   text writes that succeeded
//   "write[16]"                                   a key write and its size (bytes left out)
//   "exist?", "read?", "secure?"                  reads of those files
//   "sleep 100000"                                a pause, in microseconds
// Failed writes show as "attach!=1" (or "write![16]") so a test sees them too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/UnifyKeyAttributes.h"
#include "sim/Board.h"

namespace testsupport {

inline std::string unifyKeyFile(const std::string& path) {
    const std::string dir = UNIFYKEY_DIR;
    return path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : std::string();
}

// Every step of the trace, or only those of one thread (tid != 0).
inline std::vector<std::string> keySteps(const std::vector<sim::TraceEvent>& trace, pid_t tid = 0) {
    std::vector<std::string> steps;
    for (const sim::TraceEvent& e : trace) {
        if (tid != 0 && e.tid != tid) continue;
        if (e.op == sim::TraceEvent::SLEEP) {
            steps.push_back("sleep " + std::to_string(e.amount));
            continue;
        }
        std::string file = unifyKeyFile(e.path);
        if (file.empty()) continue;
        if (e.op == sim::TraceEvent::WRITE) {
            std::string mark = e.result < 0 ? "!" : "";
            if (file == "write") {
                steps.push_back("write" + mark + "[" + std::to_string(e.data.size()) + "]");
            } else {
                steps.push_back(file + mark + "=" + e.data);
            }
        } else if (e.op == sim::TraceEvent::READ) {
            steps.push_back(file + "?");
        }
    }
    return steps;
}

inline std::vector<std::string> keySteps(const sim::Board& board, pid_t tid = 0) {
    return keySteps(board.trace(), tid);
}

}  // namespace testsupport
