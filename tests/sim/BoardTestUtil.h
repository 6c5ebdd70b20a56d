// Small helpers the board's tests share.
#pragma once

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// A whole attribute text in one open and read, as the daemon reads one.
inline std::string readWhole(const char* path) {
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) return "<open failed>";
    std::string text = readSome(fd);
    os::close(fd);
    return text;
}

// One open and write of the whole text; whether the driver took all of it.
inline bool writeAttr(const char* path, const std::string& text) {
    int fd = os::open(path, O_WRONLY);
    if (fd < 0) return false;
    ssize_t n = writeText(fd, text);
    os::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// The NUL-terminated lines of a uevent message; a last line without its zero
// byte is marked.
inline std::vector<std::string> ueventLines(const std::string& message) {
    std::vector<std::string> out;
    for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\0', at);
        if (end == std::string::npos) {
            out.push_back(message.substr(at) + "<unterminated>");
            break;
        }
        out.push_back(message.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A uevent observer socket set up as the daemon's.
class UeventObserver {
public:
    UeventObserver() {
        mFd = os::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl addr = {};
        addr.nl_family = AF_NETLINK;
        addr.nl_pid = static_cast<uint32_t>(gettid());
        addr.nl_groups = 0xFFFFFFFFu;
        if (mFd >= 0 && os::bind(mFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
            os::close(mFd);
            mFd = -1;
        }
    }
    ~UeventObserver() {
        if (mFd >= 0) os::close(mFd);
    }
    UeventObserver(const UeventObserver&) = delete;
    UeventObserver& operator=(const UeventObserver&) = delete;
    bool ok() const { return mFd >= 0; }

    // The next datagram as received; "" when none came in time. Board::uevent
    // has delivered when it returns, so 0 ms means "queued now".
    std::string receive(int timeoutMs = 0) {
        pollfd p = {mFd, POLLIN, 0};
        if (os::poll(&p, 1, timeoutMs) != 1) return "";
        char buf[1024];
        ssize_t n = os::recv(mFd, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
    std::vector<std::string> nextLines(int timeoutMs = 5000) { return ueventLines(receive(timeoutMs)); }

private:
    int mFd = -1;
};

}  // namespace sim
