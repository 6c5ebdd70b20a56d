// A peer whose process hangs: it listens on a service's socket, accepts
// every connection and reads all that comes, but never writes a byte (not
// even the handshake's answer). Its one thread is stopped and joined by the
// destructor, which closes every connection.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/ipc/Socket.h"

namespace testsupport {

class SilentPeer {
public:
    // socketPath: the real path of the socket file (its directory is made).
    explicit SilentPeer(const std::string& socketPath) : mPath(socketPath) {
        std::string dir = socketPath.substr(0, socketPath.rfind('/'));
        std::string mkdir = "mkdir -p '" + dir + "'";
        if (::system(mkdir.c_str()) != 0) return;
        ::unlink(socketPath.c_str());
        mListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mListen < 0 || os::ipc::bindUnixSocket(mListen, socketPath) < 0 || ::listen(mListen, 64) < 0) return;
        mStop = ::eventfd(0, EFD_CLOEXEC);
        if (mStop >= 0) mThread = std::thread([this] { run(); });
    }
    // For a service of the IPC transport, by its name.
    static std::string pathOf(const std::string& serviceName) { return os::ipc::socketPathFor(serviceName); }

    ~SilentPeer() {
        if (mThread.joinable()) {
            uint64_t one = 1;
            if (::write(mStop, &one, sizeof(one)) < 0) {
            }
            mThread.join();
        }
        for (int fd : mConnections) ::close(fd);
        if (mStop >= 0) ::close(mStop);
        if (mListen >= 0) ::close(mListen);
        ::unlink(mPath.c_str());
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool listening() const { return mThread.joinable(); }
    int accepted() const { return mAccepted.load(); }

private:
    void run() {
        for (;;) {
            std::vector<struct pollfd> fds = {{mStop, POLLIN, 0}, {mListen, POLLIN, 0}};
            for (int fd : mConnections) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) return;
            if (fds[1].revents & POLLIN) {
                int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    mConnections.push_back(fd);
                    mAccepted++;
                }
            }
            for (size_t i = 2; i < fds.size(); i++) {
                if (fds[i].revents == 0) continue;
                char sink[4096];
                if (::read(fds[i].fd, sink, sizeof(sink)) <= 0) {
                    for (int& fd : mConnections) {
                        if (fd == fds[i].fd) {
                            ::close(fd);
                            fd = -1;
                        }
                    }
                }
            }
            std::vector<int> open;
            for (int fd : mConnections) {
                if (fd >= 0) open.push_back(fd);
            }
            mConnections.swap(open);
        }
    }

    std::string mPath;
    int mListen = -1;
    int mStop = -1;
    std::vector<int> mConnections;  // the peer's thread only, until it is joined
    std::atomic<int> mAccepted{0};
    std::thread mThread;
};

}  // namespace testsupport
