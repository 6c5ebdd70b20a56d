// A pooled service's connections on threads of their own, and the hand-over
// of their input to the pool while a call runs long or the link is held up.
#include "os/ipc/ServiceServer.h"

#include <errno.h>
#include <fcntl.h>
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

void Service::Server::startOwnThread(const std::shared_ptr<detail::Link>& link) {
    {
        std::lock_guard<std::mutex> guard(mThreadsLock);
        ++mOwnThreads;
    }
    int r = detail::startDetachedThread(kOwnThreadStackBytes, [this, link] { serveOwnConnection(link); });
    if (r == 0) return;
    {
        std::lock_guard<std::mutex> guard(mThreadsLock);
        --mOwnThreads;
        mThreadsChanged.notify_all();
    }
    // Served as a connection without one: by the pool.
    SYS_LOGW("connection %llu: no thread of its own (%s), served by the pool",
             static_cast<unsigned long long>(link->id), strerror(-r));
    std::lock_guard<std::mutex> guard(link->lock);
    link->ownThread = false;
    link->poolServesInput = true;
    int fd = link->acceptedFd;
    struct epoll_event event = {EPOLLIN | EPOLLONESHOT, {.u64 = link->id}};
    if (fd >= 0) epoll_ctl(mSets[link->epollSet].fd, EPOLL_CTL_MOD, fd, &event);
}

void Service::Server::serveOwnConnection(const std::shared_ptr<detail::Link>& link) {
    os::nameThread("ipc-conn");
    bool dead = false;
    uint32_t events = 0;
    for (;;) {
        std::unique_ptr<Call> call;
        struct pollfd wait = {-1, 0, 0};
        {
            std::unique_lock<std::mutex> guard(link->lock);
            if (link->acceptedFd >= 0 && !openAcceptedLocked(*link)) {
                dead = true;
                break;
            }
            if (link->ownPollFd < 0 && link->open) {
                link->ownPollFd = fcntl(sd_bus_get_fd(link->bus), F_DUPFD_CLOEXEC, 0);
                if (link->ownPollFd < 0) {
                    // Out of descriptors: the pool serves it, as one without
                    // a thread of its own.
                    SYS_LOGW("connection %llu: no descriptor to poll (%s), served by the pool",
                             static_cast<unsigned long long>(link->id), strerror(errno));
                    link->ownThread = false;
                    link->poolServesInput = true;
                    rearmLocked(*link);
                    break;
                }
            }
            while (link->poolServesInput && link->open && !mStop.load()) {
                link->ownThreadWaits = true;
                link->ownThreadBack.wait(guard);
            }
            link->ownThreadWaits = false;
            if (mStop.load()) break;
            if (!link->open) {
                dead = true;
                break;
            }
            bool handOn = false;
            bool more = false;
            call = stepLocked(link, events, &dead, &handOn, &more);
            events = 0;
            if (dead) break;
            if (call) {
                link->ownCallSince = detail::monotonicUsec();
            } else if (detail::backlogLocked(*link, &mBounds) != detail::Backlog::NONE) {
                // Held up: the pool waits for the client to catch up and
                // gives the link back then.
                link->poolServesInput = true;
                rearmLocked(*link);
                continue;
            } else if (!more) {
                wait.fd = link->ownPollFd;
                int wanted = sd_bus_get_events(link->bus);
                wait.events = static_cast<short>(POLLIN | (wanted > 0 ? (wanted & POLLOUT) : 0));
            }
        }
        if (call) {
            watchForLongCalls();
            runCall(call);
            ownCallEnded(*link);
            continue;
        }
        if (wait.fd < 0) continue;
        if (::poll(&wait, 1, -1) > 0) {
            if ((wait.revents & POLLOUT) != 0) events |= EPOLLOUT;
            if ((wait.revents & POLLERR) != 0) events |= EPOLLERR;
            if ((wait.revents & POLLHUP) != 0) events |= EPOLLHUP;
        }
    }
    if (dead && !mStop.load()) died(link);
    {
        std::lock_guard<std::mutex> guard(link->lock);
        if (link->ownPollFd >= 0) ::close(link->ownPollFd);
        link->ownPollFd = -1;
    }
    std::lock_guard<std::mutex> guard(mThreadsLock);
    --mOwnThreads;
    mThreadsChanged.notify_all();
}

void Service::Server::ownCallEnded(detail::Link& link) {
    std::lock_guard<std::mutex> guard(link.lock);
    link.ownCallSince = 0;
    if (!link.poolServesInput || !link.open) return;
    if (detail::backlogLocked(link, &mBounds) != detail::Backlog::NONE) return;  // the pool gives it back
    link.poolServesInput = false;
    rearmLocked(link);
}

void Service::Server::handBackLocked(detail::Link& link) {
    if (!link.ownThread || !link.ownThreadWaits || !link.poolServesInput || !link.open) return;
    if (detail::backlogLocked(link, &mBounds) != detail::Backlog::NONE) return;
    link.poolServesInput = false;
    link.ownThreadBack.notify_one();
}

void Service::Server::watchForLongCalls() {
    // Read after ownCallSince was set (both sequentially consistent):
    // either this sees the timer disarmed, or the look that disarms it sees
    // the call (see lookForLongCalls).
    if (mLongCallTimerArmed.load()) return;
    std::lock_guard<std::mutex> guard(mLongCallLock);
    if (mLongCallTimerArmed.load()) return;
    struct itimerspec every = {};
    every.it_interval.tv_nsec = static_cast<long>(kLongCallUsec * 1000);
    every.it_value = every.it_interval;
    if (timerfd_settime(mLongCallTimerFd, 0, &every, nullptr) < 0) {
        SYS_LOGE("timerfd_settime: %s", strerror(errno));
        return;
    }
    mLongCallTimerArmed = true;
}

void Service::Server::lookForLongCalls() {
    uint64_t ticks;
    if (::read(mLongCallTimerFd, &ticks, sizeof(ticks)) < 0) return;  // another thread took the tick
    std::vector<std::shared_ptr<detail::Link>> longCalls;
    {
        std::lock_guard<std::mutex> guard(mLongCallLock);
        // Marked disarmed before the look: a call begun after it arms the
        // timer again itself.
        mLongCallTimerArmed = false;
        bool running = false;
        uint64_t now = detail::monotonicUsec();
        {
            std::shared_lock<std::shared_mutex> links(mLinksLock);
            for (auto& entry : mLinks) {
                uint64_t since = entry.second->ownCallSince.load();
                if (since == 0) continue;
                running = true;
                if (now - since >= kLongCallUsec) longCalls.push_back(entry.second);
            }
        }
        if (running) {
            mLongCallTimerArmed = true;
        } else {
            struct itimerspec off = {};
            timerfd_settime(mLongCallTimerFd, 0, &off, nullptr);
        }
    }
    for (auto& link : longCalls) {
        bool handed = false;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            if (link->open && link->ownCallSince.load() != 0 && !link->poolServesInput) {
                link->poolServesInput = true;
                rearmLocked(*link);
                handed = true;
            }
        }
        // Calls already read into sd-bus's buffer wake no epoll set.
        if (handed) kick(link->id);
    }
}

}  // namespace ipc
}  // namespace os
