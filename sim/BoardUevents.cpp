// The board's uevent channel: a netlink uevent socket is one end of a
// datagram socket pair, and what the board raises goes to every bound
// observer of group 1. A datagram pair queues only a few messages (the
// system's unix datagram queue length, often 10), so the board's end sends
// blocking, with a time-out: a storm of plugs reaches the daemon whole.
#include "sim/Board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace sim {

int Board::socket(int domain, int type, int protocol) {
    int kind = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Netlink takes SOCK_RAW as SOCK_DGRAM.
    if (domain != AF_NETLINK || protocol != NETLINK_KOBJECT_UEVENT || (kind != SOCK_DGRAM && kind != SOCK_RAW)) {
        return os::Kernel::socket(domain, type, protocol);
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    if ((type & SOCK_NONBLOCK) != 0) fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // How long a raise waits for an observer that does not read.
    struct timeval wait = {kUeventSendTimeoutMs / 1000, (kUeventSendTimeoutMs % 1000) * 1000};
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    std::lock_guard<std::mutex> lock(mUeventLock);
    mUeventSockets[ends[0]].peer = ends[1];
    return ends[0];
}

int Board::bind(int fd, const struct sockaddr* addr, socklen_t len) {
    std::unique_lock<std::mutex> lock(mUeventLock);
    auto it = mUeventSockets.find(fd);
    if (it == mUeventSockets.end()) {
        lock.unlock();
        return os::Kernel::bind(fd, addr, len);
    }
    if (addr == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (len < static_cast<socklen_t>(sizeof(sockaddr_nl)) || addr->sa_family != AF_NETLINK) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_nl nl;
    memcpy(&nl, addr, sizeof(nl));
    UeventSocket& self = it->second;
    auto taken = [&](uint32_t pid) {
        for (const auto& entry : mUeventSockets) {
            if (entry.first != fd && entry.second.bound && entry.second.pid == pid) return true;
        }
        return false;
    };
    uint32_t pid = nl.nl_pid;
    if (self.bound) {
        // A bound socket keeps its address; only its groups may change.
        if (pid != 0 && pid != self.pid) {
            errno = EINVAL;
            return -1;
        }
        pid = self.pid;
    } else if (pid != 0) {
        if (taken(pid)) {
            errno = EADDRINUSE;
            return -1;
        }
    } else {
        // The kernel's choice for an unnamed socket: the process id, else a
        // negative number of its own.
        pid = static_cast<uint32_t>(getpid());
        for (int32_t next = -4096; taken(pid); next--) pid = static_cast<uint32_t>(next);
    }
    self.bound = true;
    self.pid = pid;
    self.groups = nl.nl_groups;
    return 0;
}

int Board::setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        auto it = mUeventSockets.find(fd);
        if (it != mUeventSockets.end() && level == SOL_SOCKET && name == SO_RCVBUFFORCE) {
            // Needs CAP_NET_ADMIN on a device, which the daemon has there.
            if (value == nullptr || len < static_cast<socklen_t>(sizeof(int))) {
                errno = EINVAL;
                return -1;
            }
            memcpy(&it->second.receiveBuffer, value, sizeof(int));
            return 0;
        }
    }
    return os::Kernel::setsockopt(fd, level, name, value, len);
}

void Board::uevent(const std::string& message) {
    std::string devpath;
    for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\0', at);
        if (end == std::string::npos) end = message.size();
        if (message.compare(at, 8, "DEVPATH=") == 0 && end - at >= 8) {
            devpath = message.substr(at + 8, end - at - 8);
            break;
        }
        at = end + 1;
    }
    UeventTap tap;
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        tap = mUeventTap;
    }
    if (tap) tap(message);
    // One message at a time across its observers, so every observer sees
    // the order raised even while a raise waits for a slow reader.
    std::lock_guard<std::mutex> sending(mUeventSendLock);
    std::vector<int> peers;
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        for (const auto& entry : mUeventSockets) {
            if (!entry.second.bound || (entry.second.groups & 1u) == 0) continue;
            // A copy of the board's end: a close meanwhile cannot hand the
            // number to another file, and a closed observer fails the send.
            int peer = fcntl(entry.second.peer, F_DUPFD_CLOEXEC, 0);
            if (peer >= 0) peers.push_back(peer);
        }
        // Traced before it is sent, so what an observer does about it comes after.
        TraceEvent e = traceEvent(TraceEvent::UEVENT, devpath, static_cast<long>(peers.size()), 0);
        e.data = message;
        record(std::move(e));
    }
    // Without a board lock: the observer's thread may need the board while
    // it catches up with its queue.
    for (int peer : peers) {
        while (::send(peer, message.data(), message.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
        ::close(peer);
    }
}

void Board::uevent(const Uevent& raised) {
    uint64_t seqnum;
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        seqnum = ++mUeventSeqnum;
    }
    std::string message = raised.action + "@" + raised.devpath;
    message += '\0';
    auto add = [&message](const std::string& line) {
        message += line;
        message += '\0';
    };
    add("ACTION=" + raised.action);
    add("DEVPATH=" + raised.devpath);
    add("SUBSYSTEM=" + raised.subsystem);
    for (const std::string& line : raised.lines) add(line);
    add("SEQNUM=" + std::to_string(seqnum));
    uevent(message);
}

int Board::ueventListeners() const {
    std::lock_guard<std::mutex> lock(mUeventLock);
    return static_cast<int>(std::count_if(mUeventSockets.begin(), mUeventSockets.end(), [](const auto& entry) {
        return entry.second.bound && (entry.second.groups & 1u) != 0;
    }));
}

bool Board::waitForUeventListeners(int count, int timeoutMs) {
    // Real time: the daemon's threads start at their own pace, whatever the clock scale.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ueventListeners() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Board::setUeventTap(UeventTap tap) {
    std::lock_guard<std::mutex> lock(mUeventLock);
    mUeventTap = std::move(tap);
}

int Board::ueventReceiveBuffer(int fd) const {
    std::lock_guard<std::mutex> lock(mUeventLock);
    auto it = mUeventSockets.find(fd);
    return it != mUeventSockets.end() ? it->second.receiveBuffer : -1;
}

}  // namespace sim
