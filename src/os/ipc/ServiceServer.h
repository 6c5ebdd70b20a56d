// The serving machinery behind os::ipc::Service: its epoll sets, its
// connections and the threads that serve them. Private to os/ipc: the pool
// is in ServiceServer.cpp, the connections' own threads in
// ConnectionThread.cpp.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <sys/epoll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "os/ipc/CallSlots.h"
#include "os/ipc/Link.h"
#include "os/ipc/Service.h"

namespace os {
namespace ipc {
namespace detail {

// sd_bus_process steps per turn of a connection that brings no call (the
// handshake, writes), so one busy client cannot hold a thread for long.
constexpr int kStepBudget = 64;
// epoll data of what is not a connection (connections carry their id).
constexpr uint64_t kWakeTag = UINT64_MAX;
constexpr uint64_t kListenTag = UINT64_MAX - 1;
constexpr uint64_t kTimerTag = UINT64_MAX - 2;
constexpr uint64_t kLongCallTag = UINT64_MAX - 3;
// Refusals are logged at most this often: a refused client may retry at once.
constexpr uint64_t kRefusalLogUsec = 1000000;
// How long to stop accepting after running out of descriptors or memory.
constexpr uint64_t kAcceptPauseUsec = 100000;
// Serving threads per epoll set. Every return from epoll_wait and every
// re-arm takes the set's kernel mutex: sixteen threads on one set spend
// more time spinning on it than serving (most of the daemon's CPU under
// sixteen busy clients). Sets of a few threads each keep it quiet.
constexpr unsigned kThreadsPerSet = 2;
// The stack of a connection's own thread, which runs its calls: the deepest
// (a mode switch, a certificate chain's check) take a few tens of KiB. Only
// the pages touched count against memory; the rest is address space.
constexpr size_t kOwnThreadStackBytes = 1024 * 1024;
// A call that has run this long on its connection's own thread (µs) hands
// the connection's input to the pool, so the client's further calls run
// beside it; the pool looks for such calls this often while any runs.
constexpr uint64_t kLongCallUsec = 1000;

}  // namespace detail

// The serving machinery of a published service: the epoll sets, the
// connections, and the threads that serve them. A pooled service gives each
// connection a thread of its own (serveOwnConnection) that waits on the
// socket alone, reads a call, runs it and replies, as long as the client's
// calls come one at a time: a thread blocked on its own socket is woken on
// the CPU its client runs beside, with no hand-over. The pool serves the
// rest: accepting, the handshake timer, output others queued, links held up
// by a backlog, and the input of a connection whose own thread runs a call
// longer than kLongCallUsec (or could not be started). The pool is split
// over a few epoll sets of kThreadsPerSet threads; each connection waits in
// one of them, and any pool thread may serve any connection. When a
// connection has more calls running than its set has threads waiting, it
// moves to the set with the most threads waiting. Whichever thread runs a
// call holds one of mSlots, so no more calls run at once than the pool has
// threads.
class Service::Server : public detail::LinkOwner {
public:
    Server(Service& service, int listenFd, const Limits& limits, unsigned maxThreads);
    ~Server() override;
    // Makes the epoll sets and starts the first threads, which accept
    // nobody until open(). 0, or a negative errno when the epoll set or the
    // first thread fails.
    int start();
    // Starts accepting on the listening socket. 0 or a negative errno.
    int open();
    // One serving thread's loop on an epoll set, until stop().
    void serve(unsigned set);
    // Wakes every serving thread, waits for them, closes every connection.
    void stop();
    size_t connections();
    void linkChangedLocked(detail::Link& link) override;

private:
    void serveLink(uint64_t id, uint32_t events);
    // One serving step: what the backlog lets sd-bus do, up to one call to
    // run (returned). *more: sd-bus has more to do at once. Lock held.
    std::unique_ptr<Call> stepLocked(const std::shared_ptr<detail::Link>& link, uint32_t events, bool* dead,
                                     bool* handOn, bool* more);
    // A connection's own thread: serves it until it closes or stop().
    void serveOwnConnection(const std::shared_ptr<detail::Link>& link);
    // After the own thread's call: takes the input back from the pool when
    // the pool watched it meanwhile.
    void ownCallEnded(detail::Link& link);
    // The pool is done with a link its own thread waits for: given back.
    // Lock held.
    void handBackLocked(detail::Link& link);
    // Runs a call in one of the slots.
    void runCall(std::unique_ptr<Call>& call);
    // The long-call timer runs while any own thread runs a call.
    void watchForLongCalls();
    void lookForLongCalls();
    // What one message asks for: answered here, or a call to run (returned).
    std::unique_ptr<Call> dispatchLocked(const std::shared_ptr<detail::Link>& link, sd_bus_message* message);
    // Sets the events the link waits for in its epoll set (op
    // EPOLL_CTL_ADD once it moved to another set).
    void rearmLocked(detail::Link& link, int op = EPOLL_CTL_MOD);
    // The set a call just taken should leave its connection in.
    unsigned setForLocked(const detail::Link& link) const;
    void acceptClients();
    // Makes the sd-bus connection of a socket accepted for the link. On the
    // thread that serves the link rather than the one that accepted: sd-bus
    // reallocates its buffers on every message, and a buffer from another
    // thread's malloc arena takes that arena's lock each time. False when
    // the connection cannot be made (the socket is closed then).
    bool openAcceptedLocked(detail::Link& link);
    bool admitLocked(uid_t uid, const char** why);
    void expire();
    void armTimerLocked();
    void takeReady();
    void kick(uint64_t id);
    void died(const std::shared_ptr<detail::Link>& link);
    void startThreadIfNeeded();
    // Starts every thread the pool may have and has not.
    void startRestOfPool();
    // One more pool thread, on the next set in turn; 0 or a negative errno
    // (logged). mThreadsLock held.
    int startPoolThreadLocked();
    // Starts the connection's own thread, or leaves it to the pool.
    void startOwnThread(const std::shared_ptr<detail::Link>& link);

    Service& mService;
    const Limits mLimits;
    const detail::QueueBounds mBounds;
    const unsigned mMaxThreads;  // 0: only the thread lent by serveOnCallingThread
    int mListenFd;
    // The sets; the listening socket and the timer wait in the first one,
    // mWake in all of them.
    struct EpollSet {
        int fd = -1;
        std::atomic<int> idle{0};  // threads waiting in it (as mIdle)
    };
    std::vector<EpollSet> mSets;  // fixed by start()
    int mTimerFd = -1;
    // Ticks every kLongCallUsec while own threads run calls. mLongCallLock
    // guards arming and disarming it; mLongCallTimerArmed is read without it
    // by every call (set before the look at the calls, see lookForLongCalls).
    int mLongCallTimerFd = -1;
    std::mutex mLongCallLock;
    std::atomic<bool> mLongCallTimerArmed{false};
    // Calls running at once, up to the pool's size; none for a service
    // served on the calling thread alone.
    std::unique_ptr<detail::CallSlots> mSlots;
    detail::Wakeup mWake;  // stop, and connections handed to any thread (mReady)
    std::atomic<bool> mStop{false};
    std::atomic<int> mIdle{0};  // pool threads waiting, or started and not yet at their first wait
    std::atomic<unsigned> mThreadCount{0};

    // Guards what follows up to mThreadsLock. Shared for the look-up that
    // every event makes, so the serving threads do not queue on it.
    std::shared_mutex mLinksLock;
    std::unordered_map<uint64_t, std::shared_ptr<detail::Link>> mLinks;
    std::map<uid_t, size_t> mLinksPerUid;
    std::multimap<uint64_t, std::weak_ptr<detail::Link>> mAuthDeadlines;
    std::deque<uint64_t> mReady;
    uint64_t mNextId = 0;
    uint64_t mAcceptPausedUntil = 0;
    uint64_t mLastRefusalLog = 0;

    std::mutex mThreadsLock;  // guards what follows
    std::condition_variable mThreadsChanged;
    std::vector<pthread_t> mThreads;
    unsigned mServing = 0;
    unsigned mOwnThreads = 0;  // connections' own threads not yet ended
};

}  // namespace ipc
}  // namespace os
