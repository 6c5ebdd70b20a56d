#include "os/ipc/Service.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Log.h"
#include "os/ipc/Link.h"
#include "os/ipc/Socket.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {
namespace {

// sd_bus_process steps per connection per loop round, so one busy client
// cannot keep the others waiting.
constexpr int kPumpBudget = 64;
// The platform's system account (Android's AID_SYSTEM).
constexpr uid_t kSystemUid = 1000;
// Refusals are logged at most this often: a refused client may retry at once.
constexpr uint64_t kRefusalLogUsec = 1000000;
// How long to stop accepting after running out of descriptors or memory.
constexpr uint64_t kAcceptPauseUsec = 100000;

int makeDirs(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0755) < 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

// The directory of path, opened for the *at calls (paths may exceed what
// sun_path holds, never what open(2) takes).
int openParent(const std::string& path, std::string* base) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -EINVAL;
    *base = path.substr(slash + 1);
    std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

// A socket file nobody listens on is left over from an earlier run and goes;
// one that answers belongs to a running service and stays.
int removeStale(int dirFd, const std::string& base, const std::string& path) {
    struct stat st;
    if (fstatat(dirFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) return errno == ENOENT ? 0 : -errno;
    if (!S_ISSOCK(st.st_mode)) return -EEXIST;
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return -errno;
    int r = connectUnixSocket(probe, path);
    ::close(probe);
    if (r != -ECONNREFUSED && r != -ENOENT) return -EADDRINUSE;
    if (unlinkat(dirFd, base.c_str(), 0) < 0 && errno != ENOENT) return -errno;
    return 0;
}

gid_t hidlGroup() {
    const char* name = getenv("ORVANE_HIDL_GROUP");
    if (name == nullptr || name[0] == '\0') return 0;
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_gid;
    char* end = nullptr;
    unsigned long number = strtoul(name, &end, 10);
    if (end != name && *end == '\0') return static_cast<gid_t>(number);
    // Falling back to root's group keeps the socket closed rather than open.
    SYS_LOGW("ORVANE_HIDL_GROUP=%s is no group; the socket gets gid 0", name);
    return 0;
}

}  // namespace

bool isPlatformUid(uid_t uid) { return uid == 0 || uid == kSystemUid; }

Service::Service(Threading threading, unsigned poolThreads)
    : mThreading(threading),
      mJobs(std::make_unique<detail::JobQueue>(threading == Threading::POOL ? (poolThreads > 0 ? poolThreads : 1) : 0)),
      mWakeup(std::make_shared<detail::Wakeup>()) {
    // The id only names this server to its clients in the handshake; a fixed
    // one does if the random source fails.
    if (sd_id128_randomize(&mServerId) < 0) {
        mServerId = SD_ID128_MAKE(6f, 72, 76, 61, 6e, 65, 2d, 69, 70, 63, 2d, 73, 65, 72, 76, 65);
    }
}

Service::~Service() { stop(); }

int Service::addObject(const std::string& path, const std::string& interfaceName, const Vtable& vtable) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPublished || mStopping) return -EBUSY;
    for (const auto& object : mObjects) {
        if (object->path == path && object->interface == interfaceName) return -EEXIST;
    }
    std::unique_ptr<detail::ObjectEntry> object = detail::makeObject(path, interfaceName, vtable);
    int r = detail::validateObject(*object);
    if (r < 0) return r;
    mObjects.push_back(std::move(object));
    return 0;
}

int Service::setLimits(const Limits& limits) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPublished || mStopping) return -EBUSY;
    mLimits = limits;
    return 0;
}

int Service::publish(const std::string& name, Access access) {
    std::string path = socketPathFor(name);
    if (path.empty()) return -EINVAL;
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return -ESHUTDOWN;
    if (mPublished) return -EALREADY;
    if (mWakeup->fd() < 0) return -EMFILE;

    std::string base;
    int r = makeDirs(path.substr(0, path.rfind('/')));
    if (r < 0) {
        SYS_LOGE("%s: cannot create the socket directory: %s", name.c_str(), strerror(-r));
        return r;
    }
    int dirFd = openParent(path, &base);
    if (dirFd < 0) return dirFd;
    r = removeStale(dirFd, base, path);
    if (r < 0) {
        SYS_LOGE("%s: %s is taken: %s", name.c_str(), path.c_str(), strerror(-r));
        ::close(dirFd);
        return r;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        r = -errno;
        ::close(dirFd);
        return r;
    }
    r = bindUnixSocket(fd, path);
    bool bound = r == 0;
    // Mode and group are set before listen(): until then every connect is
    // refused, so the socket is never reachable with the umask's mode.
    if (r == 0 && fchmodat(dirFd, base.c_str(), access == Access::HIDL ? 0660 : 0666, 0) < 0) r = -errno;
    if (r == 0 && access == Access::HIDL) {
        gid_t gid = hidlGroup();
        if (fchownat(dirFd, base.c_str(), static_cast<uid_t>(-1), gid, AT_SYMLINK_NOFOLLOW) < 0) {
            SYS_LOGW("%s: cannot give the socket gid %u: %s", name.c_str(), static_cast<unsigned>(gid), strerror(errno));
        }
    }
    struct stat st;
    if (r == 0 && fstatat(dirFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) r = -errno;
    if (r == 0 && ::listen(fd, SOMAXCONN) < 0) r = -errno;
    if (r < 0) {
        SYS_LOGE("%s: cannot listen on %s: %s", name.c_str(), path.c_str(), strerror(-r));
        if (bound) unlinkat(dirFd, base.c_str(), 0);
        ::close(fd);
        ::close(dirFd);
        return r;
    }
    mListenFd = fd;
    mSocketDev = st.st_dev;
    mSocketIno = st.st_ino;
    mSocketPath = path;
    r = detail::startThread(&mIoThread, [this] { ioLoop(); });
    if (r < 0) {
        unlinkat(dirFd, base.c_str(), 0);
        ::close(dirFd);
        ::close(mListenFd);
        mListenFd = -1;
        return r;
    }
    ::close(dirFd);
    mIoStarted = true;
    mPublished = true;
    SYS_LOGI("%s published on %s", name.c_str(), path.c_str());
    return 0;
}

int Service::serveOnCallingThread() {
    if (mThreading != Threading::CALLING_THREAD) return -EINVAL;
    mJobs->serve();
    return 0;
}

void Service::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
    }
    mWakeup->poke();
    if (mIoStarted) {
        pthread_join(mIoThread, nullptr);
        mIoStarted = false;
    }
    for (const auto& link : mLinks) {
        std::lock_guard<std::mutex> guard(link->lock);
        detail::closeLinkLocked(*link);
    }
    mLinks.clear();
    if (mListenFd >= 0) {
        ::close(mListenFd);
        mListenFd = -1;
        // Only our own socket file: a successor may have replaced it.
        std::string base;
        int dirFd = openParent(mSocketPath, &base);
        if (dirFd >= 0) {
            struct stat st;
            if (fstatat(dirFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == mSocketDev &&
                st.st_ino == mSocketIno) {
                unlinkat(dirFd, base.c_str(), 0);
            }
            ::close(dirFd);
        }
    }
    mJobs->stop();
    std::map<uint64_t, std::vector<DeathLink>> deaths;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mLive.clear();
        deaths.swap(mDeaths);
    }
}

int Service::linkToDeath(uint64_t connectionId, uint64_t cookie, std::function<void(uint64_t cookie)> recipient) {
    if (!recipient) return -EINVAL;
    std::lock_guard<std::mutex> guard(mLock);
    if (mLive.count(connectionId) == 0) return -EPIPE;
    mDeaths[connectionId].push_back(DeathLink{cookie, std::move(recipient)});
    return 0;
}

int Service::unlinkToDeath(uint64_t connectionId, uint64_t cookie) {
    std::function<void(uint64_t)> removed;  // destroyed outside mLock
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mDeaths.find(connectionId);
    if (it == mDeaths.end()) return -ENOENT;
    for (auto link = it->second.begin(); link != it->second.end(); ++link) {
        if (link->cookie == cookie) {
            removed = std::move(link->recipient);
            it->second.erase(link);
            return 0;
        }
    }
    return -ENOENT;
}

std::string Service::socketPath() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mSocketPath;
}

size_t Service::connectionCount() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLive.size();
}

void Service::ioLoop() {
    std::vector<struct pollfd> fds;
    bool busy = false;
    const detail::QueueBounds bounds{mLimits.maxCallsInFlight, mLimits.maxQueuedMessages, mLimits.maxQueuedBytes, mLimits.dropQueuedMessages,
                                     mLimits.dropQueuedBytes};
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mStopping) break;
        }
        uint64_t deadline = busy ? 0 : UINT64_MAX;
        bool accepting = detail::monotonicUsec() >= mAcceptPausedUntil;
        if (!accepting && mAcceptPausedUntil < deadline) deadline = mAcceptPausedUntil;
        fds.clear();
        fds.push_back({mWakeup->fd(), POLLIN, 0});
        fds.push_back({accepting ? mListenFd : -1, POLLIN, 0});
        for (const auto& link : mLinks) {
            struct pollfd pfd = {-1, 0, 0};
            // A link sd-bus cannot poll is dead; the pump below finds out.
            if (!detail::pollSpec(*link, &pfd, &deadline, &bounds)) deadline = 0;
            fds.push_back(pfd);
        }
        if (::poll(fds.data(), fds.size(), detail::pollTimeout(deadline)) < 0 && errno != EINTR) {
            SYS_LOGE("poll: %s", strerror(errno));
        }
        if (fds[0].revents != 0) mWakeup->drain();
        // Every link gets a turn: sd-bus knows best whether there is work, and
        // replies sent from the pool may have left writes queued.
        busy = false;
        std::vector<std::shared_ptr<detail::Link>> alive;
        alive.reserve(mLinks.size());
        for (size_t i = 0; i < mLinks.size(); ++i) {
            const std::shared_ptr<detail::Link>& link = mLinks[i];
            detail::PumpResult result = detail::pump(link, mJobs.get(), kPumpBudget, fds[i + 2].revents, &bounds);
            if (result == detail::PumpResult::DEAD) {
                connectionDied(link);
                continue;
            }
            if (result == detail::PumpResult::MORE) busy = true;
            alive.push_back(link);
        }
        mLinks.swap(alive);
        closeUnauthenticated(detail::monotonicUsec());
        // After the sweep, so the poll entries above matched mLinks.
        if ((fds[1].revents & POLLIN) != 0) acceptClients();
    }
}

bool Service::admit(uid_t uid, const char** why) const {
    size_t total = mLinks.size();
    if (total >= mLimits.maxConnections) {
        *why = "no connection left";
        return false;
    }
    if (isPlatformUid(uid)) return true;
    size_t reserve = mLimits.reservedConnections < mLimits.maxConnections ? mLimits.reservedConnections
                                                                          : mLimits.maxConnections;
    if (total >= mLimits.maxConnections - reserve) {
        *why = "only the platform's reserve is left";
        return false;
    }
    auto it = mLinksPerUid.find(uid);
    if (it != mLinksPerUid.end() && it->second >= mLimits.maxConnectionsPerUid) {
        *why = "the uid holds as many connections as it may";
        return false;
    }
    return true;
}

void Service::closeUnauthenticated(uint64_t now) {
    std::vector<std::shared_ptr<detail::Link>> alive;
    bool expired = false;
    for (const auto& link : mLinks) {
        bool late;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            late = link->authDeadline != 0 && now >= link->authDeadline;
        }
        if (late) {
            SYS_LOGW("client %llu (pid %d uid %u) did not authenticate in time: closed",
                     static_cast<unsigned long long>(link->id), static_cast<int>(link->peer.pid),
                     static_cast<unsigned>(link->peer.uid));
            connectionDied(link);
            expired = true;
        } else {
            alive.push_back(link);
        }
    }
    if (expired) mLinks.swap(alive);
}

void Service::acceptClients() {
    for (;;) {
        int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // The client stays in the backlog, so the socket stays readable:
            // look away for a moment rather than spin on it.
            SYS_LOGE("accept: %s", strerror(errno));
            mAcceptPausedUntil = detail::monotonicUsec() + kAcceptPauseUsec;
            return;
        }
        auto link = std::make_shared<detail::Link>();
        socklen_t length = sizeof(link->peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &link->peer, &length) < 0) {
            SYS_LOGW("SO_PEERCRED: %s", strerror(errno));
            ::close(fd);
            continue;
        }
        const char* why = nullptr;
        if (!admit(link->peer.uid, &why)) {
            uint64_t now = detail::monotonicUsec();
            if (now - mLastRefusalLog >= kRefusalLogUsec) {
                mLastRefusalLog = now;
                SYS_LOGW("refusing a client of pid %d uid %u: %s (%zu clients)", static_cast<int>(link->peer.pid),
                         static_cast<unsigned>(link->peer.uid), why, mLinks.size());
            }
            ::close(fd);
            continue;
        }
        link->wakeup = mWakeup;
        link->id = ++mNextId;
        link->authDeadline = detail::monotonicUsec() + mLimits.authTimeoutUsec;
        int r = detail::openLink(*link, fd, true, mServerId);
        if (r < 0) {
            // Mostly the client's doing: gone already (a liveness probe, say)
            // or not speaking D-Bus.
            if (r == -ECONNRESET || r == -EPIPE) {
                SYS_LOGD("client connection: %s", strerror(-r));
            } else {
                SYS_LOGW("client connection: %s", strerror(-r));
            }
            continue;
        }
        // After sd_bus_start, which set its own size.
        if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &mLimits.sendBufferBytes, sizeof(mLimits.sendBufferBytes)) < 0) {
            SYS_LOGW("SO_SNDBUF: %s", strerror(errno));
        }
        {
            std::lock_guard<std::mutex> guard(link->lock);
            r = detail::addBusStandInLocked(*link);
            if (r < 0) SYS_LOGW("org.freedesktop.DBus stand-in: %s", strerror(-r));
            for (const auto& object : mObjects) {
                r = detail::addObjectLocked(*link, *object);
                if (r < 0) SYS_LOGE("%s %s: %s", object->path.c_str(), object->interface.c_str(), strerror(-r));
            }
        }
        {
            std::lock_guard<std::mutex> guard(mLock);
            mLive.insert(link->id);
        }
        SYS_LOGD("client %llu: pid %d uid %u", static_cast<unsigned long long>(link->id), static_cast<int>(link->peer.pid),
                 static_cast<unsigned>(link->peer.uid));
        ++mLinksPerUid[link->peer.uid];
        mLinks.push_back(link);
    }
}

void Service::connectionDied(const std::shared_ptr<detail::Link>& link) {
    {
        std::lock_guard<std::mutex> guard(link->lock);
        detail::closeLinkLocked(*link);
    }
    auto count = mLinksPerUid.find(link->peer.uid);
    if (count != mLinksPerUid.end() && --count->second == 0) mLinksPerUid.erase(count);
    std::vector<DeathLink> recipients;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mLive.erase(link->id);
        auto it = mDeaths.find(link->id);
        if (it != mDeaths.end()) {
            recipients.swap(it->second);
            mDeaths.erase(it);
        }
    }
    for (DeathLink& death : recipients) {
        std::function<void()> job = [cookie = death.cookie, recipient = std::move(death.recipient)] { recipient(cookie); };
        mJobs->post(job);
    }
}

}  // namespace ipc
}  // namespace os
