// The server side: publishes objects on a service's socket and serves every
// client that connects. Each client gets its own D-Bus peer-to-peer
// connection (sd-bus in server mode, no bus daemon); one I/O thread accepts
// and moves bytes for all of them, and method calls run on a thread pool or on
// a thread the owner lends (serveOnCallingThread).
//
// Threads: the owner's thread calls addObject, publish and stop; publish
// starts the I/O thread and stop joins it. Calls, and the death notices of
// linkToDeath, run on the pool's workers (started as calls need them, joined
// by stop) or on the thread in serveOnCallingThread; linkToDeath and
// unlinkToDeath come from those calls. mLock guards the fields that follow
// it; the I/O thread's own state is touched by that thread alone while it
// runs. A connection's sd-bus object is used only under its Link's lock.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <sys/types.h>
#include <systemd/sd-id128.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "os/ipc/Message.h"

namespace os {
namespace ipc {

namespace detail {
struct Link;
struct ObjectEntry;
class JobQueue;
class Wakeup;
}  // namespace detail

// Who may open the socket.
enum class Access {
    HIDL,    // mode 0660, group from ORVANE_HIDL_GROUP (a group name; default gid 0)
    BINDER,  // mode 0666: every local user
};

// Where method calls run.
enum class Threading {
    POOL,            // concurrently, on up to poolThreads threads
    CALLING_THREAD,  // one at a time, on the thread in serveOnCallingThread()
};

constexpr unsigned kDefaultPoolThreads = 16;

// What one client may hold of the service. Every client is a stranger: these
// keep one of them from locking the others out or growing the daemon.
struct Limits {
    // Connections of all clients together.
    size_t maxConnections = 512;
    // Of those, the last ones are only for root and the system account, so
    // the platform can always get in.
    size_t reservedConnections = 64;
    // Connections one uid other than root and system may hold.
    size_t maxConnectionsPerUid = 64;
    // A client that has not finished the handshake by then is closed.
    uint64_t authTimeoutUsec = 5000000;
    // Calls of one connection running or waiting for a thread: at the bound
    // the service reads no more of its calls until one is answered.
    unsigned maxCallsInFlight = 8;
    // Replies (and other messages) waiting for a client to read them: past
    // either bound the service stops reading that client's calls until they
    // drain; past the drop bounds the client is closed.
    size_t maxQueuedMessages = 64;
    size_t maxQueuedBytes = 256 * 1024;
    size_t dropQueuedMessages = 1024;
    size_t dropQueuedBytes = 4 * 1024 * 1024;
    // The kernel's send buffer of each client's socket. sd-bus asks for 8 MiB
    // (and gets it, the daemon being root), which a client that reads nothing
    // would pin in the kernel on top of the queue above.
    int sendBufferBytes = 256 * 1024;
};

// Root and the platform's system account: the connection reserve is theirs
// and the per-uid cap does not apply to them.
bool isPlatformUid(uid_t uid);

class Service {
public:
    explicit Service(Threading threading = Threading::POOL, unsigned poolThreads = kDefaultPoolThreads);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Offers the methods under interfaceName at path to every client. Before
    // publish(); -EINVAL for a bad path, name or signature, -EEXIST for a
    // path and interface offered already, -EBUSY once published.
    int addObject(const std::string& path, const std::string& interfaceName, const Vtable& vtable);

    // Before publish(); -EBUSY after.
    int setLimits(const Limits& limits);

    // Creates <sysroot>/dev/socket/<name> (replacing a stale one; -EADDRINUSE
    // when a live service answers on it) and starts serving. Once per Service:
    // -EALREADY after that, -ESHUTDOWN after stop().
    int publish(const std::string& name, Access access);

    // For Threading::CALLING_THREAD: runs calls on this thread until stop().
    // -EINVAL for a pooled service.
    int serveOnCallingThread();

    // Closes the socket and every connection and waits for running calls.
    // Not from inside a call on the pool.
    void stop();

    // Calls recipient(cookie) once the client on that connection is gone (it
    // closed, failed, or sent what made the connection unusable). Runs where
    // calls run. -EPIPE when that connection is not open (any more).
    int linkToDeath(uint64_t connectionId, uint64_t cookie, std::function<void(uint64_t cookie)> recipient);
    // -ENOENT when no such link exists.
    int unlinkToDeath(uint64_t connectionId, uint64_t cookie);

    // The socket's path once published.
    std::string socketPath() const;
    // Client connections being served.
    size_t connectionCount() const;

private:
    struct DeathLink {
        uint64_t cookie;
        std::function<void(uint64_t)> recipient;
    };

    void ioLoop();
    void acceptClients();
    bool admit(uid_t uid, const char** why) const;
    void closeUnauthenticated(uint64_t now);
    void connectionDied(const std::shared_ptr<detail::Link>& link);

    const Threading mThreading;
    std::unique_ptr<detail::JobQueue> mJobs;
    std::shared_ptr<detail::Wakeup> mWakeup;
    sd_id128_t mServerId;

    mutable std::mutex mLock;  // guards what follows, up to the I/O thread's own state
    bool mPublished = false;
    bool mStopping = false;
    std::string mSocketPath;
    std::vector<std::unique_ptr<detail::ObjectEntry>> mObjects;  // fixed once published
    Limits mLimits;                                               // fixed once published
    std::set<uint64_t> mLive;
    std::map<uint64_t, std::vector<DeathLink>> mDeaths;

    // Used by the I/O thread only while it runs; by stop() after it ended.
    int mListenFd = -1;
    dev_t mSocketDev = 0;
    ino_t mSocketIno = 0;
    uint64_t mNextId = 0;
    uint64_t mAcceptPausedUntil = 0;
    uint64_t mLastRefusalLog = 0;
    std::vector<std::shared_ptr<detail::Link>> mLinks;
    std::map<uid_t, size_t> mLinksPerUid;
    pthread_t mIoThread;
    bool mIoStarted = false;
};

}  // namespace ipc
}  // namespace os
