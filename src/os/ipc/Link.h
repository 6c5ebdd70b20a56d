// Internals shared by Service and Client: one sd-bus connection with its
// lock, the queue that runs calls, object tables, and the steps of an I/O
// loop. Not for use outside os/ipc.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/ipc/Message.h"

namespace os {
namespace ipc {

namespace detail {
struct Link;
}

// Builds and runs Calls for the dispatchers in os/ipc; Call keeps both
// private.
struct CallAccess {
    // Takes over the reference on message. With the link's lock held.
    static std::unique_ptr<Call> make(const std::shared_ptr<detail::Link>& link, sd_bus_message* message,
                                      const Vtable::Method* method) {
        return std::unique_ptr<Call>(new Call(link, message, method));
    }
    static void run(Call& call) { call.run(); }
    static void finishLocked(Call& call) { call.finishLocked(); }
};

namespace detail {

// An eventfd that wakes a poll loop. Shared by everything that may send on
// the loop's connections, so a late sender never writes to a closed fd.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    int fd() const { return mFd; }
    void poke();
    void drain();

private:
    int mFd;
};

struct Link;

// Who serves a link: told, with the link's lock held, when something queued
// output on it from outside the serving step, or when a stalled link may go
// on. A Service serves its links from a thread pool; without an owner the
// link's Wakeup is poked instead (the Client's loop).
class LinkOwner {
public:
    virtual ~LinkOwner() = default;
    virtual void linkChangedLocked(Link& link) = 0;
};

// One sd-bus connection. sd-bus objects are not thread-safe, so every use of
// bus, and every ref/unref of its messages, holds lock.
struct Link {
    ~Link();

    std::mutex lock;
    sd_bus* bus = nullptr;
    bool open = false;          // false once the loop gave the connection up
    uint64_t id = 0;            // unique within its Service
    struct ucred peer = {0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};  // SO_PEERCRED of the socket
    std::shared_ptr<Wakeup> wakeup;  // the loop that writes out what others queue
    LinkOwner* owner = nullptr;      // set instead of wakeup by a Service; outlives the link's use
    bool serving = false;            // a thread of the owner is in its serving step (lock held to change)
    unsigned epollSet = 0;           // which of the owner's epoll sets the connection waits in
    // A pooled service gives each connection a thread of its own, which
    // reads and runs its calls while they come one at a time, as a thread
    // blocked on its own socket wakes fastest. The pool's epoll set watches
    // the connection's input instead (poolServesInput) while that thread is
    // away: running a call that takes long (so further calls of the client
    // run beside it), or waiting while the link is held up (stalled).
    // Guarded by lock, all but ownCallSince.
    bool ownThread = false;          // the connection has a thread of its own
    bool poolServesInput = true;     // the pool watches for its calls (always without an own thread)
    bool ownThreadWaits = false;     // its own thread waits for the link back (ownThreadBack)
    // The own thread's copy of the socket, which it alone polls and closes:
    // sd-bus closes its descriptor itself when any thread's step meets the
    // hang-up, and that number may be another socket's by the time the own
    // thread polls it. Shut down to wake that thread.
    int ownPollFd = -1;
    std::condition_variable ownThreadBack;
    // When the own thread's running call began (CLOCK_MONOTONIC µs), 0 while
    // it runs none. Read without the lock by the pool's look for long calls.
    std::atomic<uint64_t> ownCallSince{0};
    int acceptedFd = -1;             // a service's client socket until its bus is made (then bus owns it)
    // The objects' registrations. Dropped when the link closes, because the
    // bus may outlive the objects (a Reply can hold the link) and must not
    // point into their vtables then.
    std::vector<sd_bus_slot*> slots;
    // Calls taken off this connection and not answered yet. At the bound the
    // loop reads no more of its calls (stalledOnCalls) until one is answered.
    unsigned callsInFlight = 0;
    bool stalledOnCalls = false;
    // When the handshake must be over (CLOCK_MONOTONIC µs); 0 once it is.
    uint64_t authDeadline = 0;
    // What we queued on the bus and sd-bus has not written yet, oldest first:
    // sd-bus counts messages but not their bytes, so we keep an estimate of
    // each one's size. Messages sd-bus makes itself (error replies,
    // introspection) are counted by sd-bus only.
    std::deque<size_t> queuedSizes;
    size_t queuedBytes = 0;

    // After a send from outside the loop: the loop must watch for POLLOUT if
    // sd-bus could not write everything at once. Call with lock held.
    void wakeLoopIfQueued();
    // Books a message of about size bytes just queued on bus. Lock held.
    void noteQueuedLocked(size_t size);
    // Forgets what sd-bus has written since. Lock held.
    void settleQueueLocked();
    // Messages sd-bus still has to write. Lock held.
    uint64_t queuedMessagesLocked();
};

// About how many bytes a message with these values takes on the wire.
size_t estimateMessageSize(const std::vector<Arg>& values);

// Sets up link.bus on a connected socket, which it takes over in every case.
// server: accept the client's authentication and announce serverId.
int openLink(Link& link, int fd, bool server, sd_id128_t serverId);

// Closes the connection for good and lets go of the objects. Call with
// link.lock held.
void closeLinkLocked(Link& link);

// Starts a joinable thread; 0 or a negative errno.
int startThread(pthread_t* thread, std::function<void()> body);
// Starts a detached thread with a stack of stackBytes; 0 or a negative errno.
int startDetachedThread(size_t stackBytes, std::function<void()> body);

// Runs jobs in order on at most maxWorkers threads, started as the queue
// needs them; with maxWorkers 0 only serve() runs them.
class JobQueue {
public:
    explicit JobQueue(unsigned maxWorkers) : mMaxWorkers(maxWorkers) {}
    ~JobQueue() { stop(); }
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Takes the job (moving from it) unless the queue has stopped; then the
    // job is left with the caller, who may hold locks its destruction needs.
    bool post(std::function<void()>& job);
    // Runs jobs on the calling thread until stop().
    void serve();
    // Drops queued jobs, waits for running ones and joins the workers. Not
    // from inside a job.
    void stop();

private:
    void runJobs(std::unique_lock<std::mutex>& lock);

    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    const unsigned mMaxWorkers;
    unsigned mIdle = 0;
    bool mStopping = false;
    std::vector<pthread_t> mWorkers;
};

// An object with one interface, and the sd-bus vtable made for it. The vtable
// points into methods, so neither changes after makeObject.
struct ObjectEntry {
    std::string path;
    std::string interface;
    std::vector<Vtable::Method> methods;
    std::vector<sd_bus_vtable> vtable;
};
std::unique_ptr<ObjectEntry> makeObject(const std::string& path, const std::string& interface, const Vtable& vtable);
// Registers the object on a connection. Call with link.lock held.
int addObjectLocked(Link& link, ObjectEntry& object);
// Checks an object the way sd-bus will, before any connection exists.
int validateObject(ObjectEntry& object);

// How much a peer may leave unread before the loop stops reading its calls
// (stall) and before it is dropped; null for no bound.
struct QueueBounds {
    unsigned stallCalls;
    size_t stallMessages;
    size_t stallBytes;
    size_t dropMessages;
    size_t dropBytes;
};

enum class Backlog { NONE, STALL, DROP };
// Where the link stands against the bounds (NONE without bounds); settles the
// queue's accounting first. Lock held.
Backlog backlogLocked(Link& link, const QueueBounds* bounds);

enum class PumpResult { IDLE, MORE, DEAD };
// Lets sd-bus do up to budget steps of work on the link. Method calls for
// registered objects are handed to jobs as Calls. revents is what poll saw on
// the link: a stalled link only gets one step, to write, once it is writable.
PumpResult pump(const std::shared_ptr<Link>& link, JobQueue* jobs, int budget, short revents,
                const QueueBounds* bounds);
// What to poll the link for, and the deadline sd-bus wants to run by (an
// absolute CLOCK_MONOTONIC time in µs). False when the link is dead. A
// stalled link is not polled for input.
bool pollSpec(Link& link, struct pollfd* pfd, uint64_t* deadlineUsec, const QueueBounds* bounds);
uint64_t monotonicUsec();
// A poll(2) timeout that wakes by the deadline; -1 for none.
int pollTimeout(uint64_t deadlineUsec);

// The end of the complete type at pos in a signature, or npos if malformed.
size_t completeTypeEnd(const std::string& signature, size_t pos, int depth = 0);

// Appends values to a message as the signature says; 0 or a negative errno.
int appendArgs(sd_bus_message* message, const std::string& signature, const std::vector<Arg>& args);
// A method call without reply; 0 or a negative errno.
int sendNoReply(Link& link, const std::string& path, const std::string& interface, const std::string& method,
                const std::string& signature, const std::vector<Arg>& args);

}  // namespace detail
}  // namespace ipc
}  // namespace os
