// Client paths for the attribute-file requests, on a tree with links of every
// kind (relative, absolute, climbing, looping). Whatever is admitted must be
// a clean path under /sys/: no ".", "..", empty component or link left in it.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/AttributePathPolicy.h"
#include "sim/Board.h"

namespace {

sim::Board* makeBoard() {
    auto* board = new sim::Board();
    board->addAttribute("/sys/class/display/mode", "1080p60hz\n");
    board->writeFile("/sys/devices/virtual/tx/tx0/disp_cap", "1080p60hz\n");
    board->writeFile("/etc/shadow", "root\n");
    const char* const links[][2] = {
        {"/sys/class/tx/tx0", "../../devices/virtual/tx/tx0"},
        {"/sys/class/abs", "/etc"},
        {"/sys/class/climb", "../../../../../../etc"},
        {"/sys/class/loop", "loop"},
        {"/sys/class/back", "/sys/class"},
        {"/etc/tosys", "/sys/class/display"},
    };
    for (const auto& link : links) {
        std::string real = board->realPath(link[0]);
        std::filesystem::create_directories(std::filesystem::path(real).parent_path());
        if (::symlink(link[1], real.c_str()) != 0) __builtin_trap();
    }
    return board;
}

bool clean(const std::string& path) {
    if (path.compare(0, 5, "/sys/") != 0) return false;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..") return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::Board* board = makeBoard();
    board->clearTrace();
    os::LogCapture quiet;
    std::string path(reinterpret_cast<const char*>(data), size);
    std::string resolved;
    AttributePathPolicy policy;
    if (!policy.admit("readSysfs", path, &resolved)) return 0;
    if (!clean(resolved)) __builtin_trap();
    // No link is left in an admitted path.
    char target[64];
    if (os::readlink(resolved.c_str(), target, sizeof(target)) >= 0) __builtin_trap();
    return 0;
}
