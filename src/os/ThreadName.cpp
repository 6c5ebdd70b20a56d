#include "os/ThreadName.h"

#include <sys/prctl.h>

namespace os {
namespace {

// A thread's own copy; only that thread touches it.
thread_local std::string tName;
thread_local bool tNameKnown = false;

}  // namespace

void nameThread(const char* name) {
    std::string kept(name != nullptr ? name : "");
    if (kept.size() > 15) kept.resize(15);
    prctl(PR_SET_NAME, kept.c_str(), 0, 0, 0);
    tName = kept;
    tNameKnown = true;
}

const std::string& threadName() {
    if (!tNameKnown) {
        char name[17] = {};
        if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0) tName = name;
        tNameKnown = true;
    }
    return tName;
}

}  // namespace os
