#define LOG_TAG "Orvane"

#include "platform/AttributePathPolicy.h"

#include <limits.h>
#include <string.h>

#include <deque>
#include <vector>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/TrustSettings.h"
#include "os/ipc/CallingIdentity.h"
#include "platform/UnifyKeyAttributes.h"

namespace {

// As the kernel's own bound on links followed in one lookup.
constexpr int kMaxLinks = 40;
// The closing slash keeps a sibling such as "/sysfoo" from matching; "/sys" itself does not match
// either.
const char* const kSysDir = "/sys/";

// Empty pieces are dropped, so "//" and a trailing slash vanish. With front set the new parts keep
// their order ahead of the old: "a/b" before "c" gives a, b, c.
void splitInto(const std::string& path, std::deque<std::string>* parts, bool front) {
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) found.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    if (front) {
        parts->insert(parts->begin(), found.begin(), found.end());
    } else {
        parts->insert(parts->end(), found.begin(), found.end());
    }
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The slash after dir must be there: "/data/a" covers "/data/a/b" but not "/data/ab". "/" needs
// its own case because it already ends in that slash.
bool isUnder(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    if (path == dir) return true;
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The path as the log may show it: control characters would forge lines.
std::string printable(const std::string& path) {
    std::string out = path.substr(0, 256);
    for (char& c : out) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch < 0x20 || ch == 0x7f) c = '?';
    }
    if (path.size() > out.size()) out += "...";
    return out;
}

}  // namespace

bool AttributePathPolicy::resolve(const std::string& path, std::string* resolved) {
    // A zero byte would end the C string given to readlink early, so the name looked up would
    // differ from the one compared.
    if (path.empty() || path[0] != '/' || path.size() > PATH_MAX || path.find('\0') != std::string::npos) {
        return false;
    }
    std::vector<std::string> done;
    std::deque<std::string> pending;
    splitInto(path, &pending, false);
    int links = 0;
    // done holds components already free of links, pending those still to walk. With /sys/class/x
    // linking to "../devices/x", done goes back to sys, class; ".." then drops class, and the
    // result is /sys/devices/x.
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // ".." at the top stays there, as the kernel has it.
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(std::move(part));
        std::string candidate = joined(done);
        char target[PATH_MAX];
        ssize_t n = os::readlink(candidate.c_str(), target, sizeof(target));
        // Not a link, or not there: the name stands (a missing one fails at open).
        if (n < 0) continue;
        // readlink adds no terminator and cuts silently, so a full buffer may hold only part of a
        // target. The link count spans the whole walk, which is what ends a loop.
        if (static_cast<size_t>(n) >= sizeof(target) || ++links > kMaxLinks) return false;
        std::string link(target, static_cast<size_t>(n));
        if (link.find('\0') != std::string::npos) return false;
        // The link's own name goes, since a relative target counts from the directory that holds
        // the link.
        done.pop_back();
        // An absolute target starts again at the top of the platform's tree.
        if (link[0] == '/') done.clear();
        splitInto(link, &pending, true);
    }
    *resolved = joined(done);
    return true;
}

namespace {

// The key store's own paths, compared in the same resolved form as the
// request.
bool isKeyStorePath(const std::string& resolved) {
    for (const char* owned : {UNIFYKEY_DIR, UNIFYKEY_DEVICE_NODE}) {
        std::string path;
        if (AttributePathPolicy::resolve(owned, &path) && isUnder(resolved, path)) return true;
    }
    return false;
}

}  // namespace

bool AttributePathPolicy::isAllowed(const std::string& resolved) const {
    if (isKeyStorePath(resolved)) return false;
    if (resolved.compare(0, strlen(kSysDir), kSysDir) == 0) return true;
    for (const std::string& entry : os::TrustSettings::load().attrAllow) {
        // An entry is compared in the same resolved form as the request.
        std::string dir;
        if (!resolve(entry, &dir)) continue;
        if (isUnder(resolved, dir)) return true;
    }
    return false;
}

bool AttributePathPolicy::admit(const char* operation, const std::string& path, std::string* resolved) const {
    std::string real;
    // *resolved is written only on admission; after a refusal it keeps its old content.
    if (resolve(path, &real) && isAllowed(real)) {
        *resolved = real;
        return true;
    }
    SYS_LOGE("Permission Denial: %s refused for path %s from pid=%d, uid=%d", operation,
             printable(path).c_str(), static_cast<int>(os::ipc::callingPid()),
             static_cast<int>(os::ipc::callingUid()));
    return false;
}
