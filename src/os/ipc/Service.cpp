#include "os/ipc/Service.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "os/Log.h"
#include "os/ipc/Link.h"
#include "os/ipc/ServiceServer.h"
#include "os/ipc/ObjectTable.h"
#include "os/ipc/Socket.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {
namespace {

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

// Where a socket waits between prepare() and publish(): the same directory
// (the rename is atomic), a name no service has (socketNameFor never starts
// one with a dot), one character longer than the final one, which
// kMaxSocketNameLength leaves room for.
std::string pendingName(const std::string& base) { return "." + base; }

// Moves the prepared socket to its name without replacing what another
// service put there since prepare() looked; a stale file goes as in prepare.
int renameIntoPlace(int dirFd, const std::string& hidden, const std::string& base, const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (renameat2(dirFd, hidden.c_str(), dirFd, base.c_str(), RENAME_NOREPLACE) == 0) return 0;
        int err = errno;
        if (err != EEXIST && err != EINVAL && err != ENOSYS) return -err;
        int r = removeStale(dirFd, base, path);
        if (r < 0) return r;
        if (err != EEXIST) {
            // A file system without RENAME_NOREPLACE: the name was just
            // made free, and the instance lock keeps other daemons out.
            return renameat(dirFd, hidden.c_str(), dirFd, base.c_str()) == 0 ? 0 : -errno;
        }
    }
    return -EADDRINUSE;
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

bool Limits::isReserved(uid_t uid) const {
    return std::find(reservedUids.begin(), reservedUids.end(), uid) != reservedUids.end();
}

// --- Service ---

Service::Service(Threading threading, unsigned poolThreads)
    : mThreading(threading),
      mPoolThreads(threading == Threading::POOL ? (poolThreads > 0 ? poolThreads : 1) : 0),
      mObjects(std::make_unique<detail::ObjectTable>()) {
    // The id only names this server to its clients in the handshake; a fixed
    // one does if the random source fails.
    if (sd_id128_randomize(&mServerId) < 0) {
        mServerId = SD_ID128_MAKE(6f, 72, 76, 61, 6e, 65, 2d, 69, 70, 63, 2d, 73, 65, 72, 76, 65);
    }
}

Service::~Service() { stop(); }

int Service::addObject(const std::string& path, const std::string& interfaceName, Vtable vtable) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPublished || mStopping) return -EBUSY;
    return mObjects->add(path, interfaceName, std::move(vtable));
}

int Service::setLimits(const Limits& limits) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPublished || mStopping || mPending.dirFd >= 0) return -EBUSY;
    mLimits = limits;
    return 0;
}

int Service::prepare(const std::string& name, Access access) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return -ESHUTDOWN;
    if (mPublished || mPending.dirFd >= 0) return -EALREADY;
    return prepareLocked(name, access);
}

int Service::prepareLocked(const std::string& name, Access access) {
    std::string path = socketPathFor(name);
    if (path.empty()) return -EINVAL;
    std::string base;
    int r = makeDirs(path.substr(0, path.rfind('/')));
    if (r < 0) {
        SYS_LOGE("%s: cannot create the socket directory: %s", name.c_str(), strerror(-r));
        return r;
    }
    int dirFd = openParent(path, &base);
    if (dirFd < 0) return dirFd;
    // The final name is looked at now, so that a live service there fails
    // the start early; publish() looks again when it renames.
    std::string hidden = pendingName(base);
    std::string hiddenPath = path.substr(0, path.size() - base.size()) + hidden;
    r = removeStale(dirFd, base, path);
    if (r == 0) r = removeStale(dirFd, hidden, hiddenPath);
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
    r = bindUnixSocket(fd, hiddenPath);
    bool bound = r == 0;
    // Mode and group are set before listen(): until then every connect is
    // refused, so the socket is never reachable with the umask's mode.
    if (r == 0 && fchmodat(dirFd, hidden.c_str(), access == Access::HIDL ? 0660 : 0666, 0) < 0) r = -errno;
    if (r == 0 && access == Access::HIDL) {
        gid_t gid = hidlGroup();
        if (fchownat(dirFd, hidden.c_str(), static_cast<uid_t>(-1), gid, AT_SYMLINK_NOFOLLOW) < 0) {
            SYS_LOGW("%s: cannot give the socket gid %u: %s", name.c_str(), static_cast<unsigned>(gid), strerror(errno));
        }
    }
    struct stat st;
    if (r == 0 && fstatat(dirFd, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) r = -errno;
    if (r == 0 && ::listen(fd, SOMAXCONN) < 0) r = -errno;
    if (r < 0) {
        SYS_LOGE("%s: cannot listen on %s: %s", name.c_str(), hiddenPath.c_str(), strerror(-r));
        if (bound) unlinkat(dirFd, hidden.c_str(), 0);
        ::close(fd);
        ::close(dirFd);
        return r;
    }
    auto server = std::make_unique<Server>(*this, fd, mLimits, mPoolThreads);
    r = server->start();
    if (r < 0) {
        SYS_LOGE("%s: cannot serve: %s", name.c_str(), strerror(-r));
        server->stop();
        unlinkat(dirFd, hidden.c_str(), 0);
        ::close(dirFd);
        return r;
    }
    mSocketDev = st.st_dev;
    mSocketIno = st.st_ino;
    mServer = std::move(server);
    mPending = Pending{name, access, path, base, hidden, dirFd};
    return 0;
}

int Service::publish(const std::string& name, Access access) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return -ESHUTDOWN;
    if (mPublished) return -EALREADY;
    if (mPending.dirFd >= 0 && (mPending.name != name || mPending.access != access)) return -EINVAL;
    if (mPending.dirFd < 0) {
        int r = prepareLocked(name, access);
        if (r < 0) return r;
    }
    // Sealed before the socket can be reached: serving threads read the
    // table without a lock.
    mObjects->seal();
    int r = renameIntoPlace(mPending.dirFd, mPending.hidden, mPending.base, mPending.path);
    if (r < 0) {
        SYS_LOGE("%s: %s is taken: %s", name.c_str(), mPending.path.c_str(), strerror(-r));
        discardPending();
        return r;
    }
    r = mServer->open();
    if (r < 0) {
        SYS_LOGE("%s: cannot serve: %s", name.c_str(), strerror(-r));
        unlinkat(mPending.dirFd, mPending.base.c_str(), 0);
        discardPending();
        return r;
    }
    ::close(mPending.dirFd);
    mSocketPath = mPending.path;
    mPending = Pending{};
    mPublished = true;
    SYS_LOGI("%s published on %s", name.c_str(), mSocketPath.c_str());
    return 0;
}

// With mLock held or once mStopping is set; either way nobody else moves
// mPending then, and no serving thread takes mLock: the socket was never
// watched, so no client was accepted.
void Service::discardPending() {
    mServer->stop();
    mServer.reset();
    unlinkOwnSocket(mPending.dirFd, mPending.hidden);
    ::close(mPending.dirFd);
    mPending = Pending{};
}

void Service::unlinkOwnSocket(int dirFd, const std::string& base) const {
    struct stat st;
    if (fstatat(dirFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == mSocketDev &&
        st.st_ino == mSocketIno) {
        unlinkat(dirFd, base.c_str(), 0);
    }
}

int Service::serveOnCallingThread() {
    if (mThreading != Threading::CALLING_THREAD) return -EINVAL;
    Server* server;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mServer == nullptr || mStopping) return -ENOTCONN;
        server = mServer.get();
    }
    server->serve(0);
    return 0;
}

void Service::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
    }
    // Published state changes no more once mStopping is set.
    if (mPending.dirFd >= 0) {
        discardPending();
    } else if (mServer != nullptr) {
        mServer->stop();
        mServer.reset();  // closes the listening socket
        // Only our own socket file: a successor may have replaced it.
        std::string base;
        int dirFd = openParent(mSocketPath, &base);
        if (dirFd >= 0) {
            unlinkOwnSocket(dirFd, base);
            ::close(dirFd);
        }
    }
    std::map<uint64_t, std::vector<DeathLink>> deaths;  // dropped unheard, outside mLock
    std::lock_guard<std::mutex> guard(mLock);
    mLive.clear();
    deaths.swap(mDeaths);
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

}  // namespace ipc
}  // namespace os
