#define LOG_TAG "Orvane"

#include "mount/LoopMountPath.h"

#include "os/Log.h"

namespace {

bool holdsControlCharacter(const std::string& path) {
    for (char c : path) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch < 0x20 || ch == 0x7f) return true;
    }
    return false;
}

}  // namespace

bool checkLoopMountPath(const std::string& path) {
    if (holdsControlCharacter(path)) {
        SYS_LOGE("The Path name holds a control character, not sent\n");
        return false;
    }
    if (path.size() > kMaxLoopPathLength) {
        SYS_LOGE("The Path name lengh[%ld] is too long, exceed Linux limit 4096 byte\n", static_cast<long>(path.size()));
        SYS_LOGE("This is path:[%s]\n", path.c_str());
        return false;
    }
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        size_t end = path.find('/', slash + 1);
        size_t name = (end == std::string::npos ? path.size() : end) - slash - 1;
        if (name > kMaxLoopNameLength) {
            SYS_LOGE("The File name lengh [%ld] is too long, exceed Linux limit 255 byte\n", static_cast<long>(name));
            SYS_LOGE("This is file name:[%s]\n", path.substr(slash + 1, name).c_str());
            return false;
        }
    }
    return true;
}
