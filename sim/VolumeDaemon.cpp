/*
 * Runs a scripted command server on a Unix socket, with one thread for all connections. start()
 * makes the socket, the wake eventfd and the thread; serve() polls them and hands each ready
 * connection to readFrom(), which records the bytes, cuts them at zero bytes and sends the current
 * answer to each command. The connection maps have no lock, as stop() touches them only after
 * joining the thread. The answer, the printer and the records are shared with callers under mLock.
 */
#include "sim/VolumeDaemon.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mount/VdcLoop.h"
#include "os/LocalSocket.h"
#include "os/ThreadName.h"
#include "os/ipc/Socket.h"

namespace sim {

VolumeDaemon::Answer VolumeDaemon::reply(const std::vector<std::string>& messages) {
    Answer answer;
    // Appending the literal "\0" would add nothing, since it reads as an empty C string. The
    // default answer's 23 characters go out as 24 bytes.
    for (const std::string& message : messages) answer.chunks.push_back(message + std::string(1, '\0'));
    return answer;
}

VolumeDaemon::Answer VolumeDaemon::silence() { return Answer(); }

// With no chunks and close set, readFrom() still records the command, then returns false so that
// serve() closes the connection.
VolumeDaemon::Answer VolumeDaemon::hangUp() {
    Answer answer;
    answer.close = true;
    return answer;
}

VolumeDaemon::VolumeDaemon(Board& board)
    : mPath(board.realPath(std::string(os::kReservedSocketDir) + "/" + kVoldSocketName)),
      mAnswer(reply({"200 0 Command succeeded"})) {}

VolumeDaemon::~VolumeDaemon() { stop(); }

int VolumeDaemon::start() {
    if (mStarted) return -EALREADY;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(mPath).parent_path(), ec);
    ::unlink(mPath.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenFd < 0) return -errno;
    int r = os::ipc::bindUnixSocket(mListenFd, mPath);
    if (r == 0 && ::listen(mListenFd, 8) < 0) r = -errno;
    if (r == 0) {
        mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mWakeFd < 0) r = -errno;
    }
    if (r == 0) {
        // pthread_create returns its error instead of setting errno, hence the negated result.
        r = -pthread_create(&mThread, nullptr, [](void* self) -> void* {
            os::nameThread("sim-vold");
            static_cast<VolumeDaemon*>(self)->serve();
            return nullptr;
        }, this);
    }
    // Undoes whatever was made; mStarted is still false, so start() can be called again.
    if (r != 0) {
        ::close(mListenFd);
        mListenFd = -1;
        if (mWakeFd >= 0) ::close(mWakeFd);
        mWakeFd = -1;
        ::unlink(mPath.c_str());
        return r;
    }
    mStarted = true;
    return 0;
}

void VolumeDaemon::stop() {
    if (!mStarted) return;
    uint64_t one = 1;
    if (::write(mWakeFd, &one, sizeof(one)) < 0) perror("sim::VolumeDaemon: eventfd");
    // Join before closing or clearing anything below, because the server thread uses it all
    // without a lock.
    pthread_join(mThread, nullptr);
    mStarted = false;
    for (auto& connection : mConnections) ::close(connection.first);
    mConnections.clear();
    mPartial.clear();
    ::close(mListenFd);
    ::close(mWakeFd);
    mListenFd = mWakeFd = -1;
    ::unlink(mPath.c_str());
}

void VolumeDaemon::setAnswer(const Answer& answer) {
    std::lock_guard<std::mutex> guard(mLock);
    mAnswer = answer;
}

void VolumeDaemon::setPrinter(std::function<void(const std::string& command)> printer) {
    std::lock_guard<std::mutex> guard(mLock);
    mPrinter = std::move(printer);
}

std::vector<std::string> VolumeDaemon::received() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mReceived;
}

std::vector<std::string> VolumeDaemon::commands() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mCommands;
}

bool VolumeDaemon::waitForClosed(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> guard(mLock);
    // mClosed is never reset, so count is a total since construction: with two already closed,
    // waiting for 2 returns at once. A timeout gives false.
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mClosed >= count; });
}

void VolumeDaemon::serve() {
    for (;;) {
        std::vector<struct pollfd> fds;
        fds.push_back({mWakeFd, POLLIN, 0});
        fds.push_back({mListenFd, POLLIN, 0});
        for (const auto& connection : mConnections) fds.push_back({connection.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            perror("sim::VolumeDaemon: poll");
            return;
        }
        if (fds[0].revents != 0) return;
        // Accepting before the loop closes anything keeps a new connection from getting a number
        // still listed in fds. It is polled from the next round on.
        if (fds[1].revents != 0) accept();
        for (size_t i = 2; i < fds.size(); i++) {
            if (fds[i].revents == 0 || readFrom(fds[i].fd)) continue;
            ::close(fds[i].fd);
            mConnections.erase(fds[i].fd);
            mPartial.erase(fds[i].fd);
            std::lock_guard<std::mutex> guard(mLock);
            mClosed++;
            mChanged.notify_all();
        }
    }
}

void VolumeDaemon::accept() {
    int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(mLock);
    // The size before emplace_back() is the new entry's index. Entries outlive their connections,
    // so indexes stay valid.
    mConnections[fd] = mReceived.size();
    mReceived.emplace_back();
}

bool VolumeDaemon::readFrom(int fd) {
    char buffer[8192];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    std::string& partial = mPartial[fd];
    std::vector<std::string> commands;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mReceived[mConnections[fd]].append(buffer, static_cast<size_t>(n));
    }
    for (ssize_t i = 0; i < n; i++) {
        if (buffer[i] != '\0') {
            partial += buffer[i];
            continue;
        }
        // Reading "ab", a zero byte and "c" yields the command "ab" and leaves "c" for the next
        // read. The clear() is needed because a moved-from string has unspecified contents.
        commands.push_back(std::move(partial));
        partial.clear();
    }
    for (const std::string& command : commands) {
        Answer answer;
        std::function<void(const std::string&)> printer;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mCommands.push_back(command);
            // Copied so that the printer, the sleeps and the sends run without mLock; a printer
            // may call commands() or setAnswer() without deadlock.
            answer = mAnswer;
            printer = mPrinter;
        }
        if (printer) printer(command);
        for (size_t i = 0; i < answer.chunks.size(); i++) {
            // This holds up the only server thread, so other connections wait as well.
            if (i > 0 && answer.gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.gapMs));
            if (::send(fd, answer.chunks[i].data(), answer.chunks[i].size(), MSG_NOSIGNAL) < 0) return false;
        }
        // Further commands from the same read are dropped here: received() has their bytes,
        // commands() does not.
        if (answer.close) return false;
    }
    return true;
}

}  // namespace sim
