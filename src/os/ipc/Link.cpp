/*
 * Carries D-Bus traffic over single sockets with sd-bus, without a bus daemon between the two
 * ends. A loop asks pollSpec() what to wait for, sleeps for pollTimeout(), then calls pump(),
 * which lets sd-bus read and write; an incoming method call lands in onMethodCall(), becomes a
 * Call and is posted to a JobQueue, whose threads run it outside the loop. Output can also come
 * from other threads through sendNoReply(), which books the message and wakes whoever serves the
 * link. The bus and the queue accounting of a Link are guarded by its lock, and functions ending
 * in Locked expect it held. backlogLocked() compares that accounting with the bounds, so a peer
 * that does not read is first stalled, then dropped.
 */
#include "os/ipc/Link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "os/Log.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {

namespace detail {

// --- Wakeup ---

Wakeup::Wakeup() : mFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (mFd < 0) SYS_LOGE("eventfd: %s", strerror(errno));
}

Wakeup::~Wakeup() {
    if (mFd >= 0) ::close(mFd);
}

// Adds 1 to the eventfd counter, which makes the fd readable until drain() reads it. Several pokes
// before a drain collapse into one wakeup.
void Wakeup::poke() {
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong here.
    if (mFd >= 0 && ::write(mFd, &one, sizeof(one)) < 0 && errno != EAGAIN) SYS_LOGE("wakeup: %s", strerror(errno));
}

// One read takes the whole counter and resets it to zero, however many pokes came before. The fd
// is non-blocking, so draining without a poke gives EAGAIN, which is ignored.
void Wakeup::drain() {
    uint64_t count;
    if (mFd >= 0 && ::read(mFd, &count, sizeof(count)) < 0 && errno != EAGAIN) SYS_LOGE("wakeup: %s", strerror(errno));
}

// --- Link ---

Link::~Link() {
    // Every message holding a reference on the bus is gone by now: they hold
    // this Link alive.
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    // The slots go first: a slot holds its own reference on the bus, so this call could not free
    // the bus while one was left.
    if (bus != nullptr) sd_bus_close_unref(bus);
    if (acceptedFd >= 0) ::close(acceptedFd);
}

// An owner is preferred over the wakeup. If sd-bus cannot give its count, the test below fails and
// the loop is woken anyway, since a needless wakeup costs less than output left waiting.
void Link::wakeLoopIfQueued() {
    uint64_t queued = 0;
    if (bus == nullptr) return;
    // Written out at once, as is usual: nothing for the loop to do.
    if (sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued == 0) return;
    if (owner != nullptr) {
        owner->linkChangedLocked(*this);
    } else if (wakeup != nullptr) {
        wakeup->poke();
    }
}

// Settles right after booking, so a message that sd-bus wrote out during the send leaves nothing
// in the estimate.
void Link::noteQueuedLocked(size_t size) {
    queuedSizes.push_back(size);
    queuedBytes += size;
    settleQueueLocked();
}

uint64_t Link::queuedMessagesLocked() {
    uint64_t queued = 0;
    if (bus == nullptr || sd_bus_get_n_queued_write(bus, &queued) < 0) return 0;
    return queued;
}

// Pops sizes until there are no more of them than messages sd-bus still holds. With sizes 200, 150
// and 300 booked and one message left, 200 and 150 are popped and queuedBytes falls from 650 to
// 300. queuedMessagesLocked() answers 0 on failure, which clears the books.
void Link::settleQueueLocked() {
    // sd-bus writes in order, so what left is at the front. Messages of its
    // own may sit in between; the error that makes this is only in the
    // estimate, and it ends whenever the queue runs empty.
    uint64_t queued = queuedMessagesLocked();
    while (queuedSizes.size() > queued) {
        queuedBytes -= queuedSizes.front();
        queuedSizes.pop_front();
    }
}

// Starts from a flat 128 bytes and adds each value's payload plus 8 for its length and alignment.
// A single string of 5 characters gives 128 + 5 + 8 = 141. Integers in a list count 8 bytes each
// whatever their wire type, so the result is for the queue bounds, not for sizing buffers.
size_t estimateMessageSize(const std::vector<Arg>& values) {
    // Fixed header, path, interface, member, signature, serials, padding.
    size_t size = 128;
    for (const Arg& value : values) {
        switch (value.kind()) {
            case Arg::Kind::STRING:
                size += value.stringValue().size() + 8;
                break;
            case Arg::Kind::INTS:
                size += value.intValues().size() * 8 + 8;
                break;
            case Arg::Kind::STRINGS:
                size += 8;
                for (const std::string& s : value.stringValues()) size += s.size() + 8;
                break;
            default:
                size += 8;
                break;
        }
    }
    return size;
}

// Until sd_bus_set_fd() succeeds, the error paths must close fd themselves; after it, closing the
// bus does so. The link is filled in only at the end, so on failure link.bus and link.open keep
// their old values.
int openLink(Link& link, int fd, bool server, sd_id128_t serverId) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r < 0) {
        ::close(fd);
        return r;
    }
    r = sd_bus_set_fd(bus, fd, fd);
    if (r < 0) {
        sd_bus_unref(bus);
        ::close(fd);
        return r;
    }
    // The bus owns fd from here on. Peer to peer, without a bus daemon: no
    // Hello, and the client authenticates as ANONYMOUS; who the peer is comes
    // from SO_PEERCRED instead.
    if (server) r = sd_bus_set_server(bus, 1, serverId);
    if (r >= 0) r = sd_bus_set_anonymous(bus, 1);
    if (r >= 0) r = sd_bus_negotiate_fds(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        sd_bus_close_unref(bus);
        return r;
    }
    link.bus = bus;
    link.open = true;
    return 0;
}

// Can be called again on a closed link: the slots and acceptedFd are cleared the first time and
// open stops the rest. It works on a link whose bus was never made too, where only acceptedFd is
// given up. The bus is closed but not freed here, because Calls may still hold its messages; the
// Link destructor frees it.
void closeLinkLocked(Link& link) {
    for (sd_bus_slot* slot : link.slots) sd_bus_slot_unref(slot);
    link.slots.clear();
    if (link.acceptedFd >= 0) {
        ::close(link.acceptedFd);
        link.acceptedFd = -1;
    }
    if (!link.open) return;
    link.open = false;
    if (link.bus != nullptr) sd_bus_close(link.bus);
}

// --- threads ---

namespace {

struct ThreadStart {
    std::function<void()> body;
};

// Takes ownership of the ThreadStart, so the body and what it captured are destroyed on this
// thread once the body returns.
void* threadMain(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    start->body();
    return nullptr;
}

}  // namespace

// The ThreadStart belongs to the new thread once pthread_create() succeeds; on failure no thread
// will free it, so it is deleted here. pthread functions return a positive error number instead of
// setting errno, hence the negation.
int startThread(pthread_t* thread, std::function<void()> body) {
    auto* start = new ThreadStart{std::move(body)};
    int r = pthread_create(thread, nullptr, threadMain, start);
    if (r != 0) {
        delete start;
        return -r;
    }
    return 0;
}

// Each step runs only if the one before succeeded, and the attributes are destroyed on either
// path. A stack size the platform refuses therefore comes back as a negative errno with no thread
// started.
int startDetachedThread(size_t stackBytes, std::function<void()> body) {
    pthread_attr_t attr;
    int r = pthread_attr_init(&attr);
    if (r != 0) return -r;
    r = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (r == 0) r = pthread_attr_setstacksize(&attr, stackBytes);
    auto* start = new ThreadStart{std::move(body)};
    pthread_t thread;
    if (r == 0) r = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete start;
        return -r;
    }
    return 0;
}

// --- JobQueue ---

bool JobQueue::post(std::function<void()>& job) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return false;
    mJobs.push_back(std::move(job));
    // Starts a worker only when more jobs are queued than threads are idle: with one idle thread,
    // the first job starts none, and a second posted before that thread wakes does. The new worker
    // blocks on mLock until post() returns, so it is in mWorkers before it can run anything.
    if (mIdle < mJobs.size() && mWorkers.size() < mMaxWorkers) {
        pthread_t worker;
        int r = startThread(&worker, [this] {
            std::unique_lock<std::mutex> lock(mLock);
            runJobs(lock);
        });
        if (r == 0) {
            mWorkers.push_back(worker);
        } else {
            // The workers there are will get to the job; with none it waits
            // for the next post to try again.
            SYS_LOGE("cannot start a worker: %s", strerror(-r));
        }
    }
    mWake.notify_one();
    return true;
}

void JobQueue::serve() {
    std::unique_lock<std::mutex> lock(mLock);
    runJobs(lock);
}

// Enters and leaves with the lock held, and gives it up only while waiting or running a job.
// mStopping is tested before the queue, so a stopped queue starts no further job. mIdle counts the
// threads inside wait(), which post() reads under the same lock.
void JobQueue::runJobs(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        while (!mStopping && mJobs.empty()) {
            ++mIdle;
            mWake.wait(lock);
            --mIdle;
        }
        if (mStopping) return;
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // a Call's last reference goes here, outside mLock
        lock.lock();
    }
}

// Jobs and workers are swapped out under the lock but dealt with after it. Workers need mLock to
// leave runJobs(), so joining with it held would deadlock. Dropped jobs may release a Call, which
// can need its link's lock, while onMethodCall() takes mLock with a link's lock held; destroying
// them under mLock would reverse that order. A second call, as from the destructor, finds both
// lists empty.
void JobQueue::stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<pthread_t> workers;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopping = true;
        dropped.swap(mJobs);
        workers.swap(mWorkers);
        mWake.notify_all();
    }
    dropped.clear();
    for (pthread_t worker : workers) pthread_join(worker, nullptr);
}

// --- objects and dispatch ---

namespace {

struct DispatchContext {
    const std::shared_ptr<Link>* link;
    JobQueue* jobs;
};

// Set while pump() runs sd-bus on this thread: the connection a method call
// arrived on and where its Call goes.
thread_local DispatchContext* tDispatch = nullptr;

// sd-bus has checked the signature by now; the call itself runs elsewhere so
// this connection, and every other one on the loop, keeps moving.
int onMethodCall(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    const auto* method = static_cast<const Vtable::Method*>(userdata);
    DispatchContext* context = tDispatch;
    if (context == nullptr || context->jobs == nullptr) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "Calls are not served here");
    }
    // The extra reference keeps the message alive after sd-bus drops its own when this handler
    // returns. The Call is shared because std::function needs a copyable target.
    std::shared_ptr<Call> call = CallAccess::make(*context->link, sd_bus_message_ref(message), method);
    std::function<void()> job = [call] { CallAccess::run(*call); };
    if (!context->jobs->post(job)) {
        // The link lock is held here: let go without taking it again.
        CallAccess::finishLocked(*call);
        return sd_bus_error_set(error, SD_BUS_ERROR_NO_SERVER, "Shutting down");
    }
    // A positive result tells sd-bus the call is taken care of, so it sends no reply of its own;
    // the answer comes later from the Call.
    return 1;
}

}  // namespace

// Copies the methods first and leaves the vector alone afterwards, since the entries keep c_str()
// pointers into it. The result lives on the heap because registered buses keep pointers into it,
// so it must outlive its slots.
std::unique_ptr<ObjectEntry> makeObject(const std::string& path, const std::string& interface, const Vtable& vtable) {
    auto object = std::make_unique<ObjectEntry>();
    object->path = path;
    object->interface = interface;
    // For two methods the vtable gets four entries: start, method 0, method 1, end. Entry 2 then
    // has offset 1 * sizeof(Vtable::Method), which leads from methods.data() to method 1.
    object->methods = vtable.methods();
    // Value-initialised: sd-bus wants the unused parts of each entry zeroed.
    object->vtable.resize(object->methods.size() + 2);
    static const sd_bus_vtable kFrame[] = {SD_BUS_VTABLE_START(0), SD_BUS_VTABLE_END};
    object->vtable.front() = kFrame[0];
    for (size_t i = 0; i < object->methods.size(); ++i) {
        const Vtable::Method& method = object->methods[i];
        sd_bus_vtable& entry = object->vtable[i + 1];
        entry.type = _SD_BUS_VTABLE_METHOD;
        // Who may call at all is the socket's mode; handlers judge callers by
        // Call::uid(), so sd-bus's own capability check stays out of the way.
        entry.flags = SD_BUS_VTABLE_UNPRIVILEGED;
        entry.x.method.member = method.name.c_str();
        entry.x.method.signature = method.signature.c_str();
        entry.x.method.result = method.result.c_str();
        entry.x.method.handler = onMethodCall;
        // The object's userdata is methods.data(): sd-bus adds the offset and
        // hands each handler its own Method.
        entry.x.method.offset = i * sizeof(Vtable::Method);
        entry.x.method.names = "";
    }
    object->vtable.back() = kFrame[1];
    return object;
}

// The slot is kept so that closeLinkLocked() can undo the registration; sd-bus reads the object's
// vtable and methods for as long as the slot lives.
int addObjectLocked(Link& link, ObjectEntry& object) {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(link.bus, &slot, object.path.c_str(), object.interface.c_str(),
                                     object.vtable.data(), object.methods.data());
    if (r >= 0) link.slots.push_back(slot);
    return r;
}

// Registers the object on a bus that has no socket and is never started, so that a bad path,
// interface name or signature shows up as sd-bus's own error.
int validateObject(ObjectEntry& object) {
    sd_bus* scratch = nullptr;
    int r = sd_bus_new(&scratch);
    if (r < 0) return r;
    Link link;
    link.bus = scratch;
    return addObjectLocked(link, object);  // link's destructor frees scratch
}

// DROP is tested before STALL, so a link over both bounds is dropped. With stallMessages 100 and
// dropMessages 1000, 150 waiting messages stall the link and 1000 drop it. Too many unanswered
// calls can only stall.
Backlog backlogLocked(Link& link, const QueueBounds* bounds) {
    if (bounds == nullptr) return Backlog::NONE;
    link.settleQueueLocked();
    uint64_t messages = link.queuedMessagesLocked();
    if (messages >= bounds->dropMessages || link.queuedBytes >= bounds->dropBytes) return Backlog::DROP;
    if (link.callsInFlight >= bounds->stallCalls) {
        // The answer that brings it under the bound wakes the loop.
        link.stalledOnCalls = true;
        return Backlog::STALL;
    }
    if (messages >= bounds->stallMessages || link.queuedBytes >= bounds->stallBytes) return Backlog::STALL;
    return Backlog::NONE;
}

// Returns IDLE when there is nothing more to do for now, MORE when the budget ran out with work
// possibly left, and DEAD when the caller should give the connection up. It does not close the
// link itself. The lock is held throughout, so other senders on this link wait until the steps are
// done.
PumpResult pump(const std::shared_ptr<Link>& link, JobQueue* jobs, int budget, short revents,
                const QueueBounds* bounds) {
    std::lock_guard<std::mutex> guard(link->lock);
    if (!link->open) return PumpResult::DEAD;
    switch (backlogLocked(*link, bounds)) {
        case Backlog::DROP:
            SYS_LOGW("connection %llu dropped: uid %u leaves %llu messages (about %zu bytes) unread",
                     static_cast<unsigned long long>(link->id), static_cast<unsigned>(link->peer.uid),
                     static_cast<unsigned long long>(link->queuedMessagesLocked()), link->queuedBytes);
            return PumpResult::DEAD;
        case Backlog::STALL:
            // One step writes what the socket takes now; it may read one
            // call too, and that is all until the queue drains.
            if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return PumpResult::IDLE;
            budget = 1;
            break;
        case Backlog::NONE:
            break;
    }
    DispatchContext context{&link, jobs};
    // The previous context is put back at the end, so a pump() nested on the same thread does not
    // leave the outer one with a pointer to a dead stack object.
    DispatchContext* outer = tDispatch;
    tDispatch = &context;
    PumpResult result = PumpResult::MORE;
    for (int i = 0; i < budget; ++i) {
        int r = sd_bus_process(link->bus, nullptr);
        if (r < 0) {
            if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE) {
                SYS_LOGD("connection %llu closed", static_cast<unsigned long long>(link->id));
            } else {
                SYS_LOGW("connection %llu dropped: %s", static_cast<unsigned long long>(link->id), strerror(-r));
            }
            result = PumpResult::DEAD;
            break;
        }
        if (r == 0) {
            // Zero means sd-bus found nothing to do, which is also what a bus that has closed can
            // report, so the two are told apart here.
            result = sd_bus_is_open(link->bus) > 0 ? PumpResult::IDLE : PumpResult::DEAD;
            break;
        }
        if (backlogLocked(*link, bounds) != Backlog::NONE) {
            // Not another call until the client reads; the loop now polls
            // this link for output only.
            result = PumpResult::IDLE;
            break;
        }
    }
    // Once the handshake is over the deadline is cleared, and pollSpec() stops waking the loop for
    // it.
    if (link->authDeadline != 0 && sd_bus_is_ready(link->bus) > 0) link->authDeadline = 0;
    tDispatch = outer;
    return result;
}

// Only ever lowers *deadlineUsec, so a caller can start from UINT64_MAX, pass the same variable
// for several links and end up with the earliest deadline. On false, pfd and the deadline are left
// untouched.
bool pollSpec(Link& link, struct pollfd* pfd, uint64_t* deadlineUsec, const QueueBounds* bounds) {
    std::lock_guard<std::mutex> guard(link.lock);
    if (!link.open) return false;
    int fd = sd_bus_get_fd(link.bus);
    int events = sd_bus_get_events(link.bus);
    if (fd < 0 || events < 0) return false;
    // A stalled link would otherwise stay readable and make poll() return at once, over and over,
    // while pump() refuses to read. POLLOUT stays if sd-bus asked for it.
    if (backlogLocked(link, bounds) != Backlog::NONE) events &= ~POLLIN;
    if (link.authDeadline != 0 && link.authDeadline < *deadlineUsec) *deadlineUsec = link.authDeadline;
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(link.bus, &until) >= 0 && until < *deadlineUsec) *deadlineUsec = until;
    pfd->fd = fd;
    pfd->events = static_cast<short>(events);
    pfd->revents = 0;
    return true;
}

// Uses the same clock as sd_bus_get_timeout(), so the two can be compared directly.
uint64_t monotonicUsec() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000ULL;
}

int pollTimeout(uint64_t deadlineUsec) {
    if (deadlineUsec == UINT64_MAX) return -1;
    uint64_t now = monotonicUsec();
    if (deadlineUsec <= now) return 0;
    // Rounds up: 1500 µs left gives 2 ms. Rounding down would wake the loop before the deadline
    // and, for the last fraction of a millisecond, make it spin with a timeout of 0.
    uint64_t ms = (deadlineUsec - now + 999) / 1000;
    return ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// --- appending values ---

namespace {

// The wire code of an integer type, its range and its width in bytes. lo is signed and hi unsigned
// so that one pair can describe both INT64 and UINT64.
struct IntType {
    char code;
    int64_t lo;
    uint64_t hi;
    size_t size;
};

const IntType* intType(char code) {
    static const IntType kTypes[] = {
        {SD_BUS_TYPE_BYTE, 0, UINT8_MAX, 1},
        {SD_BUS_TYPE_INT16, INT16_MIN, INT16_MAX, 2},
        {SD_BUS_TYPE_UINT16, 0, UINT16_MAX, 2},
        {SD_BUS_TYPE_INT32, INT32_MIN, INT32_MAX, 4},
        {SD_BUS_TYPE_UINT32, 0, UINT32_MAX, 4},
        {SD_BUS_TYPE_INT64, INT64_MIN, INT64_MAX, 8},
        {SD_BUS_TYPE_UINT64, 0, UINT64_MAX, 8},
        {SD_BUS_TYPE_UNIX_FD, 0, INT32_MAX, 4},
    };
    for (const IntType& t : kTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

// Stores the value in the wire type's native layout; range was checked.
void storeInt(const IntType& type, int64_t raw, void* out) {
    switch (type.size) {
        case 1: {
            uint8_t v = static_cast<uint8_t>(raw);
            memcpy(out, &v, 1);
            break;
        }
        case 2: {
            uint16_t v = static_cast<uint16_t>(raw);
            memcpy(out, &v, 2);
            break;
        }
        case 4: {
            uint32_t v = static_cast<uint32_t>(raw);
            memcpy(out, &v, 4);
            break;
        }
        default:
            memcpy(out, &raw, 8);
            break;
    }
}

// The end of the complete type starting at pos, or npos if it is malformed.
size_t typeEnd(const std::string& sig, size_t pos, int depth) {
    if (pos >= sig.size() || depth > 64) return std::string::npos;
    char c = sig[pos];
    if (c == SD_BUS_TYPE_ARRAY) return typeEnd(sig, pos + 1, depth + 1);
    if (c == '(' || c == '{') {
        char close = c == '(' ? ')' : '}';
        size_t p = pos + 1;
        while (p < sig.size() && sig[p] != close) {
            p = typeEnd(sig, p, depth + 1);
            if (p == std::string::npos) return p;
        }
        return p < sig.size() ? p + 1 : std::string::npos;
    }
    // strchr() also matches the terminating zero of its string, so a NUL byte in the signature has
    // to be ruled out separately.
    return strchr("ybnqiuxtdsoghv", c) != nullptr && c != '\0' ? pos + 1 : std::string::npos;
}

int appendOne(sd_bus_message* m, const std::string& type, const Arg& arg) {
    if (type.size() == 1) {
        char code = type[0];
        if (const IntType* t = intType(code)) {
            if (arg.kind() != Arg::Kind::INT) return -EINVAL;
            if (!arg.fits(t->lo, t->hi)) return -ERANGE;
            // storeInt() writes only the type's own width at the start of storage, and sd-bus
            // reads that many bytes from the same address, so this works in either byte order.
            uint64_t storage = 0;
            storeInt(*t, arg.intValue(), &storage);
            return sd_bus_message_append_basic(m, code, &storage);
        }
        switch (code) {
            case SD_BUS_TYPE_BOOLEAN: {
                if (arg.kind() != Arg::Kind::BOOL) return -EINVAL;
                // sd-bus reads a boolean through a pointer to int, so passing the address of a
                // bool would read past it.
                int v = arg.boolValue() ? 1 : 0;
                return sd_bus_message_append_basic(m, code, &v);
            }
            case SD_BUS_TYPE_DOUBLE: {
                if (arg.kind() != Arg::Kind::DOUBLE && arg.kind() != Arg::Kind::INT) return -EINVAL;
                double v = arg.doubleValue();
                return sd_bus_message_append_basic(m, code, &v);
            }
            case SD_BUS_TYPE_STRING:
            case SD_BUS_TYPE_OBJECT_PATH:
            case SD_BUS_TYPE_SIGNATURE:
                if (arg.kind() != Arg::Kind::STRING) return -EINVAL;
                return sd_bus_message_append_basic(m, code, arg.stringValue().c_str());
            default:
                return -EOPNOTSUPP;
        }
    }
    if (type.size() == 2 && type[0] == SD_BUS_TYPE_ARRAY) {
        char code = type[1];
        const IntType* t = intType(code);
        // File descriptors are left out because they cannot be copied in as plain numbers: sd-bus
        // has to attach each one to the message. An array of them ends in -EOPNOTSUPP.
        if (t != nullptr && code != SD_BUS_TYPE_UNIX_FD) {
            if (arg.kind() != Arg::Kind::INTS) return -EINVAL;
            if (!arg.fits(t->lo, t->hi)) return -ERANGE;
            const std::vector<int64_t>& values = arg.intValues();
            // Elements are packed back to back in native layout: three UINT16 values take 6 bytes,
            // the last at offset 4. sd_bus_message_append_array() wants the size in bytes, not
            // elements.
            std::vector<uint8_t> packed(values.size() * t->size);
            for (size_t i = 0; i < values.size(); ++i) storeInt(*t, values[i], packed.data() + i * t->size);
            return sd_bus_message_append_array(m, code, packed.data(), packed.size());
        }
        if (code == SD_BUS_TYPE_STRING || code == SD_BUS_TYPE_OBJECT_PATH || code == SD_BUS_TYPE_SIGNATURE) {
            if (arg.kind() != Arg::Kind::STRINGS) return -EINVAL;
            // The container's content type is the signature without its leading "a", so "as" opens
            // an array of "s".
            int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, type.c_str() + 1);
            for (size_t i = 0; r >= 0 && i < arg.stringValues().size(); ++i) {
                r = sd_bus_message_append_basic(m, code, arg.stringValues()[i].c_str());
            }
            return r < 0 ? r : sd_bus_message_close_container(m);
        }
    }
    return -EOPNOTSUPP;
}

}  // namespace

size_t completeTypeEnd(const std::string& signature, size_t pos, int depth) { return typeEnd(signature, pos, depth); }

// Pairs each complete type with one value: "sas" takes a string for "s" and a string list for
// "as". Too few or too many values give -EINVAL. On an error the message may already hold the
// earlier values, so the caller should discard it.
int appendArgs(sd_bus_message* message, const std::string& signature, const std::vector<Arg>& args) {
    size_t pos = 0;
    size_t index = 0;
    while (pos < signature.size()) {
        size_t end = completeTypeEnd(signature, pos, 0);
        if (end == std::string::npos || index >= args.size()) return -EINVAL;
        int r = appendOne(message, signature.substr(pos, end - pos), args[index]);
        if (r < 0) return r;
        pos = end;
        ++index;
    }
    return index == args.size() ? 0 : -EINVAL;
}

int sendNoReply(Link& link, const std::string& path, const std::string& interface, const std::string& method,
                const std::string& signature, const std::vector<Arg>& args) {
    std::lock_guard<std::mutex> guard(link.lock);
    if (!link.open) return -ENOTCONN;
    sd_bus_message* message = nullptr;
    // The destination is null because a direct connection has just one peer and no bus names.
    int r = sd_bus_message_new_method_call(link.bus, &message, nullptr, path.c_str(),
                                           interface.empty() ? nullptr : interface.c_str(), method.c_str());
    if (r >= 0) r = sd_bus_message_set_expect_reply(message, 0);
    if (r >= 0) r = appendArgs(message, signature, args);
    if (r >= 0) r = sd_bus_send(link.bus, message, nullptr);
    // Unreferenced on success and failure alike, still under the lock. A message waiting to be
    // written stays alive through the reference the bus took.
    sd_bus_message_unref(message);
    if (r < 0) return r;
    // Booked before waking the loop, so the backlog already includes this message when the link is
    // next looked at.
    link.noteQueuedLocked(estimateMessageSize(args));
    link.wakeLoopIfQueued();
    return 0;
}

}  // namespace detail
}  // namespace ipc
}  // namespace os
