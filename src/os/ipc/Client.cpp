#include "os/ipc/Client.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "os/ClockWait.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ThreadName.h"
#include "os/ipc/Link.h"
#include "os/ipc/Socket.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {
namespace {

constexpr int kPumpBudget = 64;
// How long closing waits for queued messages to leave, e.g. a one-way call
// made just before, while the service is still authenticating us.
constexpr uint64_t kDrainUsec = 1000000;
// How often a connect retries while the service's queue of connections is
// full (a service that stopped accepting).
constexpr uint64_t kConnectRetryUsec = 10000;
// The bound of a client without one of its own: sd-bus's default time-out
// for a method call, in real time.
constexpr uint64_t kDefaultReplyUsec = 25 * 1000000ULL;

}  // namespace

struct Client::Pending {
    Client* owner = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    sd_bus_message* reply = nullptr;  // a reference, handed to the Reply
    sd_bus_slot* slot = nullptr;       // the reply callback; the caller lets go of it (link's lock)
    int status = 0;
    std::string errorName;
    std::string errorMessage;
};

struct ClientAccess {
    // Runs on the I/O thread with the link's lock held.
    static int onReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* key = static_cast<Client::Pending*>(userdata);
        // This copy keeps the Pending alive to the end of the function: once finished is set,
        // callWith may return and drop its own reference while notify_all is still running.
        std::shared_ptr<Client::Pending> pending;
        {
            std::lock_guard<std::mutex> guard(key->owner->mLock);
            auto it = key->owner->mPending.find(key);
            // failPending has taken the call already and answers it itself.
            if (it == key->owner->mPending.end()) return 0;
            pending = it->second;
            key->owner->mPending.erase(it);
        }
        int status = 0;
        std::string name;
        std::string text;
        // A timeout comes this way too, as an error reply that sd-bus makes up. Known error names
        // map to an errno, so AccessDenied gives status -EACCES; without a usable code it is -EIO.
        if (sd_bus_message_is_method_error(message, nullptr) > 0) {
            const sd_bus_error* error = sd_bus_message_get_error(message);
            int code = sd_bus_error_get_errno(error);
            status = code > 0 ? -code : -EIO;
            if (error != nullptr && error->name != nullptr) name = error->name;
            if (error != nullptr && error->message != nullptr) text = error->message;
        }
        std::lock_guard<std::mutex> guard(pending->lock);
        // sd-bus lends the message for this callback only, so the waiting thread needs a reference
        // of its own.
        pending->reply = sd_bus_message_ref(message);
        pending->status = status;
        pending->errorName = std::move(name);
        pending->errorMessage = std::move(text);
        pending->finished = true;
        pending->changed.notify_all();
        return 1;
    }
};

template <typename Pred>
bool Client::waitBounded(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t timeoutUs,
                         Pred pred) {
    if (mReplyBoundUs != 0) return os::waitOnClock(cv, lock, timeoutUs, pred, std::min(timeoutUs, kPeerReplyRealFloorUs));
    return cv.wait_for(lock, std::chrono::microseconds(timeoutUs), pred);
}

Client::Client(uint64_t replyBoundUs)
    : mReplyBoundUs(replyBoundUs),
      mWakeup(std::make_shared<detail::Wakeup>()),
      mCallbacks(std::make_unique<detail::JobQueue>(1)) {}

Client::~Client() { close(); }

int Client::connect(const std::string& serviceName) {
    std::string path = socketPathFor(serviceName);
    if (path.empty()) return -EINVAL;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink != nullptr || mConnecting) return -EISCONN;
        if (mClosing) return -ESHUTDOWN;
        if (mWakeup->fd() < 0) return -EMFILE;
        mConnecting = true;
        mServiceName = serviceName;
    }
    // The socket and the handshake are made without mLock, and mLock is
    // never held while the link's lock is taken: the I/O thread holds the
    // link's lock when a reply comes in and then takes mLock.
    std::shared_ptr<detail::Link> link;
    int r = openConnection(path, &link);
    std::vector<detail::ObjectEntry*> objects;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mConnecting = false;
        if (r == 0 && mClosing) r = -ESHUTDOWN;
        if (r == 0) {
            // From here on exportObject registers on the link itself; what
            // was exported before is registered below.
            mLink = link;
            for (const auto& object : mObjects) objects.push_back(object.get());
        }
    }
    if (r < 0) {
        if (link != nullptr) {
            std::lock_guard<std::mutex> linkGuard(link->lock);
            detail::closeLinkLocked(*link);
        }
        return r;
    }
    {
        std::lock_guard<std::mutex> linkGuard(link->lock);
        for (detail::ObjectEntry* object : objects) {
            int added = detail::addObjectLocked(*link, *object);
            if (added < 0) SYS_LOGE("%s %s: %s", object->path.c_str(), object->interface.c_str(), strerror(-added));
        }
    }
    pthread_t thread;
    r = detail::startThread(&thread, [this, link] {
        os::nameThread("ipc-client");
        ioLoop(link);
    });
    if (r < 0) {
        {
            std::lock_guard<std::mutex> linkGuard(link->lock);
            detail::closeLinkLocked(*link);
        }
        // Calls made meanwhile would wait for a loop that never runs.
        failPending(false);
        return r;
    }
    std::lock_guard<std::mutex> guard(mLock);
    mIoThread = thread;
    mIoStarted = true;
    return 0;
}

int Client::openConnection(const std::string& path, std::shared_ptr<detail::Link>* out) {
    // Non-blocking, so a service that stopped accepting (its queue of
    // connections full) makes connect fail at once rather than hang; sd-bus
    // wants the socket non-blocking anyway.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    const bool peerClock = mReplyBoundUs != 0;
    const uint64_t bound = peerClock ? mReplyBoundUs : kDefaultReplyUsec;
    const uint64_t deadline = (peerClock ? os::nowUs() : detail::monotonicUsec()) + bound;
    int r;
    while ((r = connectUnixSocket(fd, path)) == -EAGAIN) {
        if ((peerClock ? os::nowUs() : detail::monotonicUsec()) >= deadline) break;
        os::sleepUs(kConnectRetryUsec);
    }
    if (r < 0) {
        if (r == -EAGAIN) {
            SYS_LOGW("%s: not accepting connections for %llu ms, giving up", mServiceName.c_str(),
                     static_cast<unsigned long long>(bound / 1000));
            r = -ETIMEDOUT;
        }
        ::close(fd);
        return r;
    }
    auto link = std::make_shared<detail::Link>();
    socklen_t length = sizeof(link->peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &link->peer, &length) < 0) {
        r = -errno;
        ::close(fd);
        return r;
    }
    link->wakeup = mWakeup;
    r = detail::openLink(*link, fd, false, SD_ID128_NULL);
    if (r < 0) return r;
    *out = std::move(link);
    return 0;
}

// Can be called repeatedly: mIoStarted is cleared under mLock, so one caller alone joins the
// thread. The loop is joined before mCallbacks stops because it still posts jobs there; jobs not
// begun by then are dropped.
void Client::close() {
    bool join;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mClosing = true;
        join = mIoStarted;
        mIoStarted = false;
    }
    mWakeup->poke();
    if (join) pthread_join(mIoThread, nullptr);
    mCallbacks->stop();
}

bool Client::isConnected() const {
    std::shared_ptr<detail::Link> link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink == nullptr || mClosing) return false;
        link = mLink;
    }
    std::lock_guard<std::mutex> guard(link->lock);
    return link->open;
}

Reply Client::callWith(const std::string& path, const std::string& interface, const std::string& method,
                       const std::string& signature, const std::vector<Arg>& args, uint64_t timeoutUsec) {
    auto pending = std::make_shared<Pending>();
    pending->owner = this;
    std::shared_ptr<detail::Link> link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink == nullptr || mClosing) return Reply(-ENOTCONN);
        link = mLink;
        mPending[pending.get()] = pending;
    }
    const uint64_t bound = timeoutUsec != 0 ? timeoutUsec : (mReplyBoundUs != 0 ? mReplyBoundUs : kDefaultReplyUsec);
    int r;
    {
        std::lock_guard<std::mutex> guard(link->lock);
        if (!link->open) {
            r = -ENOTCONN;
        } else {
            sd_bus_message* message = nullptr;
            r = sd_bus_message_new_method_call(link->bus, &message, nullptr, path.c_str(),
                                               interface.empty() ? nullptr : interface.c_str(), method.c_str());
            if (r >= 0) r = detail::appendArgs(message, signature, args);
            // sd-bus keeps its own time-out too (on the real clock, and only
            // once the handshake is over); the wait below is the bound.
            if (r >= 0) {
                r = sd_bus_call_async(link->bus, &pending->slot, message, ClientAccess::onReply, pending.get(), bound);
            }
            sd_bus_message_unref(message);
        }
    }
    if (r < 0) {
        std::lock_guard<std::mutex> guard(mLock);
        mPending.erase(pending.get());
        return Reply(r);
    }
    // Even when written out already, the loop has a new timeout to keep.
    mWakeup->poke();
    bool answered;
    {
        std::unique_lock<std::mutex> wait(pending->lock);
        answered = waitBounded(pending->changed, wait, bound, [&pending] { return pending->finished; });
    }
    if (!answered) {
        // Taken out of the table first, so a late reply finds nothing; then
        // the slot goes, so sd-bus never calls back into a freed Pending.
        std::lock_guard<std::mutex> guard(mLock);
        mPending.erase(pending.get());
    }
    {
        std::lock_guard<std::mutex> guard(link->lock);
        sd_bus_slot_unref(pending->slot);
        pending->slot = nullptr;
    }
    if (!answered) {
        giveUp(method, bound);
        std::lock_guard<std::mutex> guard(pending->lock);
        // The reply may have come in between the wait and the erase.
        if (!pending->finished) return Reply(-ETIMEDOUT);
    }
    std::lock_guard<std::mutex> guard(pending->lock);
    if (pending->reply == nullptr) return Reply(pending->status);
    sd_bus_message* reply = pending->reply;
    pending->reply = nullptr;
    return Reply(link, reply, pending->status, std::move(pending->errorName), std::move(pending->errorMessage));
}

void Client::giveUp(const std::string& method, uint64_t waitedUs) {
    std::string service;
    {
        std::lock_guard<std::mutex> guard(mLock);
        service = mServiceName;
        if (mGaveUp) return;
        mGaveUp = true;
        mClosing = true;
    }
    SYS_LOGW("%s: no answer to %s in %llu ms, giving the connection up", service.c_str(), method.c_str(),
             static_cast<unsigned long long>(waitedUs / 1000));
    mWakeup->poke();
}

// Makes no Pending, so a failure after queueing is not reported to the caller.
int Client::callNoReplyWith(const std::string& path, const std::string& interface, const std::string& method,
                            const std::string& signature, const std::vector<Arg>& args) {
    std::shared_ptr<detail::Link> link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink == nullptr || mClosing) return -ENOTCONN;
        link = mLink;
    }
    return detail::sendNoReply(*link, path, interface, method, signature, args);
}

int Client::linkToDeath(uint64_t cookie, std::function<void(uint64_t cookie)> recipient) {
    if (!recipient) return -EINVAL;
    std::shared_ptr<detail::Link> link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink == nullptr || mClosing) return -ENOTCONN;
        link = mLink;
    }
    {
        // Catches a link the loop has closed already while failPending has yet to set mClosing.
        std::lock_guard<std::mutex> guard(link->lock);
        if (!link->open) return -ENOTCONN;
    }
    std::lock_guard<std::mutex> guard(mLock);
    // The loop may have given up meanwhile; it swaps the links out with
    // mClosing set under this lock, so none is left behind unnoticed.
    if (mClosing) return -ENOTCONN;
    // A duplicate cookie leaves the first recipient in place.
    if (!mDeaths.emplace(cookie, std::move(recipient)).second) return -EEXIST;
    return 0;
}

// After a hang-up the links have moved to the callback queue, so this gives -ENOENT and the notice
// may still run.
int Client::unlinkToDeath(uint64_t cookie) {
    std::lock_guard<std::mutex> guard(mLock);
    return mDeaths.erase(cookie) > 0 ? 0 : -ENOENT;
}

// Tries the object on a scratch bus first, so a malformed path or signature is refused even before
// there is a connection. One path may carry several interfaces; only the same pair is a duplicate.
int Client::exportObject(const std::string& path, const std::string& interfaceName, const Vtable& vtable) {
    std::unique_ptr<detail::ObjectEntry> object = detail::makeObject(path, interfaceName, vtable);
    int r = detail::validateObject(*object);
    if (r < 0) return r;
    detail::ObjectEntry* entry = object.get();
    std::shared_ptr<detail::Link> link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (const auto& other : mObjects) {
            if (other->path == path && other->interface == interfaceName) return -EEXIST;
        }
        // Kept even if registering below fails: sd-bus may point at it.
        mObjects.push_back(std::move(object));
        link = mLink;
    }
    if (link == nullptr) return 0;  // connect() registers it
    std::lock_guard<std::mutex> guard(link->lock);
    if (!link->open) return -ENOTCONN;
    return detail::addObjectLocked(*link, *entry);
}

void Client::ioLoop(std::shared_ptr<detail::Link> link) {
    uint64_t drainUntil = 0;
    bool busy = false;
    bool closing = false;
    bool gaveUp = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            closing = mClosing;
            gaveUp = mGaveUp;
        }
        uint64_t deadline = busy ? 0 : UINT64_MAX;
        if (gaveUp) break;
        if (closing) {
            uint64_t now = detail::monotonicUsec();
            if (drainUntil == 0) drainUntil = now + kDrainUsec;
            uint64_t queued = 0;
            {
                std::lock_guard<std::mutex> guard(link->lock);
                if (!link->open || sd_bus_get_n_queued_write(link->bus, &queued) < 0) queued = 0;
            }
            if (queued == 0) break;
            if (now >= drainUntil) {
                SYS_LOGW("%s: %llu messages not taken in %llu ms, closing without them", mServiceName.c_str(),
                         static_cast<unsigned long long>(queued), static_cast<unsigned long long>(kDrainUsec / 1000));
                break;
            }
            if (drainUntil < deadline) deadline = drainUntil;
        }
        struct pollfd fds[2] = {{mWakeup->fd(), POLLIN, 0}, {-1, 0, 0}};
        if (!detail::pollSpec(*link, &fds[1], &deadline, nullptr)) break;
        if (::poll(fds, 2, detail::pollTimeout(deadline)) < 0 && errno != EINTR) SYS_LOGE("poll: %s", strerror(errno));
        if (fds[0].revents != 0) mWakeup->drain();
        detail::PumpResult result = detail::pump(link, mCallbacks.get(), kPumpBudget, fds[1].revents, nullptr);
        if (result == detail::PumpResult::DEAD) break;
        busy = result == detail::PumpResult::MORE;
    }
    {
        std::lock_guard<std::mutex> guard(link->lock);
        detail::closeLinkLocked(*link);
    }
    failPending(!closing);
}

void Client::failPending(bool hungUp) {
    std::map<Pending*, std::shared_ptr<Pending>> pending;
    std::map<uint64_t, std::function<void(uint64_t)>> deaths;
    {
        // Setting mClosing and emptying both maps in one hold means nothing can be added
        // afterwards. The entries are then handled without mLock.
        std::lock_guard<std::mutex> guard(mLock);
        mClosing = true;
        pending.swap(mPending);
        deaths.swap(mDeaths);
    }
    for (auto& entry : pending) {
        std::lock_guard<std::mutex> guard(entry.second->lock);
        entry.second->status = -ENOTCONN;
        entry.second->finished = true;
        entry.second->changed.notify_all();
    }
    // The recipients swapped out are destroyed uncalled.
    if (!hungUp) return;
    // The map is ordered and mCallbacks has one worker, so notices run by ascending cookie, after
    // jobs queued earlier.
    for (auto& death : deaths) {
        std::function<void()> job = [cookie = death.first, recipient = std::move(death.second)] { recipient(cookie); };
        mCallbacks->post(job);
    }
}

}  // namespace ipc
}  // namespace os
