#include "os/ipc/ServiceServer.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "os/Log.h"
#include "os/ThreadName.h"
#include "os/ipc/ObjectTable.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {

using namespace detail;  // the server's constants

Service::Server::Server(Service& service, int listenFd, const Limits& limits, unsigned maxThreads)
    : mService(service),
      mLimits(limits),
      mBounds{limits.maxCallsInFlight, limits.maxQueuedMessages, limits.maxQueuedBytes, limits.dropQueuedMessages,
              limits.dropQueuedBytes},
      mMaxThreads(maxThreads),
      mListenFd(listenFd),
      mSlots(maxThreads > 0 ? std::make_unique<detail::CallSlots>(maxThreads) : nullptr) {}

Service::Server::~Server() {
    if (mTimerFd >= 0) ::close(mTimerFd);
    if (mLongCallTimerFd >= 0) ::close(mLongCallTimerFd);
    for (EpollSet& set : mSets) {
        if (set.fd >= 0) ::close(set.fd);
    }
    if (mListenFd >= 0) ::close(mListenFd);
}

int Service::Server::start() {
    unsigned sets = mMaxThreads <= kThreadsPerSet ? 1 : (mMaxThreads + kThreadsPerSet - 1) / kThreadsPerSet;
    mSets = std::vector<EpollSet>(sets);
    for (EpollSet& set : mSets) {
        set.fd = epoll_create1(EPOLL_CLOEXEC);
        if (set.fd < 0) return -errno;
    }
    mTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    mLongCallTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (mTimerFd < 0 || mLongCallTimerFd < 0 || mWake.fd() < 0) return -EMFILE;
    struct epoll_event timer = {EPOLLIN, {.u64 = kTimerTag}};
    struct epoll_event longCalls = {EPOLLIN, {.u64 = kLongCallTag}};
    if (epoll_ctl(mSets[0].fd, EPOLL_CTL_ADD, mTimerFd, &timer) < 0 ||
        epoll_ctl(mSets[0].fd, EPOLL_CTL_ADD, mLongCallTimerFd, &longCalls) < 0) {
        return -errno;
    }
    for (EpollSet& set : mSets) {
        // Level-triggered in every set: stop() wakes every thread.
        struct epoll_event wake = {EPOLLIN, {.u64 = kWakeTag}};
        if (epoll_ctl(set.fd, EPOLL_CTL_ADD, mWake.fd(), &wake) < 0) return -errno;
    }
    if (mMaxThreads == 0) return 0;
    // Two threads from the start, to accept and time handshakes; the rest
    // once the pool first runs a call (serveLink). The connections' own
    // threads take the calls of a burst of clients, and publishing and the
    // first client wait for no dozen thread starts.
    std::lock_guard<std::mutex> guard(mThreadsLock);
    for (unsigned i = 0; i < std::min(mMaxThreads, kThreadsPerSet); i++) {
        int r = startPoolThreadLocked();
        if (r < 0) return mThreads.empty() ? r : 0;
    }
    return 0;
}

int Service::Server::open() {
    struct epoll_event listen = {EPOLLIN | EPOLLONESHOT, {.u64 = kListenTag}};
    return epoll_ctl(mSets[0].fd, EPOLL_CTL_ADD, mListenFd, &listen) < 0 ? -errno : 0;
}

int Service::Server::startPoolThreadLocked() {
    pthread_t thread;
    // Sets fill in order, as the connections are given only to sets that
    // have a thread.
    unsigned set = static_cast<unsigned>(mThreads.size() % mSets.size());
    // Idle from here, not from its first wait: a thread on its way there is
    // no reason for a waking one to start another (serve).
    ++mIdle;
    ++mSets[set].idle;
    int r = detail::startThread(&thread, [this, set] {
        os::nameThread("ipc-serve");
        serve(set);
    });
    if (r < 0) {
        --mSets[set].idle;
        --mIdle;
        // The threads there are serve on.
        SYS_LOGE("cannot start a serving thread: %s", strerror(-r));
        return r;
    }
    mThreads.push_back(thread);
    mThreadCount = static_cast<unsigned>(mThreads.size());
    return 0;
}

void Service::Server::serve(unsigned set) {
    {
        std::lock_guard<std::mutex> guard(mThreadsLock);
        ++mServing;
    }
    EpollSet& mine = mSets[set];
    bool idleSinceStart = true;  // counted by startPoolThreadLocked
    while (!mStop.load()) {
        struct epoll_event event;
        if (!idleSinceStart) {
            ++mIdle;
            ++mine.idle;
        }
        idleSinceStart = false;
        int n = epoll_wait(mine.fd, &event, 1, -1);
        --mine.idle;
        --mIdle;
        if (mStop.load()) break;
        if (n <= 0) {
            if (n < 0 && errno != EINTR) SYS_LOGE("epoll_wait: %s", strerror(errno));
            continue;
        }
        // Keep one thread waiting while this one may run a call, up to the
        // pool's size.
        if (mMaxThreads > 0 && mIdle.load() == 0 && mThreadCount.load() < mMaxThreads) startThreadIfNeeded();
        switch (event.data.u64) {
            case kWakeTag:
                takeReady();
                break;
            case kListenTag:
                acceptClients();
                break;
            case kTimerTag:
                expire();
                break;
            case kLongCallTag:
                lookForLongCalls();
                break;
            default:
                serveLink(event.data.u64, event.events);
                break;
        }
    }
    if (idleSinceStart) {
        --mine.idle;
        --mIdle;
    }
    // Each leaving thread wakes the next one waiting.
    mWake.poke();
    std::lock_guard<std::mutex> guard(mThreadsLock);
    --mServing;
    mThreadsChanged.notify_all();
}

void Service::Server::startRestOfPool() {
    std::lock_guard<std::mutex> guard(mThreadsLock);
    while (!mStop.load() && mThreads.size() < mMaxThreads && startPoolThreadLocked() == 0) {
    }
}

void Service::Server::startThreadIfNeeded() {
    std::lock_guard<std::mutex> guard(mThreadsLock);
    if (mStop.load() || mMaxThreads == 0 || mThreads.size() >= mMaxThreads || mIdle.load() > 0) return;
    startPoolThreadLocked();
}

void Service::Server::stop() {
    mStop = true;
    mWake.poke();
    std::vector<pthread_t> threads;
    {
        std::unique_lock<std::mutex> guard(mThreadsLock);
        threads.swap(mThreads);
    }
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    {
        // The thread lent by serveOnCallingThread leaves by itself.
        std::unique_lock<std::mutex> guard(mThreadsLock);
        mThreadsChanged.wait(guard, [this] { return mServing == 0; });
    }
    {
        // The connections' own threads: each wakes from its socket (shut
        // down here, as the connection ends anyway) or from its wait for the
        // link, and leaves once its call, if any, is answered.
        std::vector<std::shared_ptr<detail::Link>> owned;
        {
            std::shared_lock<std::shared_mutex> guard(mLinksLock);
            for (auto& entry : mLinks) owned.push_back(entry.second);
        }
        for (auto& link : owned) {
            std::lock_guard<std::mutex> guard(link->lock);
            if (!link->ownThread) continue;
            int fd = link->ownPollFd >= 0 ? link->ownPollFd : (link->open ? sd_bus_get_fd(link->bus) : link->acceptedFd);
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
            link->ownThreadBack.notify_one();
        }
        std::unique_lock<std::mutex> guard(mThreadsLock);
        mThreadsChanged.wait(guard, [this] { return mOwnThreads == 0; });
    }
    std::unordered_map<uint64_t, std::shared_ptr<detail::Link>> links;
    {
        std::lock_guard<std::shared_mutex> guard(mLinksLock);
        links.swap(mLinks);
        mLinksPerUid.clear();
        mAuthDeadlines.clear();
        mReady.clear();
    }
    for (auto& entry : links) {
        std::lock_guard<std::mutex> guard(entry.second->lock);
        detail::closeLinkLocked(*entry.second);
        entry.second->owner = nullptr;
    }
}

size_t Service::Server::connections() {
    std::lock_guard<std::shared_mutex> guard(mLinksLock);
    return mLinks.size();
}

void Service::Server::linkChangedLocked(detail::Link& link) {
    if (link.open && detail::backlogLocked(link, &mBounds) == detail::Backlog::DROP) {
        // Far behind, and its socket full: no write will ever wake the link
        // again. Hung up, it is buried by whoever serves it next.
        SYS_LOGW("connection %llu dropped: uid %u leaves %llu messages (about %zu bytes) unread",
                 static_cast<unsigned long long>(link.id), static_cast<unsigned>(link.peer.uid),
                 static_cast<unsigned long long>(link.queuedMessagesLocked()), link.queuedBytes);
        ::shutdown(sd_bus_get_fd(link.bus), SHUT_RDWR);
    }
    // A thread in the link's serving step sets the events when it is done.
    if (link.serving) return;
    handBackLocked(link);
    rearmLocked(link);
}

void Service::Server::rearmLocked(detail::Link& link, int op) {
    if (!link.open) return;
    int fd = sd_bus_get_fd(link.bus);
    int wanted = sd_bus_get_events(link.bus);
    if (fd < 0) return;
    if (wanted < 0) wanted = 0;  // hang-ups and errors are reported all the same
    if (detail::backlogLocked(link, &mBounds) != detail::Backlog::NONE || !link.poolServesInput) wanted &= ~POLLIN;
    struct epoll_event event = {EPOLLONESHOT, {.u64 = link.id}};
    if ((wanted & POLLIN) != 0) event.events |= EPOLLIN;
    if ((wanted & POLLOUT) != 0) event.events |= EPOLLOUT;
    if (epoll_ctl(mSets[link.epollSet].fd, op, fd, &event) < 0) SYS_LOGE("epoll_ctl: %s", strerror(errno));
}

unsigned Service::Server::setForLocked(const detail::Link& link) const {
    // The counts are looked at without a lock: a stale one only makes a
    // poorer choice. Moving costs two more epoll_ctl calls, so a connection
    // with one call running stays.
    if (mSets.size() == 1 || link.callsInFlight <= 1 ||
        mSets[link.epollSet].idle.load(std::memory_order_relaxed) > 0) {
        return link.epollSet;
    }
    unsigned best = link.epollSet;
    int most = 0;
    for (unsigned i = 0; i < mSets.size(); ++i) {
        int idle = mSets[i].idle.load(std::memory_order_relaxed);
        if (idle > most) {
            most = idle;
            best = i;
        }
    }
    return best;
}

bool Service::Server::openAcceptedLocked(detail::Link& link) {
    int fd = link.acceptedFd;
    link.acceptedFd = -1;
    // The epoll set forgets the socket when it closes; the bus keeps fd.
    int r = detail::openLink(link, fd, true, mService.mServerId);
    if (r < 0) {
        // Mostly the client's doing: gone already (a liveness probe, say)
        // or not speaking D-Bus.
        if (r == -ECONNRESET || r == -EPIPE) {
            SYS_LOGD("client connection: %s", strerror(-r));
        } else {
            SYS_LOGW("client connection: %s", strerror(-r));
        }
        return false;
    }
    // After sd_bus_start, which set a size of its own.
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &mLimits.sendBufferBytes, sizeof(mLimits.sendBufferBytes)) < 0) {
        SYS_LOGW("SO_SNDBUF: %s", strerror(errno));
    }
    return true;
}

void Service::Server::serveLink(uint64_t id, uint32_t events) {
    std::shared_ptr<detail::Link> link;
    {
        std::shared_lock<std::shared_mutex> guard(mLinksLock);
        auto it = mLinks.find(id);
        if (it == mLinks.end()) return;  // gone meanwhile
        link = it->second;
    }
    std::unique_ptr<Call> call;
    bool dead = false;
    bool handOn = false;
    {
        std::lock_guard<std::mutex> guard(link->lock);
        if (link->acceptedFd >= 0 && !openAcceptedLocked(*link)) {
            dead = true;
        } else if (!link->open) {
            return;
        }
    }
    if (dead) {
        died(link);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(link->lock);
        if (!link->open) return;
        bool more = false;
        call = stepLocked(link, events, &dead, &handOn, &more);
        if (!dead) {
            handBackLocked(*link);
            unsigned to = call ? setForLocked(*link) : link->epollSet;
            if (to != link->epollSet) {
                // Every thread of its set is busy: its next call is served
                // where threads wait.
                epoll_ctl(mSets[link->epollSet].fd, EPOLL_CTL_DEL, sd_bus_get_fd(link->bus), nullptr);
                link->epollSet = to;
                rearmLocked(*link, EPOLL_CTL_ADD);
            } else {
                rearmLocked(*link);
            }
        }
    }
    if (dead) {
        died(link);
        return;
    }
    if (handOn) kick(id);
    if (call) {
        // The pool runs calls now (one a long call left it, or of a
        // connection held up or without a thread of its own): it gets all
        // its threads, so every set has threads for the links it moves.
        if (mThreadCount.load() < mMaxThreads) startRestOfPool();
        runCall(call);
    }
}

std::unique_ptr<Call> Service::Server::stepLocked(const std::shared_ptr<detail::Link>& link, uint32_t events,
                                                  bool* dead, bool* handOn, bool* more) {
    std::unique_ptr<Call> call;
    link->serving = true;
    const bool authenticating = link->authDeadline != 0;
    int budget = kStepBudget;
    switch (detail::backlogLocked(*link, &mBounds)) {
        case detail::Backlog::DROP:
            SYS_LOGW("connection %llu dropped: uid %u leaves %llu messages (about %zu bytes) unread",
                     static_cast<unsigned long long>(link->id), static_cast<unsigned>(link->peer.uid),
                     static_cast<unsigned long long>(link->queuedMessagesLocked()), link->queuedBytes);
            *dead = true;
            budget = 0;
            break;
        case detail::Backlog::STALL:
            // One step writes what the socket takes now; it may read one
            // call too, and that is all until the client catches up.
            budget = (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 ? 1 : 0;
            break;
        case detail::Backlog::NONE:
            break;
    }
    *more = false;
    for (int i = 0; i < budget && !call; ++i) {
        sd_bus_message* message = nullptr;
        int r = sd_bus_process(link->bus, &message);
        if (r < 0) {
            if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE) {
                SYS_LOGD("connection %llu closed", static_cast<unsigned long long>(link->id));
            } else {
                SYS_LOGW("connection %llu dropped: %s", static_cast<unsigned long long>(link->id), strerror(-r));
            }
            *dead = true;
            break;
        }
        if (message != nullptr) {
            call = dispatchLocked(link, message);
            sd_bus_message_unref(message);
        }
        // sd-bus has more to do at once until a step does nothing.
        *more = r > 0;
        if (r == 0) {
            if (sd_bus_is_open(link->bus) <= 0) *dead = true;
            break;
        }
        if (detail::backlogLocked(*link, &mBounds) != detail::Backlog::NONE) break;
    }
    if (authenticating && !*dead && sd_bus_is_ready(link->bus) > 0) {
        link->authDeadline = 0;
        // The handshake is read in larger pieces than messages are: what
        // came behind it may wait in sd-bus's buffer, not the socket.
        *handOn = call != nullptr;
    }
    link->serving = false;
    return call;
}

void Service::Server::runCall(std::unique_ptr<Call>& call) {
    if (mSlots != nullptr) mSlots->take();
    CallAccess::run(*call);
    call.reset();
    if (mSlots != nullptr) mSlots->give();
}

std::unique_ptr<Call> Service::Server::dispatchLocked(const std::shared_ptr<detail::Link>& link,
                                                       sd_bus_message* message) {
    uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return nullptr;
    const char* path = sd_bus_message_get_path(message);
    const char* interface = sd_bus_message_get_interface(message);
    const char* member = sd_bus_message_get_member(message);
    auto is = [](const char* a, const char* b) { return a != nullptr && strcmp(a, b) == 0; };
    int r = 0;
    size_t size = 128;
    if (is(member, "Introspect") && (interface == nullptr || is(interface, "org.freedesktop.DBus.Introspectable"))) {
        if (const std::string* xml = mService.mObjects->introspection(path)) {
            r = sd_bus_reply_method_return(message, "s", xml->c_str());
            size += xml->size();
        } else {
            r = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_OBJECT, "Unknown object '%s'.", path);
        }
    } else if (is(path, "/org/freedesktop/DBus") && is(interface, "org.freedesktop.DBus") && is(member, "Hello")) {
        // Generic tools take every address for a bus and say Hello first.
        std::string name = ":1." + std::to_string(link->id);
        r = sd_bus_reply_method_return(message, "s", name.c_str());
    } else {
        const Vtable::Method* method = nullptr;
        const char* signature = sd_bus_message_get_signature(message, 1);
        switch (mService.mObjects->find(path, interface, member, signature, &method)) {
            case detail::ObjectTable::Lookup::FOUND:
                return CallAccess::make(link, sd_bus_message_ref(message), method);
            case detail::ObjectTable::Lookup::NO_OBJECT:
                r = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_OBJECT, "Unknown object '%s'.", path);
                break;
            case detail::ObjectTable::Lookup::NO_METHOD:
                r = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method %s or interface %s.",
                                               member != nullptr ? member : "", interface != nullptr ? interface : "");
                break;
            case detail::ObjectTable::Lookup::BAD_ARGUMENTS:
                r = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS,
                                               "Invalid arguments '%s' to call %s(), expecting '%s'.",
                                               signature != nullptr ? signature : "", member, method->signature.c_str());
                break;
        }
    }
    if (r > 0) link->noteQueuedLocked(size);
    return nullptr;
}

void Service::Server::takeReady() {
    uint64_t id = 0;
    {
        std::lock_guard<std::shared_mutex> guard(mLinksLock);
        if (mReady.empty()) {
            // Under the lock, so a hand-over made meanwhile keeps its wake-up.
            mWake.drain();
            return;
        }
        id = mReady.front();
        mReady.pop_front();
    }
    serveLink(id, EPOLLIN);
}

void Service::Server::kick(uint64_t id) {
    std::lock_guard<std::shared_mutex> guard(mLinksLock);
    mReady.push_back(id);
    mWake.poke();
}

bool Service::Server::admitLocked(uid_t uid, const char** why) {
    size_t total = mLinks.size();
    if (total >= mLimits.maxConnections) {
        *why = "no connection left";
        return false;
    }
    if (mLimits.isReserved(uid)) return true;
    size_t reserve = std::min(mLimits.reservedConnections, mLimits.maxConnections);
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

void Service::Server::acceptClients() {
    for (;;) {
        int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // The client stays in the backlog, so the socket stays
                // readable: look away for a moment rather than spin on it.
                SYS_LOGE("accept: %s", strerror(errno));
                std::lock_guard<std::shared_mutex> guard(mLinksLock);
                mAcceptPausedUntil = detail::monotonicUsec() + kAcceptPauseUsec;
                armTimerLocked();
                return;
            }
            break;
        }
        auto link = std::make_shared<detail::Link>();
        socklen_t length = sizeof(link->peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &link->peer, &length) < 0) {
            SYS_LOGW("SO_PEERCRED: %s", strerror(errno));
            ::close(fd);
            continue;
        }
        {
            std::lock_guard<std::shared_mutex> guard(mLinksLock);
            const char* why = nullptr;
            if (!admitLocked(link->peer.uid, &why)) {
                uint64_t now = detail::monotonicUsec();
                if (now - mLastRefusalLog >= kRefusalLogUsec) {
                    mLastRefusalLog = now;
                    SYS_LOGW("refusing a client of pid %d uid %u: %s (%zu clients)", static_cast<int>(link->peer.pid),
                             static_cast<unsigned>(link->peer.uid), why, mLinks.size());
                }
                ::close(fd);
                continue;
            }
            link->id = ++mNextId;
        }
        {
            // Only sets that have a thread (the pool may have started short).
            size_t served = std::min<size_t>(mSets.size(), std::max(1u, mThreadCount.load()));
            link->epollSet = static_cast<unsigned>(link->id % served);
        }
        link->acceptedFd = fd;
        link->owner = this;
        link->authDeadline = detail::monotonicUsec() + mLimits.authTimeoutUsec;
        {
            std::lock_guard<std::mutex> guard(mService.mLock);
            mService.mLive.insert(link->id);
        }
        {
            std::lock_guard<std::shared_mutex> guard(mLinksLock);
            mLinks[link->id] = link;
            ++mLinksPerUid[link->peer.uid];
            mAuthDeadlines.emplace(link->authDeadline, link);
            armTimerLocked();
        }
        SYS_LOGD("client %llu: pid %d uid %u", static_cast<unsigned long long>(link->id), static_cast<int>(link->peer.pid),
                 static_cast<unsigned>(link->peer.uid));
        // The connection's own thread makes the connection and serves it;
        // without one, a thread of the link's set does when the client's
        // first bytes come (the client speaks first in the handshake). The
        // socket waits in the set either way, unarmed while the own thread
        // watches it.
        bool watched;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            link->ownThread = mMaxThreads > 0;
            link->poolServesInput = !link->ownThread;
            struct epoll_event event = {EPOLLONESHOT, {.u64 = link->id}};
            if (link->poolServesInput) event.events |= EPOLLIN;
            watched = epoll_ctl(mSets[link->epollSet].fd, EPOLL_CTL_ADD, fd, &event) == 0;
            if (!watched) SYS_LOGE("epoll_ctl: %s", strerror(errno));
        }
        if (!watched) {
            died(link);
            continue;
        }
        if (link->ownThread) startOwnThread(link);
    }
    struct epoll_event listen = {EPOLLIN | EPOLLONESHOT, {.u64 = kListenTag}};
    epoll_ctl(mSets[0].fd, EPOLL_CTL_MOD, mListenFd, &listen);
}

void Service::Server::armTimerLocked() {
    uint64_t next = UINT64_MAX;
    if (!mAuthDeadlines.empty()) next = mAuthDeadlines.begin()->first;
    if (mAcceptPausedUntil != 0 && mAcceptPausedUntil < next) next = mAcceptPausedUntil;
    struct itimerspec when = {};
    if (next != UINT64_MAX) {
        // An absolute time in the past would mean "disarmed" if zero.
        uint64_t at = next > 0 ? next : 1;
        when.it_value.tv_sec = static_cast<time_t>(at / 1000000);
        when.it_value.tv_nsec = static_cast<long>(at % 1000000) * 1000;
    }
    timerfd_settime(mTimerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void Service::Server::expire() {
    uint64_t ticks;
    if (::read(mTimerFd, &ticks, sizeof(ticks)) < 0 && errno == EAGAIN) return;  // another thread took it
    uint64_t now = detail::monotonicUsec();
    std::vector<std::shared_ptr<detail::Link>> late;
    bool resumeAccepting = false;
    {
        std::lock_guard<std::shared_mutex> guard(mLinksLock);
        while (!mAuthDeadlines.empty() && mAuthDeadlines.begin()->first <= now) {
            if (std::shared_ptr<detail::Link> link = mAuthDeadlines.begin()->second.lock()) late.push_back(link);
            mAuthDeadlines.erase(mAuthDeadlines.begin());
        }
        if (mAcceptPausedUntil != 0 && mAcceptPausedUntil <= now) {
            mAcceptPausedUntil = 0;
            resumeAccepting = true;
        }
        armTimerLocked();
    }
    for (const auto& link : late) {
        std::lock_guard<std::mutex> guard(link->lock);
        int fd = link->open ? sd_bus_get_fd(link->bus) : link->acceptedFd;
        if (fd < 0 || link->authDeadline == 0) continue;
        SYS_LOGW("client %llu (pid %d uid %u) did not authenticate in time: closed",
                 static_cast<unsigned long long>(link->id), static_cast<int>(link->peer.pid),
                 static_cast<unsigned>(link->peer.uid));
        // Whoever serves the link next finds it hung up and buries it.
        ::shutdown(fd, SHUT_RDWR);
    }
    if (resumeAccepting) {
        struct epoll_event listen = {EPOLLIN | EPOLLONESHOT, {.u64 = kListenTag}};
        epoll_ctl(mSets[0].fd, EPOLL_CTL_MOD, mListenFd, &listen);
    }
}

void Service::Server::died(const std::shared_ptr<detail::Link>& link) {
    {
        std::lock_guard<std::mutex> guard(link->lock);
        if (link->open) {
            int fd = sd_bus_get_fd(link->bus);
            if (fd >= 0) {
                epoll_ctl(mSets[link->epollSet].fd, EPOLL_CTL_DEL, fd, nullptr);
                // Its own thread may wait on the socket: a close would not
                // wake it, a shut-down socket does.
                if (link->ownThread) ::shutdown(fd, SHUT_RDWR);
            }
        }
        if (link->ownPollFd >= 0) ::shutdown(link->ownPollFd, SHUT_RDWR);
        detail::closeLinkLocked(*link);
        link->ownThreadBack.notify_one();
    }
    {
        std::lock_guard<std::shared_mutex> guard(mLinksLock);
        if (mLinks.erase(link->id) == 0) return;  // buried already
        auto count = mLinksPerUid.find(link->peer.uid);
        if (count != mLinksPerUid.end() && --count->second == 0) mLinksPerUid.erase(count);
    }
    std::vector<DeathLink> recipients;
    {
        std::lock_guard<std::mutex> guard(mService.mLock);
        mService.mLive.erase(link->id);
        auto it = mService.mDeaths.find(link->id);
        if (it != mService.mDeaths.end()) {
            recipients.swap(it->second);
            mService.mDeaths.erase(it);
        }
    }
    for (DeathLink& death : recipients) death.recipient(death.cookie);
}

}  // namespace ipc
}  // namespace os
