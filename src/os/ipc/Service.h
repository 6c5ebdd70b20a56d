// The server side: publishes objects on a service's socket and serves every
// client that connects. Each client gets its own D-Bus peer-to-peer
// connection (sd-bus in server mode, no bus daemon). The serving threads (a
// pool, or the one thread the owner lends with serveOnCallingThread) wait on
// epoll sets, a few threads to a set; each connection waits in one of them,
// and the thread that its readiness wakes reads the call, runs it and sends
// the reply itself, with no hand-over between threads. A connection is given
// back to its set before its call runs, so further calls of the same client
// run beside it, on other sets when its own has no thread waiting.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <sys/types.h>
#include <systemd/sd-id128.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/TrustSettings.h"
#include "os/ipc/Message.h"

namespace os {
namespace ipc {

namespace detail {
struct Link;
class LinkOwner;
class ObjectTable;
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
    // Of those, the last ones are only for the reserved uids, so the
    // platform can always get in.
    size_t reservedConnections = 64;
    // Connections one uid that is not reserved may hold.
    size_t maxConnectionsPerUid = 64;
    // The accounts the reserve is for, which no per-uid cap applies to: the
    // daemon takes them from its trust settings (os/TrustSettings.h).
    std::vector<uid_t> reservedUids{std::begin(kDefaultReservedUids), std::end(kDefaultReservedUids)};
    bool isReserved(uid_t uid) const;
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

// Threads: addObject, setLimits, prepare and publish before serving starts,
// from the owner's thread or threads it hands that work to (each takes
// mLock; publish comes after the others have returned); linkToDeath, unlinkToDeath, socketPath and
// connectionCount from any thread, handlers included; stop from any thread
// but a serving one. Locks: mLock guards the published state and the death
// links; mLinksLock guards the table of connections and what hangs off it;
// a link's own lock guards its sd-bus connection. A link's lock may be held
// while mLinksLock is taken, never the other way round; mLock is taken with
// neither held, and no lock is held while a handler or a death recipient runs.
class Service {
public:
    explicit Service(Threading threading = Threading::POOL, unsigned poolThreads = kDefaultPoolThreads);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Offers the methods under interfaceName at path to every client. Before
    // publish(); -EINVAL for a bad path, name or signature, -EEXIST for a
    // path and interface offered already, -EBUSY once published.
    int addObject(const std::string& path, const std::string& interfaceName, Vtable vtable);

    // Before prepare() or publish(); -EBUSY after.
    int setLimits(const Limits& limits);

    // Readies all that serving needs but the objects, while its owner builds
    // them: the socket, listening under a hidden name beside its own
    // (".<file name>", mode and group as published; -EADDRINUSE when a live
    // service answers on either name), and the serving threads. Nobody is
    // accepted before publish(). Optional: publish() does it when it was
    // not done. -EALREADY after prepare() or publish(), -ESHUTDOWN after
    // stop().
    int prepare(const std::string& name, Access access);

    // Gives the socket its name <sysroot>/dev/socket/<name> (replacing a
    // stale file; -EADDRINUSE when a live service answers there) and starts
    // accepting, after prepare() when it was not called. Once per Service:
    // -EALREADY after that, -EINVAL for another name or access than
    // prepare() had, -ESHUTDOWN after stop().
    int publish(const std::string& name, Access access);

    // For Threading::CALLING_THREAD: runs calls on this thread until stop().
    // -EINVAL for a pooled service.
    int serveOnCallingThread();

    // Closes the socket and every connection and waits for running calls.
    // Not from inside a call.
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
    class Server;
    struct DeathLink {
        uint64_t cookie;
        std::function<void(uint64_t)> recipient;
    };

    // The socket between prepare() and publish().
    struct Pending {
        std::string name;
        Access access = Access::HIDL;
        std::string path;    // where it is published
        std::string base;    // its file name there
        std::string hidden;  // its file name until then
        int dirFd = -1;      // their directory; -1: nothing pending
    };
    int prepareLocked(const std::string& name, Access access);
    // The prepared socket and threads undone.
    void discardPending();
    // Removes base from the directory only while it is this service's
    // socket: a successor may have replaced it.
    void unlinkOwnSocket(int dirFd, const std::string& base) const;

    const Threading mThreading;
    const unsigned mPoolThreads;
    sd_id128_t mServerId;
    std::unique_ptr<detail::ObjectTable> mObjects;  // fixed once published
    std::unique_ptr<Server> mServer;                // the serving machinery, once prepared

    mutable std::mutex mLock;  // guards what follows
    bool mPublished = false;
    bool mStopping = false;
    Pending mPending;
    std::string mSocketPath;
    Limits mLimits;  // fixed once prepared
    std::set<uint64_t> mLive;
    std::map<uint64_t, std::vector<DeathLink>> mDeaths;
    dev_t mSocketDev = 0;
    ino_t mSocketIno = 0;
};

}  // namespace ipc
}  // namespace os
