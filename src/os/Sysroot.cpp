#include "os/Sysroot.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace os {
namespace {

std::mutex gSysrootLock;
bool gSysrootRead = false;
std::string gSysroot;

std::string trimmed(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/") dir.clear();
    return dir;
}

}  // namespace

std::string sysroot() {
    std::lock_guard<std::mutex> lock(gSysrootLock);
    if (!gSysrootRead) {
        const char* env = getenv("ORVANE_SYSROOT");
        gSysroot = trimmed(env != nullptr ? env : "");
        gSysrootRead = true;
    }
    return gSysroot;
}

void setSysroot(const std::string& dir) {
    std::lock_guard<std::mutex> lock(gSysrootLock);
    gSysroot = trimmed(dir);
    gSysrootRead = true;
}

std::string resolvePath(const char* path) {
    if (path == nullptr) return std::string();
    // Relative paths and the real process table are never mapped.
    if (path[0] != '/' || strncmp(path, "/proc/", 6) == 0 || strcmp(path, "/proc") == 0) return path;
    return sysroot() + path;
}

}  // namespace os
