#include "os/Sysroot.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace os {
namespace {

// Every platform path and property read asks for the sysroot, on every
// serving thread at once, so reading it takes no lock: each value set is
// published whole through gCurrent and kept for the life of the process
// (a reader may still hold the one before; values are set a handful of
// times, by the board and tests).
std::mutex gSysrootLock;
std::deque<std::string> gValues;  // guarded by gSysrootLock; never shrinks
std::atomic<const std::string*> gCurrent{nullptr};

std::string trimmed(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/") dir.clear();
    return dir;
}

const std::string* publishLocked(std::string dir) {
    gValues.push_back(trimmed(std::move(dir)));
    const std::string* value = &gValues.back();
    gCurrent.store(value, std::memory_order_release);
    return value;
}

}  // namespace

const std::string& sysroot() {
    const std::string* value = gCurrent.load(std::memory_order_acquire);
    if (value != nullptr) return *value;
    std::lock_guard<std::mutex> lock(gSysrootLock);
    value = gCurrent.load(std::memory_order_relaxed);
    if (value != nullptr) return *value;
    const char* env = getenv("ORVANE_SYSROOT");
    return *publishLocked(env != nullptr ? env : "");
}

void setSysroot(const std::string& dir) {
    std::lock_guard<std::mutex> lock(gSysrootLock);
    publishLocked(dir);
}

std::string lexicalPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    if (out.empty()) out = "/";
    // A trailing slash asks for a directory; keep that meaning.
    if (path.back() == '/' && out != "/") out += '/';
    return out;
}

bool isProcPath(const std::string& path) {
    std::string lexical = lexicalPath(path);
    return lexical == "/proc" || lexical.compare(0, 6, "/proc/") == 0;
}

std::string resolvePath(const char* path) {
    if (path == nullptr) return std::string();
    // Relative paths are never mapped.
    if (path[0] != '/') return path;
    // On the device the kernel resolves the path as it stands.
    const std::string& root = sysroot();
    if (root.empty()) return path;
    // Under a sysroot ".." is taken by the text, before the kernel sees it, so
    // "/sys/../../etc" cannot climb out of the tree.
    std::string lexical = lexicalPath(path);
    // The real process table describes real processes.
    if (isProcPath(lexical)) return lexical;
    return root + (lexical == "/" ? std::string() : lexical);
}

}  // namespace os
