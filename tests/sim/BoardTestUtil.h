// Small helpers the board's tests share.
#pragma once

#include <string>

#include "os/Kernel.h"

namespace sim {

// One read of up to count bytes; "" at the end or on failure.
inline std::string readSome(int fd, size_t count = 4096) {
    std::string buf(count, '\0');
    ssize_t n = os::read(fd, &buf[0], count);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

inline ssize_t writeText(int fd, const std::string& text) { return os::write(fd, text.data(), text.size()); }

}  // namespace sim
