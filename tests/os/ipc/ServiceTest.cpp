/*
 * Runs a published service end to end over its Unix socket and checks replies, threading, limits,
 * death notices and socket files. A test builds an EchoService, publishes it under a name and then
 * calls its handlers through the project's client, raw sd-bus or bare bytes on a socket. Calls
 * that must overlap or be held meet in the Gate, and death callbacks report into Cookies; handlers
 * and test threads share both under their own locks. A test that parks calls must release the gate
 * before it joins the callers, or they stay until kBound runs out. Tests on the ServiceTest
 * fixture each get a fresh sysroot, so they can reuse kName.
 */
#include "os/ipc/Service.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IpcFixture.h"
#include "os/ipc/Client.h"
#include "os/ipc/Link.h"
#include "os/Log.h"
#include "os/ipc/Socket.h"
#include "sim/Board.h"
#include "support/SilentPeer.h"
#include "support/Wait.h"

namespace {

using os::ipc::Access;
using os::ipc::Call;
using os::ipc::Client;
using os::ipc::Reply;
using os::ipc::Threading;
using os::ipc::Vtable;
using testsupport::waitUntil;

constexpr char kName[] = "vendor.test.echo@1.0::IEcho/default";
constexpr char kInterface[] = "test.orvane.IEcho";
constexpr char kCallbackInterface[] = "test.orvane.ICallback";
constexpr auto kBound = std::chrono::seconds(10);  // only so a broken build fails instead of hanging

// Where slow calls meet: how many came in, how many are inside at once.
struct Gate {
    // Guards the fields below. Predicates run with it held, so handlers read gate.entered or
    // gate.released directly; calling enteredCount() from a predicate would lock it twice and
    // deadlock.
    std::mutex lock;
    std::condition_variable changed;
    // Only grows, so a predicate or a polling test that once saw a count reached cannot miss it
    // later, whereas inside falls again as calls leave.
    int entered = 0;
    int inside = 0;
    // High-water mark of inside. Tests read it without the lock, which is fine only after the
    // calling threads have been joined.
    int maxInside = 0;
    // Never set back: once the gate is open, later calls pass straight through. Tests that queue
    // more calls than can run at once rely on this, since one release() must let the late ones out
    // too.
    bool released = false;

    // Returns false when kBound runs out first.
    template <typename Pred>
    bool enterAndWait(Pred pred) {
        return enterAndWaitFor(kBound, pred);
    }
    // Counts the caller in, waits until pred holds or bound passes, and counts it out; the result
    // tells which of the two happened. With a predicate of entered >= 2, the first call waits at
    // 1, the second raises it to 2, wakes the first, and both get true.
    template <typename Duration, typename Pred>
    bool enterAndWaitFor(Duration bound, Pred pred) {
        std::unique_lock<std::mutex> l(lock);
        ++entered;
        ++inside;
        if (inside > maxInside) maxInside = inside;
        // The arrival may be just what another call is waiting for, so the others are woken before
        // this one starts to wait. All are notified because waiters may hold different predicates.
        changed.notify_all();
        bool met = changed.wait_for(l, bound, [&] { return pred(); });
        // wait_for returns with the lock held again, so the count and the result belong together.
        --inside;
        changed.notify_all();
        return met;
    }
    void release() {
        std::lock_guard<std::mutex> l(lock);
        released = true;
        changed.notify_all();
    }
    // For test threads that poll from outside; it takes the lock itself.
    int enteredCount() {
        std::lock_guard<std::mutex> l(lock);
        return entered;
    }
};

// Collects the cookies of death notices. Callbacks add to it while the test polls, so get() hands
// out a copy that can be sorted or searched without the lock.
struct Cookies {
    std::mutex lock;
    std::vector<uint64_t> seen;
    void add(uint64_t cookie) {
        std::lock_guard<std::mutex> l(lock);
        seen.push_back(cookie);
    }
    std::vector<uint64_t> get() {
        std::lock_guard<std::mutex> l(lock);
        return seen;
    }
};

// The service every test talks to: one object, one method per feature.
class EchoService {
public:
    // Builds the whole method table first and registers it as one object at "/". Handlers that
    // need the gate, the service or the cookies capture this, so the object has to stay where it
    // was built.
    explicit EchoService(Threading threading = Threading::POOL, unsigned threads = os::ipc::kDefaultPoolThreads)
        : service(threading, threads) {
        Vtable v;
        // A handler's negative return becomes an error reply, so a failed read is simply passed on
        // after the append.
        v.method("Echo", "s", "s", [](Call& c) {
             std::string s;
             int r = c.read(s);
             c.append(s);
             return r;
         })
            .method("Add", "ii", "i", [](Call& c) {
                int32_t a = 0, b = 0;
                int r = c.read(a, b);
                c.append(a + b);
                return r;
            })
            .method("Negate", "xb", "x", [](Call& c) {
                int64_t x = 0;
                bool negate = false;
                int r = c.read(x, negate);
                c.append(negate ? -x : x);
                return r;
            })
            .method("Sum", "ai", "x", [](Call& c) {
                std::vector<int32_t> values;
                int r = c.read(values);
                // Summed in 64 bits: a few int32 values near the maximum would already overflow an
                // int32 total.
                int64_t sum = 0;
                for (int32_t v : values) sum += v;
                c.append(sum);
                return r;
            })
            .method("Reverse", "as", "asu", [](Call& c) {
                std::vector<std::string> words;
                int r = c.read(words);
                // Two values in one reply, matching the result signature "asu": the reversed
                // array, then its length.
                c.append(std::vector<std::string>(words.rbegin(), words.rend()), static_cast<uint32_t>(words.size()));
                return r;
            })
            .method("Caller", "", "ui", [](Call& c) {
                c.append(static_cast<uint32_t>(c.uid()), static_cast<int32_t>(c.pid()));
                return 0;
            })
            .method("WriteTo", "hs", "", [](Call& c) {
                // The handler owns the descriptor that readFd gives it and has to close it. If
                // readFd fails there is nothing to close, hence the early return; an error from
                // reading the text is returned only after the close, so that path does not leak. A
                // short write counts as -EIO.
                int fd = -1;
                std::string text;
                int r = c.readFd(fd);
                if (r < 0) return r;
                r = c.read(text);
                ssize_t n = ::write(fd, text.data(), text.size());
                ::close(fd);
                return r < 0 ? r : (n == static_cast<ssize_t>(text.size()) ? 0 : -EIO);
            })
            .method("Tid", "", "i", [](Call& c) {
                c.append(static_cast<int32_t>(gettid()));
                return 0;
            })
            .method("Overlap", "", "b", [this](Call& c) {
                // The predicate uses entered rather than inside: the first call to leave lowers
                // inside, which would turn the condition false for the one still waking up.
                c.append(gate.enterAndWait([this] { return gate.entered >= 2; }));
                return 0;
            })
            .method("Hold", "t", "", [this](Call& c) {
                uint64_t cookie = 0;
                c.read(cookie);
                // Linked before entering the gate. A test that sees enteredCount() rise can then
                // hang up, knowing that the death link is already in place.
                service.linkToDeath(c.connectionId(), cookie, [this](uint64_t k) { deaths.add(k); });
                gate.enterAndWait([this] { return gate.released; });
                return 0;
            })
            .method("Park", "", "", [this](Call&) {
                // The result of the wait is dropped, so the call succeeds even if the gate was
                // never opened and kBound passed. Tests tell the difference by their own counts.
                gate.enterAndWait([this] { return gate.released; });
                return 0;
            })
            .method("Watch", "t", "t", [this](Call& c) {
                uint64_t cookie = 0;
                c.read(cookie);
                // The id goes back to the caller so that a test can try to link to this connection
                // after it has gone.
                c.append(c.connectionId());
                return service.linkToDeath(c.connectionId(), cookie, [this](uint64_t k) { deaths.add(k); });
            })
            .method("Unwatch", "t", "", [this](Call& c) {
                uint64_t cookie = 0;
                c.read(cookie);
                return service.unlinkToDeath(c.connectionId(), cookie);
            })
            .method("Subscribe", "o", "", [](Call& c) {
                std::string path;
                c.read(path);
                // One-way: the handler returns once the notification is sent, without waiting for
                // the client to run it. The client may still be blocked in Subscribe at that
                // point.
                return c.callbackFor(path).callNoReply(kCallbackInterface, "Notify", "s", "hello");
            })
            .method("Refuse", "", "", [](Call& c) {
                // The error set here decides the reply although the handler returns 0, and it
                // carries a name and message of its own, which a bare negative return such as
                // Deny's does not.
                c.setError("test.orvane.Error.Refused", "not today");
                return 0;
            })
            .method("Deny", "", "", [](Call&) { return -EACCES; })
            .method("Where", "", "b", [this](Call& c) {
                // Briefly gives a second call the chance to come in beside this one.
                c.append(std::this_thread::get_id() == servingThread);
                // Ends early if a second call comes in. When calls are run one at a time nobody
                // does, so each waits the full 50 ms and maxInside stays at 1.
                gate.enterAndWaitFor(std::chrono::milliseconds(50), [this] { return gate.inside > 1; });
                return 0;
            });
        // Kept rather than checked here, since a constructor cannot return it; publish() hands it
        // on.
        addStatus = service.addObject("/", kInterface, v);
    }

    // The service goes first: a call may still be on its way out of the
    // gate, which is destroyed before the service otherwise.
    ~EchoService() { service.stop(); }

    // A failed registration is reported as the publish result, so a test's assertion on publish()
    // covers the method table too.
    int publish(const std::string& name = kName, Access access = Access::HIDL) {
        return addStatus < 0 ? addStatus : service.publish(name, access);
    }

    // What the handlers use is declared first, so it outlives the service,
    // whose destructor ends the threads that run them.
    Gate gate;
    Cookies deaths;
    // Set by the test before it publishes. Left alone it is the id of no thread, so Where answers
    // false.
    std::thread::id servingThread;
    int addStatus = 0;
    os::ipc::Service service;
};

class ServiceTest : public ipctest::SysrootTest {};

TEST_F(ServiceTest, TypedArgumentsAndRepliesRoundTrip) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);

    Reply r = client.call("/", kInterface, "Echo", "s", "héllo wörld");
    ASSERT_TRUE(r.ok()) << r.errorName() << ": " << r.errorMessage();
    std::string s;
    EXPECT_EQ(r.read(s), 0);
    EXPECT_EQ(s, "héllo wörld");
    EXPECT_TRUE(r.atEnd());

    r = client.call("/", kInterface, "Echo", "s", "");
    ASSERT_TRUE(r.ok());
    // Filled with something else first, so a read that left the string untouched would not pass
    // for an empty one.
    s = "x";
    EXPECT_EQ(r.read(s), 0);
    EXPECT_EQ(s, "");

    r = client.call("/", kInterface, "Add", "ii", -7, 3);
    int32_t sum = 0;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(sum), 0);
    EXPECT_EQ(sum, -4);
    // A reply value is read as the type it is, and only once.
    EXPECT_EQ(r.read(sum), -ENXIO);

    // 1 << 40 does not fit in 32 bits, so a value cut short on the way in or out would show.
    r = client.call("/", kInterface, "Negate", "xb", int64_t{1} << 40, true);
    int64_t x = 0;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(x), 0);
    EXPECT_EQ(x, -(int64_t{1} << 40));
    r = client.call("/", kInterface, "Negate", "xb", INT64_MIN + 1, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(x), 0);
    EXPECT_EQ(x, INT64_MIN + 1);

    // 1 + 2 + 3 - 10 is -4, hence the expected INT32_MAX - 4.
    r = client.call("/", kInterface, "Sum", "ai", std::vector<int32_t>{1, 2, 3, -10, INT32_MAX});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(x), 0);
    EXPECT_EQ(x, int64_t{INT32_MAX} - 4);
    // An empty array is a value like any other. x still holds the previous sum, so the zero must
    // really have been read.
    r = client.call("/", kInterface, "Sum", "ai", std::vector<int32_t>{});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(x), 0);
    EXPECT_EQ(x, 0);

    r = client.call("/", kInterface, "Reverse", "as", std::vector<std::string>{"one", "", "three"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.signature(), "asu");
    std::vector<std::string> words;
    uint32_t count = 0;
    EXPECT_EQ(r.read(words, count), 0);
    EXPECT_EQ(words, (std::vector<std::string>{"three", "", "one"}));
    EXPECT_EQ(count, 3u);

    // A reader that does not care about a value steps over it.
    r = client.call("/", kInterface, "Reverse", "as", std::vector<std::string>{"a", "b"});
    ASSERT_TRUE(r.ok());
    // peekType shows the next value without taking it, and skip steps over the whole array at
    // once, not its first element. The count comes next; after it, skip meets the end and gives
    // -ENXIO.
    EXPECT_EQ(r.peekType(), 'a');
    EXPECT_EQ(r.skip(), 0);
    EXPECT_EQ(r.peekType(), 'u');
    EXPECT_EQ(r.read(count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(r.skip(), -ENXIO);
}

TEST_F(ServiceTest, ValuesThatDoNotFitTheSignatureAreNotSent) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    // The five refusals: 1 << 33 is too large for an int32, one value too few, one too many, a
    // number where a string belongs, and 256 in an array of bytes.
    EXPECT_EQ(client.call("/", kInterface, "Add", "ii", int64_t{1} << 33, 1).status(), -ERANGE);
    EXPECT_EQ(client.call("/", kInterface, "Add", "ii", 1).status(), -EINVAL);
    EXPECT_EQ(client.call("/", kInterface, "Add", "i", 1, 2).status(), -EINVAL);
    EXPECT_EQ(client.call("/", kInterface, "Echo", "s", 5).status(), -EINVAL);
    // The service's Sum takes "ai", so had this message been sent, the answer would have been
    // about wrong arguments. -ERANGE shows that the values were checked against the caller's
    // signature on the client's side.
    EXPECT_EQ(client.call("/", kInterface, "Sum", "ay", std::vector<int>{1, 256}).status(), -ERANGE);
    // A refused call costs nothing: the same connection carries the next one.
    EXPECT_TRUE(client.call("/", kInterface, "Add", "ii", 1, 2).ok());
}

TEST_F(ServiceTest, UnknownMethodsAndWrongTypesGetErrorRepliesAndServingGoesOn) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);

    Reply r = client.call("/", kInterface, "NoSuchMethod", "");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
    // A known object with an unknown interface is reported as an unknown method; only a path that
    // does not exist gives UnknownObject.
    r = client.call("/", "test.orvane.INothing", "Echo", "s", "x");
    EXPECT_EQ(r.errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
    r = client.call("/nowhere", kInterface, "Echo", "s", "x");
    EXPECT_EQ(r.errorName(), "org.freedesktop.DBus.Error.UnknownObject");
    r = client.call("/", kInterface, "Add", "s", "one");
    EXPECT_EQ(r.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    // Too many arguments are refused just as wrong types are, even though the first two would fit.
    r = client.call("/", kInterface, "Add", "iii", 1, 2, 3);
    EXPECT_EQ(r.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");

    r = client.call("/", kInterface, "Refuse", "");
    EXPECT_EQ(r.errorName(), "test.orvane.Error.Refused");
    EXPECT_EQ(r.errorMessage(), "not today");
    EXPECT_LT(r.status(), 0);
    r = client.call("/", kInterface, "Deny", "");
    // The errno a handler returns crosses the bus as an error name and comes back as the same
    // number.
    EXPECT_EQ(r.status(), -EACCES);
    EXPECT_FALSE(r.errorName().empty());

    // The same connection still serves.
    r = client.call("/", kInterface, "Add", "ii", 2, 2);
    int32_t four = 0;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(four), 0);
    EXPECT_EQ(four, 4);
    EXPECT_TRUE(client.isConnected());
}

TEST_F(ServiceTest, MethodsAreIntrospectable) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    Reply r = client.call("/", "org.freedesktop.DBus.Introspectable", "Introspect", "");
    ASSERT_TRUE(r.ok()) << r.errorName();
    std::string xml;
    ASSERT_EQ(r.read(xml), 0);
    EXPECT_NE(xml.find("<interface name=\"test.orvane.IEcho\">"), std::string::npos) << xml;
    size_t add = xml.find("<method name=\"Add\">");
    ASSERT_NE(add, std::string::npos) << xml;
    // Cuts out Add's own element, so that an argument of another method with the same type cannot
    // satisfy the checks below.
    size_t end = xml.find("</method>", add);
    std::string addXml = xml.substr(add, end - add);
    EXPECT_NE(addXml.find("type=\"i\" direction=\"in\""), std::string::npos) << addXml;
    EXPECT_NE(addXml.find("type=\"i\" direction=\"out\""), std::string::npos) << addXml;
    EXPECT_NE(xml.find("<method name=\"WriteTo\">"), std::string::npos);
}

TEST_F(ServiceTest, GenericBusClientsThatSayHelloFirstAreServed) {
    // What busctl --address=unix:path=... does: Hello to the bus, then calls.
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(os::ipc::connectUnixSocket(fd, echo.service.socketPath()), 0);
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    // From here the bus owns the descriptor and closes it along with itself, so the test does not.
    ASSERT_GE(sd_bus_set_fd(bus, fd, fd), 0);
    // Makes sd-bus behave as if a bus daemon were at the other end: it sends Hello when started
    // and takes its unique name from the answer.
    ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
    ASSERT_GE(sd_bus_start(bus), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // There is no bus to route by name here, so the destination has no bearing on who answers.
    ASSERT_GE(sd_bus_call_method(bus, "any.destination", "/", kInterface, "Add", &error, &reply, "ii", 40, 2), 0)
        << error.name;
    int32_t sum = 0;
    EXPECT_GT(sd_bus_message_read(reply, "i", &sum), 0);
    EXPECT_EQ(sum, 42);
    // The name is the one the service gave in its answer to Hello. It belongs to the bus object,
    // so it is copied before the bus is released.
    const char* unique = nullptr;
    EXPECT_GE(sd_bus_get_unique_name(bus, &unique), 0);
    EXPECT_EQ(std::string(unique != nullptr ? unique : ""), ":1.1");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_close_unref(bus);
}

TEST_F(ServiceTest, CallerCredentialsComeFromThePeer) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    Reply r = client.call("/", kInterface, "Caller", "");
    ASSERT_TRUE(r.ok());
    // Starting values that differ from what is expected of a normal run, so an untouched variable
    // stands out; 0 in particular would hide a failure when running as root.
    uint32_t uid = 12345;
    int32_t pid = 0;
    ASSERT_EQ(r.read(uid, pid), 0);
    EXPECT_EQ(uid, static_cast<uint32_t>(getuid()));
    // Client and service live in this one process, so the peer's pid is our own.
    EXPECT_EQ(pid, static_cast<int32_t>(getpid()));
}

TEST_F(ServiceTest, HandlersGetTheCallersFileDescriptor) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Reply r = client.call("/", kInterface, "WriteTo", "hs", pipeFds[1], "pong");
    ::close(pipeFds[1]);
    ASSERT_TRUE(r.ok()) << r.errorName() << ": " << r.errorMessage();
    char buffer[8] = {0};
    // Waits for data before reading: if the handler wrote nothing, the test fails after ten
    // seconds instead of blocking in read.
    struct pollfd pfd = {pipeFds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1);
    // Four bytes into a zeroed buffer of eight leave the terminator that the string comparison
    // needs.
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "pong");
    ::close(pipeFds[0]);
    // Not a descriptor at all: refused before it leaves.
    EXPECT_EQ(client.call("/", kInterface, "WriteTo", "hs", -1, "x").status(), -ERANGE);
}

TEST_F(ServiceTest, PooledCallsRunConcurrently) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    // One client, two threads: each call waits inside the service until the
    // other one is there too.
    bool met[2] = {false, false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        // Each thread writes only its own element of met, so no lock is needed; the joins make
        // both visible to the test.
        callers.emplace_back([&client, &met, i] {
            Reply r = client.call("/", kInterface, "Overlap", "");
            if (r.ok()) r.read(met[i]);
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_TRUE(met[0]);
    EXPECT_TRUE(met[1]);
}

TEST_F(ServiceTest, AsManyClientsAsThreadsAllRunAtOnce) {
    // Every thread of the pool serves: a slow call of each of sixteen
    // clients runs beside the fifteen others, wherever their connections
    // wait.
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    const int clients = static_cast<int>(os::ipc::kDefaultPoolThreads);
    std::vector<std::unique_ptr<Client>> connections;
    for (int i = 0; i < clients; ++i) {
        // All clients are connected before the first thread starts. The threads keep references to
        // the vector's elements, which a later push_back could move.
        connections.push_back(std::make_unique<Client>());
        ASSERT_EQ(connections.back()->connect(kName), 0);
    }
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (auto& client : connections) {
        callers.emplace_back([&client, &answered] {
            if (client->call("/", kInterface, "Park", "").ok()) ++answered;
        });
    }
    // An expectation rather than an assertion: returning here would destroy joinable threads,
    // which ends the whole process. The release and the joins have to follow in any case.
    EXPECT_TRUE(waitUntil([&] { return echo.gate.enteredCount() >= clients; }));
    echo.gate.release();
    for (auto& t : callers) t.join();
    // Sixteen arrivals alone would not prove overlap; the high-water mark shows that all were
    // inside together.
    EXPECT_EQ(echo.gate.maxInside, clients);
    EXPECT_EQ(answered.load(), clients);
}

TEST_F(ServiceTest, ThePoolNeverRunsMoreCallsThanItsThreads) {
    // Each client has a thread of its own, yet no more calls run at once
    // than the pool has threads: the third waits for a slot.
    EchoService echo(Threading::POOL, 2);
    ASSERT_EQ(echo.publish(), 0);
    std::vector<std::thread> callers;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&done] {
            Client client;
            if (client.connect(kName) == 0 && client.call("/", kInterface, "Park", "").ok()) ++done;
        });
    }
    // Both threads of the pool are now parked in the handler. The third client may have connected,
    // but its call must not start.
    ASSERT_TRUE(waitUntil([&] { return echo.gate.enteredCount() >= 2; }));
    // Expected to time out: a third arrival within this short wait means that the pool ran more
    // calls than it has threads.
    EXPECT_FALSE(waitUntil([&] { return echo.gate.enteredCount() > 2; }, 300));
    echo.gate.release();
    for (auto& t : callers) t.join();
    EXPECT_EQ(done.load(), 3);
    // After the release the third call also went in, but one of the first two had to leave before
    // it did.
    EXPECT_EQ(echo.gate.maxInside, 2);
}

// Threads of this process with that name.
int threadsNamed(const std::string& name) {
    int count = 0;
    // The kernel lists each thread of the process as a directory here. The result of -1 for an
    // unreadable list equals no expected count, so the tests fail instead of passing on nothing.
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (struct dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // Room to spare: Linux keeps thread names to 15 characters.
        char comm[32] = {};
        int fd = ::open(("/proc/self/task/" + std::string(entry->d_name) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // ended meanwhile
        ssize_t n = ::read(fd, comm, sizeof(comm) - 1);
        ::close(fd);
        // comm ends in a newline. Comparing with it included makes this an exact match, not a
        // prefix.
        if (n > 0 && std::string(comm, static_cast<size_t>(n)) == name + "\n") ++count;
    }
    closedir(tasks);
    return count;
}

TEST_F(ServiceTest, EachConnectionIsServedOnAThreadOfItsOwnThatEndsWithIt) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<int32_t> threads;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_EQ(clients.back()->connect(kName), 0);
        // Five calls that leave one id in the set all ran on the same thread.
        std::set<int32_t> seen;
        for (int call = 0; call < 5; ++call) {
            Reply r = clients.back()->call("/", kInterface, "Tid", "");
            int32_t tid = 0;
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.read(tid), 0);
            seen.insert(tid);
        }
        ASSERT_EQ(seen.size(), 1u) << "client " << i << "'s calls ran on several threads";
        threads.push_back(*seen.begin());
    }
    // The three connections are still open at this point, so their threads are alive and the
    // kernel cannot have reused an id.
    EXPECT_EQ(std::set<int32_t>(threads.begin(), threads.end()).size(), 3u);
    EXPECT_EQ(threadsNamed("ipc-conn"), 3);

    clients[0]->close();
    // Polled, since the thread ends some time after the client closed its side.
    EXPECT_TRUE(waitUntil([] { return threadsNamed("ipc-conn") == 2; }));
    echo.service.stop();
    EXPECT_TRUE(waitUntil([] { return threadsNamed("ipc-conn") == 0; }));
}

// A pool thread on its way to its first wait counts as waiting: the first
// client, come at once, makes the thread that accepts it start no other.
// The pool runs no call here, so it keeps the two threads it starts with.
// (A thread a pool thread starts has its name from the start; the first
// two may not have named themselves yet on a loaded machine.)
TEST_F(ServiceTest, APoolThreadStillStartingIsNoReasonToStartAnother) {
    // Whether the race shows depends on timing, so it is tried several times.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EchoService echo;
        ASSERT_EQ(echo.publish(), 0);
        Client client;
        ASSERT_EQ(client.connect(kName), 0);
        ASSERT_TRUE(client.call("/", kInterface, "Tid", "").ok());
        EXPECT_LE(threadsNamed("ipc-serve"), 2);
        echo.service.stop();
    }
}

TEST_F(ServiceTest, BinderStyleCallsRunOneAtATimeOnTheServingThread) {
    EchoService echo(Threading::CALLING_THREAD);
    // Set before publishing, so that no handler can read it while it is being written.
    echo.servingThread = std::this_thread::get_id();
    ASSERT_EQ(echo.publish(), 0);
    // A service with a pool has threads of its own and refuses to borrow the caller's.
    EXPECT_EQ(EchoService().service.serveOnCallingThread(), -EINVAL);

    std::atomic<int> onServingThread{0};
    // The test's own thread is about to become the serving thread and is then blocked, so the
    // clients need others. The driver joins them and stops the service, which is what makes
    // serveOnCallingThread return.
    std::thread driver([&] {
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] {
                Client client;
                bool here = false;
                if (client.connect(kName) == 0) {
                    Reply r = client.call("/", kInterface, "Where", "");
                    if (r.ok() && r.read(here) == 0 && here) ++onServingThread;
                }
            });
        }
        for (auto& t : callers) t.join();
        echo.service.stop();
    });
    EXPECT_EQ(echo.service.serveOnCallingThread(), 0);
    driver.join();
    EXPECT_EQ(onServingThread.load(), 3);
    EXPECT_EQ(echo.gate.maxInside, 1);
}

TEST_F(ServiceTest, DeathNoticesCarryTheirCookies) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    // No connection has the id 999. Linking to it fails with the same error as linking to one that
    // has gone, which the last check of this test repeats with a real id.
    EXPECT_EQ(echo.service.linkToDeath(999, 1, [](uint64_t) {}), -EPIPE);

    auto client = std::make_unique<Client>();
    ASSERT_EQ(client->connect(kName), 0);
    // Three cookies are linked to one connection: 42, 7 and 8. Number 8 is taken back, and taking
    // it back twice gives -ENOENT, so 42 and 7 remain to be reported.
    Reply r = client->call("/", kInterface, "Watch", "t", uint64_t{42});
    ASSERT_TRUE(r.ok());
    uint64_t id = 0;
    ASSERT_EQ(r.read(id), 0);
    EXPECT_TRUE(client->call("/", kInterface, "Watch", "t", uint64_t{7}).ok());
    EXPECT_TRUE(client->call("/", kInterface, "Watch", "t", uint64_t{8}).ok());
    EXPECT_TRUE(client->call("/", kInterface, "Unwatch", "t", uint64_t{8}).ok());
    EXPECT_EQ(client->call("/", kInterface, "Unwatch", "t", uint64_t{8}).status(), -ENOENT);
    EXPECT_EQ(echo.service.connectionCount(), 1u);
    EXPECT_TRUE(echo.deaths.get().empty());

    client.reset();
    ASSERT_TRUE(waitUntil([&] { return echo.deaths.get().size() >= 2; }));
    std::vector<uint64_t> cookies = echo.deaths.get();
    // Sorted because the order in which the notices of one connection arrive is not part of the
    // test.
    std::sort(cookies.begin(), cookies.end());
    EXPECT_EQ(cookies, (std::vector<uint64_t>{7, 42}));
    // Checked without waiting: once the notices are in, the connection must already be out of the
    // count.
    EXPECT_EQ(echo.service.connectionCount(), 0u);
    // Gone is gone: nothing more can be linked to it.
    EXPECT_EQ(echo.service.linkToDeath(id, 1, [](uint64_t) {}), -EPIPE);
}

TEST_F(ServiceTest, TheServiceCallsBackWithoutWaitingForTheClient) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    std::mutex lock;
    std::condition_variable changed;
    bool subscribeReturned = false;
    bool notified = false;
    bool sawReturnFirst = false;
    std::string text;
    Vtable callback;
    callback.method("Notify", "s", "", [&](Call& c) {
        std::string s;
        c.read(s);
        std::unique_lock<std::mutex> l(lock);
        // Had the service waited for this callback to finish, Subscribe could
        // not have returned yet.
        sawReturnFirst = changed.wait_for(l, kBound, [&] { return subscribeReturned; });
        text = s;
        notified = true;
        changed.notify_all();
        return 0;
    });
    ASSERT_EQ(client.exportObject("/test/callback", kCallbackInterface, callback), 0);
    ASSERT_EQ(client.connect(kName), 0);

    Reply r = client.call("/", kInterface, "Subscribe", "o", "/test/callback");
    EXPECT_TRUE(r.ok()) << r.errorName() << ": " << r.errorMessage();
    {
        std::unique_lock<std::mutex> l(lock);
        // Set only after Subscribe has returned. The callback waits for this flag, so a service
        // that waited for the callback would leave the two stuck until kBound and sawReturnFirst
        // would be false.
        subscribeReturned = true;
        changed.notify_all();
        // Waiting releases the lock, which the callback needs to finish.
        EXPECT_TRUE(changed.wait_for(l, kBound, [&] { return notified; }));
    }
    EXPECT_TRUE(sawReturnFirst);
    EXPECT_EQ(text, "hello");

    // A path the client never exported: the one-way call goes nowhere, and
    // nothing breaks.
    EXPECT_TRUE(client.call("/", kInterface, "Subscribe", "o", "/test/none").ok());
    EXPECT_TRUE(client.call("/", kInterface, "Echo", "s", "still here").ok());
}

TEST_F(ServiceTest, AClientConnectsOnceAndServesObjectsExportedAfterwards) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client;
    // Threads racing to connect one client: one wins, the rest are told it
    // is connected, and there is one connection.
    std::atomic<int> won{0}, told{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&] {
            int r = client.connect(kName);
            if (r == 0) ++won;
            if (r == -EISCONN) ++told;
        });
    }
    for (auto& t : racers) t.join();
    EXPECT_EQ(won.load(), 1);
    // Eight racers, one winner: the other seven must get exactly -EISCONN, not some other failure.
    EXPECT_EQ(told.load(), 7);
    // The service takes the connection on in its own time, so the count is polled.
    EXPECT_TRUE(waitUntil([&] { return echo.service.connectionCount() == 1; }));

    std::mutex lock;
    std::condition_variable changed;
    std::string text;
    Vtable callback;
    callback.method("Notify", "s", "", [&](Call& c) {
        std::string s;
        c.read(s);
        std::lock_guard<std::mutex> l(lock);
        text = s;
        changed.notify_all();
        return 0;
    });
    // Exported on a live connection this time, after connect rather than before it.
    ASSERT_EQ(client.exportObject("/test/late", kCallbackInterface, callback), 0);
    EXPECT_TRUE(client.call("/", kInterface, "Subscribe", "o", "/test/late").ok());
    {
        std::unique_lock<std::mutex> l(lock);
        // The notification may have come before this wait begins. The predicate looks at the text
        // first, so it is not missed.
        EXPECT_TRUE(changed.wait_for(l, kBound, [&] { return !text.empty(); }));
    }
    EXPECT_EQ(text, "hello");

    // Once closed, it stays closed.
    client.close();
    // Only the sign is checked, so which error a closed client reports is left open.
    EXPECT_LT(client.connect(kName), 0);
    EXPECT_FALSE(client.isConnected());
}

TEST_F(ServiceTest, BadClientsDoNotStopGoodOnes) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    std::string path = echo.service.socketPath();

    // Random bytes in place of the handshake, once the service has taken the
    // connection on, then gone.
    {
        // A fixed seed sends the same junk on each run, so a failure can be repeated.
        std::mt19937 random(1234);
        std::vector<uint8_t> junk(64 * 1024);
        for (auto& b : junk) b = static_cast<uint8_t>(random());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(os::ipc::connectUnixSocket(fd, path), 0);
        ASSERT_TRUE(waitUntil([&] { return echo.service.connectionCount() == 1; }));
        // The service may hang up before it has read 64 KiB, or the socket may not take it all. A
        // partial send is enough, it must not block, and a broken pipe must come back as an error
        // instead of a signal.
        EXPECT_GT(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT), 0);
        ::close(fd);
        EXPECT_TRUE(waitUntil([&] { return echo.service.connectionCount() == 0; }));
    }
    // Authenticated, then a frame no D-Bus message starts with: the service
    // drops the connection by itself, and says so to those who asked.
    sd_bus* garbler = ipctest::rawBus(kName);
    ASSERT_NE(garbler, nullptr);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Links cookie 1 to this connection, so that its death notice tells the test that the service
    // has dropped it.
    ASSERT_GE(sd_bus_call_method(garbler, nullptr, "/", kInterface, "Watch", &error, nullptr, "t", uint64_t{1}), 0)
        << error.name;
    sd_bus_error_free(&error);
    int garblerFd = sd_bus_get_fd(garbler);
    // A D-Bus message begins with its byte order, 'l' or 'B', and 0xff is neither.
    const char frame[] = "\xff\x01\x00\x01garbage-garbage-garbage";
    // Written to the descriptor directly, past sd-bus, which would only send well-formed messages.
    // The authentication is complete because the call above was answered.
    EXPECT_GT(::send(garblerFd, frame, sizeof(frame), MSG_NOSIGNAL), 0);
    EXPECT_TRUE(waitUntil([&] {
        auto seen = echo.deaths.get();
        return std::find(seen.begin(), seen.end(), 1u) != seen.end();
    }));
    struct pollfd pfd = {garblerFd, POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 10000), 1);
    char byte;
    ssize_t n = ::recv(garblerFd, &byte, 1, MSG_DONTWAIT);
    // Closed with our junk unread, the socket may report a reset instead of EOF.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "the service should have hung up: " << n << " "
                                                          << strerror(errno);
    sd_bus_close_unref(garbler);

    // A caller that hangs up while its call is running.
    sd_bus* quitter = ipctest::rawBus(kName);
    ASSERT_NE(quitter, nullptr);
    // Sent without waiting for an answer, as this thread has to hang up while the call runs. The
    // flush pushes it out, and the gate's count shows that the handler has it.
    ASSERT_GE(sd_bus_call_method_async(quitter, nullptr, nullptr, "/", kInterface, "Hold", nullptr, nullptr, "t",
                                       uint64_t{2}),
              0);
    ASSERT_GE(sd_bus_flush(quitter), 0);
    ASSERT_TRUE(waitUntil([&] { return echo.gate.enteredCount() == 1; }));
    sd_bus_close_unref(quitter);
    // The gate is still shut, so this notice has to arrive while the handler of the dead
    // connection is still inside.
    EXPECT_TRUE(waitUntil([&] {
        auto seen = echo.deaths.get();
        return std::find(seen.begin(), seen.end(), 2u) != seen.end();
    }));

    // Meanwhile, and after, a good client is served.
    Client good;
    ASSERT_EQ(good.connect(kName), 0);
    // Served while the abandoned call still occupies a thread.
    Reply r = good.call("/", kInterface, "Echo", "s", "fine");
    ASSERT_TRUE(r.ok());
    echo.gate.release();  // the held call now replies to nobody
    r = good.call("/", kInterface, "Add", "ii", 20, 22);
    int32_t answer = 0;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read(answer), 0);
    EXPECT_EQ(answer, 42);
    // Garbler and quitter are gone from the count and only the good client is left.
    EXPECT_TRUE(waitUntil([&] { return echo.service.connectionCount() == 1; }));
}

TEST_F(ServiceTest, OneClientCannotQueueCallsWithoutBound) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    sd_bus* flooder = ipctest::rawBus(kName);
    ASSERT_NE(flooder, nullptr);
    struct Tally {
        int ok = 0;
        int failed = 0;
    } tally;
    // Captures nothing, so it converts to the plain function pointer that sd-bus takes; the tally
    // travels as userdata. It runs inside sd_bus_process on this thread and needs no lock.
    auto count = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* t = static_cast<Tally*>(userdata);
        ++(sd_bus_message_is_method_error(m, nullptr) ? t->failed : t->ok);
        return 0;
    };
    const int calls = 300;
    for (int i = 0; i < calls; ++i) {
        ASSERT_GE(sd_bus_call_method_async(flooder, nullptr, nullptr, "/", kInterface, "Park", count, &tally, ""), 0);
    }
    ASSERT_GE(sd_bus_flush(flooder), 0);
    // Taken from default Limits, which this service uses because the test sets none. The calls
    // sent must outnumber it, or nothing would be held back.
    const int bound = static_cast<int>(os::ipc::Limits().maxCallsInFlight);
    // The service takes calls up to the bound and reads no more of them while
    // those are parked: the rest wait in the socket, not in the daemon.
    ASSERT_TRUE(waitUntil([&] { return echo.gate.enteredCount() >= bound; }));
    // Expected to time out: nobody leaves the gate yet, so one arrival more would mean that the
    // service went on reading.
    EXPECT_FALSE(waitUntil([&] { return echo.gate.enteredCount() > bound; }, 200));
    echo.gate.release();
    // Replies are only handled while this loop runs: it processes what has arrived, sleeps for up
    // to a millisecond, and goes round again until all 300 calls are accounted for.
    EXPECT_TRUE(waitUntil([&] {
        while (sd_bus_process(flooder, nullptr) > 0) {
        }
        sd_bus_wait(flooder, 1000);
        return tally.ok + tally.failed >= calls;
    }));
    EXPECT_EQ(tally.ok, calls);
    // Holding calls back must not turn into refusing them.
    EXPECT_EQ(tally.failed, 0);
    sd_bus_close_unref(flooder);
}

TEST_F(ServiceTest, SocketModesFollowTheAccessKind) {
    EchoService hidl;
    ASSERT_EQ(hidl.publish("hidl.service", Access::HIDL), 0);
    struct stat st;
    ASSERT_EQ(::stat(os::ipc::socketPathFor("hidl.service").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // On Linux, connecting to a Unix socket takes write permission on its file. Mode 0660 thus
    // admits the owner and the group, while 0666 below admits everybody.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, 0u);

    EchoService binder;
    ASSERT_EQ(binder.publish("binder.service", Access::BINDER), 0);
    ASSERT_EQ(::stat(os::ipc::socketPathFor("binder.service").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    // The group comes from ORVANE_HIDL_GROUP when it names one.
    struct group* other = getgrgid(1);
    // Giving a file to group 1 takes root or membership, so this part is left out for ordinary
    // users.
    if (other != nullptr && getuid() == 0) {
        // Copied at once: getgrgid returns storage that the next group lookup may overwrite.
        std::string name = other->gr_name;
        setenv("ORVANE_HIDL_GROUP", name.c_str(), 1);
        EchoService grouped;
        int r = grouped.publish("grouped.service", Access::HIDL);
        // Removed before the result is checked, so a failed assertion does not leave the variable
        // set for later tests in this process.
        unsetenv("ORVANE_HIDL_GROUP");
        ASSERT_EQ(r, 0);
        ASSERT_EQ(::stat(os::ipc::socketPathFor("grouped.service").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, 1u);
    }
}

TEST_F(ServiceTest, StaleSocketsAreReplacedAndLiveOnesKept) {
    std::string path = os::ipc::socketPathFor(kName);
    // Nothing has been published in this sysroot yet, and open and bind create no directories.
    ASSERT_EQ(::mkdir((dir + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/dev/socket").c_str(), 0755), 0);
    // A file that is no socket is not ours to remove: it stays, unpublished over.
    int plain = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(plain, 0);
    ::close(plain);
    {
        EchoService blocked;
        EXPECT_EQ(blocked.publish(), -EEXIST);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bound but never listening: connecting to such a file is refused, which marks it as stale.
    // Closing a Unix socket does not remove its file.
    ASSERT_EQ(os::ipc::bindUnixSocket(stale, path), 0);
    ::close(stale);  // the file stays, nobody listens

    EchoService first;
    ASSERT_EQ(first.publish(), 0);
    EchoService second;
    // The first service is listening, so the second may not take over its file. The first one
    // publishing again is a different mistake with an error of its own.
    EXPECT_EQ(second.publish(), -EADDRINUSE);
    EXPECT_EQ(first.service.publish(kName, Access::HIDL), -EALREADY);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    EXPECT_TRUE(client.call("/", kInterface, "Echo", "s", "first").ok());

    first.service.stop();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(client.call("/", kInterface, "Echo", "s", "gone").ok());
    // The client learns of the hang-up on its own, perhaps a moment later.
    EXPECT_TRUE(waitUntil([&] { return !client.isConnected(); }));
    Client late;
    // With the file removed there is nothing to connect to, hence -ENOENT and not a refused
    // connection.
    EXPECT_EQ(late.connect(kName), -ENOENT);
}

// A socket that listens at path, answering nobody, as another service's
// would; its descriptor.
int listeningAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Listening is enough to look alive: the kernel completes connections into the backlog of 4
    // although nobody accepts them. The caller owns the returned descriptor, and closing it leaves
    // the file behind as a stale one.
    if (os::ipc::bindUnixSocket(fd, path) < 0 || ::listen(fd, 4) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The prepared socket's hidden name, beside the published one.
std::string pendingPath(const std::string& path) {
    // A dot goes in front of the last component only, so /r/dev/socket/x becomes /r/dev/socket/.x
    // in the same directory.
    size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1);
}

TEST_F(ServiceTest, APreparedServiceAnswersNobodyUntilPublished) {
    std::string path = os::ipc::socketPathFor(kName), hidden = pendingPath(path);
    EchoService echo;
    os::ipc::Service& service = echo.service;
    ASSERT_EQ(echo.addStatus, 0);
    ASSERT_EQ(service.prepare(kName, Access::HIDL), 0);
    EXPECT_EQ(service.prepare(kName, Access::HIDL), -EALREADY);
    // Limits are settled by the prepare, not only by the publish.
    EXPECT_EQ(service.setLimits(os::ipc::Limits{}), -EBUSY);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    struct stat st;
    ASSERT_EQ(::stat(hidden.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mode is already right under the hidden name, so there is no moment at which the
    // published socket has another.
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // A client that found the hidden name waits in the backlog: its
    // authentication gets no answer before the service is published.
    int early = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(os::ipc::connectUnixSocket(early, hidden), 0);
    // The opening of D-Bus authentication: one zero byte, then EXTERNAL with the uid's decimal
    // digits written as hex. Uid 1000 becomes 31303030. The zero byte is added separately because
    // a string literal would end at it.
    std::string auth = std::string(1, '\0') + "AUTH EXTERNAL ";
    for (char c : std::to_string(getuid())) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(c));
        auth += hex;
    }
    auth += "\r\n";
    ASSERT_EQ(::send(early, auth.data(), auth.size(), MSG_NOSIGNAL), static_cast<ssize_t>(auth.size()));
    struct pollfd answer = {early, POLLIN, 0};
    // Silence for 100 ms: the connection is in the backlog and the bytes are in the socket, but
    // nobody reads them.
    EXPECT_EQ(::poll(&answer, 1, 100), 0);

    // Name and access must both be those of the prepare. A mismatch leaves the prepared socket as
    // it was, since the right publish after it succeeds.
    EXPECT_EQ(service.publish("vendor.test.other@1.0::IOther/default", Access::HIDL), -EINVAL);
    EXPECT_EQ(service.publish(kName, Access::BINDER), -EINVAL);
    ASSERT_EQ(service.publish(kName, Access::HIDL), 0);
    EXPECT_NE(::access(hidden.c_str(), F_OK), 0);
    struct stat published;
    ASSERT_EQ(::stat(path.c_str(), &published), 0);
    // The same inode: publishing gives the prepared file its public name and does not create
    // another socket. That is why the early client's connection survives.
    EXPECT_EQ(published.st_ino, st.st_ino);

    // The request sent before publishing is answered now, without the client sending anything
    // more.
    ASSERT_EQ(::poll(&answer, 1, 10000), 1);
    char reply[3] = {0};
    // Only the first two bytes of the answer are taken; the rest of the line does not matter here,
    // and the third byte of the buffer ends the string.
    EXPECT_EQ(::recv(early, reply, 2, 0), 2);
    EXPECT_STREQ(reply, "OK");
    ::close(early);
    Client client;
    ASSERT_EQ(client.connect(kName), 0);
    Reply r = client.call("/", kInterface, "Echo", "s", "prepared");
    std::string echoed;
    ASSERT_TRUE(r.ok()) << r.errorName() << ": " << r.errorMessage();
    EXPECT_EQ(r.read(echoed), 0);
    EXPECT_EQ(echoed, "prepared");
    service.stop();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(ServiceTest, APreparedSocketReplacesOnlyStaleFiles) {
    std::string path = os::ipc::socketPathFor(kName), hidden = pendingPath(path);
    {
        // Left by a start that died between the two steps: replaced.
        ASSERT_EQ(::mkdir((dir + "/dev").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir + "/dev/socket").c_str(), 0755), 0);
        int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(os::ipc::bindUnixSocket(stale, hidden), 0);
        ::close(stale);
        os::ipc::Service service;
        ASSERT_EQ(service.prepare(kName, Access::HIDL), 0);
        // Stopped before publishing, it leaves nothing behind.
        service.stop();
        EXPECT_NE(::access(hidden.c_str(), F_OK), 0);
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        // Stopping is final: the same object cannot be published afterwards.
        EXPECT_EQ(service.publish(kName, Access::HIDL), -ESHUTDOWN);
    }
    {
        // A live service that took the name after the prepare keeps it.
        os::ipc::Service service;
        ASSERT_EQ(service.prepare(kName, Access::HIDL), 0);
        // Takes the public name between prepare and publish, when the prepared service holds only
        // the hidden one.
        int other = listeningAt(path);
        ASSERT_GE(other, 0);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(service.publish(kName, Access::HIDL), -EADDRINUSE);
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // An unchanged inode shows that the other's file was neither replaced nor removed and
        // bound again. The failed publish does clean up its own hidden file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_NE(::access(hidden.c_str(), F_OK), 0);
        // ... and a prepare while it lives fails at once.
        os::ipc::Service late;
        EXPECT_EQ(late.prepare(kName, Access::HIDL), -EADDRINUSE);
        ::close(other);
        // Gone quiet, its file is stale: a new service takes the name.
        os::ipc::Service next;
        ASSERT_EQ(next.prepare(kName, Access::HIDL), 0);
        ASSERT_EQ(next.publish(kName, Access::HIDL), 0);
        Client client;
        EXPECT_EQ(client.connect(kName), 0);
    }
}

// The service checks names and signatures itself, as sd-bus does when it
// registers an object: the two agree on each case.
TEST_F(ServiceTest, ObjectChecksAgreeWithSdBus) {
    struct Case {
        const char* path;
        const char* interface;
        const char* member;
        std::string signature;
        std::string result;
    };
    // The table holds no expected verdicts, since the test asks only for agreement. The last six
    // signatures sit on both sides of D-Bus limits: 32 or 33 nested arrays, 32 or 33 nested
    // structs, and a length of 255 or 256.
    const std::vector<Case> cases = {
        {"/", "test.orvane.IPing", "Ping", "", ""},
        {"/a/b_c", "test.orvane.IPing", "Ping", "a{sv}(iu)ahg", "a(sa{ys})"},
        {"/a//b", "test.orvane.IPing", "Ping", "", ""},
        {"/a/", "test.orvane.IPing", "Ping", "", ""},
        {"/", "nodots", "Ping", "", ""},
        {"/", "test..orvane", "Ping", "", ""},
        {"/", "test.orvane.IPing", "Bad-Name", "", ""},
        {"/", "test.orvane.IPing", "9Ping", "", ""},
        {"/", "test.orvane.IPing", "", "", ""},
        {"/", "test.orvane.IPing", "Ping", "(i", ""},
        {"/", "test.orvane.IPing", "Ping", "()", ""},
        {"/", "test.orvane.IPing", "Ping", "{ss}", ""},
        {"/", "test.orvane.IPing", "Ping", "a{vs}", ""},
        {"/", "test.orvane.IPing", "Ping", "a{s}", ""},
        {"/", "test.orvane.IPing", "Ping", "a{sss}", ""},
        {"/", "test.orvane.IPing", "Ping", "a", ""},
        {"/", "test.orvane.IPing", "Ping", "z", ""},
        {"/", "test.orvane.IPing", "Ping", "", "(i"},
        {"/", "test.orvane.IPing", "Ping", std::string(32, 'a') + "i", ""},
        {"/", "test.orvane.IPing", "Ping", std::string(33, 'a') + "i", ""},
        {"/", "test.orvane.IPing", "Ping", std::string(32, '(') + "i" + std::string(32, ')'), ""},
        {"/", "test.orvane.IPing", "Ping", std::string(33, '(') + "i" + std::string(33, ')'), ""},
        {"/", "test.orvane.IPing", "Ping", std::string(255, 'i'), ""},
        {"/", "test.orvane.IPing", "Ping", std::string(256, 'i'), ""},
    };
    for (const Case& c : cases) {
        Vtable v;
        v.method(c.member, c.signature, c.result, [](Call&) { return 0; });
        os::ipc::Service service;
        int ours = service.addObject(c.path, c.interface, v);
        // Builds the entry without the service's own check, so sd-bus gets to judge the bad cases
        // too.
        auto entry = os::ipc::detail::makeObject(c.path, c.interface, v);
        int sdBus = os::ipc::detail::validateObject(*entry);
        // Only acceptance is compared; the error codes of the two may differ.
        EXPECT_EQ(ours < 0, sdBus < 0) << c.path << " " << c.interface << " " << c.member << " (" << c.signature
                                      << ") (" << c.result << "): ours " << ours << ", sd-bus " << sdBus;
    }
    Vtable twice;
    // D-Bus has no overloading: a second Ping is a duplicate even though its arguments differ.
    twice.method("Ping", "", "", [](Call&) { return 0; }).method("Ping", "i", "", [](Call&) { return 0; });
    os::ipc::Service service;
    EXPECT_EQ(service.addObject("/", "test.orvane.IPing", twice), -EEXIST);
    EXPECT_LT(os::ipc::detail::validateObject(*os::ipc::detail::makeObject("/", "test.orvane.IPing", twice)), 0);
}

TEST_F(ServiceTest, ObjectsAreCheckedWhenAdded) {
    os::ipc::Service service;
    Vtable ok;
    ok.method("Ping", "", "", [](Call&) { return 0; });
    EXPECT_EQ(service.addObject("/", "test.orvane.IPing", ok), 0);
    EXPECT_EQ(service.addObject("/", "test.orvane.IPing", ok), -EEXIST);
    EXPECT_LT(service.addObject("no-slash", "test.orvane.IPing", ok), 0);
    EXPECT_LT(service.addObject("/", "not an interface", ok), 0);
    Vtable badSignature;
    badSignature.method("Ping", "(i", "", [](Call&) { return 0; });
    EXPECT_LT(service.addObject("/x", "test.orvane.IPing", badSignature), 0);
    ASSERT_EQ(service.publish("ping", Access::BINDER), 0);
    // The set of objects is fixed once the service is published, even for a new path.
    EXPECT_EQ(service.addObject("/y", "test.orvane.IPing", ok), -EBUSY);
}

TEST_F(ServiceTest, LongSysrootAndLongNameStillConnect) {
    std::string root = dir;
    // Each round adds 31 characters, and each level has to exist before the next can be made
    // inside it.
    while (root.size() < 150) {
        root += "/" + std::string(30, 'r');
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    }
    os::setSysroot(root);
    std::string name = "vendor.brisma.hardware.orvane@1.1::IOrvane/" + std::string(120, 'l') + "/default";
    std::string path = os::ipc::socketPathFor(name);
    // A Unix socket address on Linux holds 108 bytes of path, so this one cannot be passed as it
    // is. The assertion keeps the test from passing on a short path.
    ASSERT_GT(path.size(), 108u);

    EchoService echo;
    ASSERT_EQ(echo.publish(name), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 12 is the length of "/dev/socket/".
    EXPECT_EQ(path.compare(0, root.size() + 12, root + "/dev/socket/"), 0);

    Client client;
    ASSERT_EQ(client.connect(name), 0);
    Reply r = client.call("/", kInterface, "Echo", "s", "deep");
    ASSERT_TRUE(r.ok());
    std::string s;
    EXPECT_EQ(r.read(s), 0);
    EXPECT_EQ(s, "deep");
}

// A peer that hangs (takes the connection, reads, never answers) or that
// stopped accepting costs a bounded client its bound, logged, and nothing
// more: the call fails, the connection is given up, and other services are
// still reached.
TEST_F(ServiceTest, AHungPeerFailsTheCallWithinTheClientsBound) {
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    constexpr char kSilent[] = "vendor.test.silent@1.0::ISilent/default";
    testsupport::SilentPeer silent(testsupport::SilentPeer::pathOf(kSilent));
    ASSERT_TRUE(silent.listening());
    // Begins before the client exists, so the counts below cover all that it logs.
    os::LogCapture log;

    // The bound is in microseconds: 50 * 1000 is the 50 ms that the log line names.
    Client client(50 * 1000);
    ASSERT_EQ(client.connect(kSilent), 0);
    Reply reply = client.call("/", kInterface, "Echo", "s", std::string("anyone?"));
    EXPECT_EQ(reply.status(), -ETIMEDOUT);
    EXPECT_EQ(log.count(std::string(kSilent) + ": no answer to Echo in 50 ms, giving the connection up"), 1);
    // A different error from the first call's: the connection is already given up, so this one
    // fails for lack of it and does not wait out the bound again.
    EXPECT_EQ(client.call("/", kInterface, "Echo", "s", std::string("again?")).status(), -ENOTCONN);
    EXPECT_FALSE(client.isConnected());

    Client other;
    ASSERT_EQ(other.connect(kName), 0);
    Reply echoed = other.call("/", kInterface, "Echo", "s", std::string("hello"));
    std::string text;
    ASSERT_TRUE(echoed.ok());
    echoed.read(text);
    EXPECT_EQ(text, "hello");

    // A listener whose queue of connections is full: the connect gives up.
    constexpr char kStuck[] = "vendor.test.stuck@1.0::IStuck/default";
    int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(os::ipc::bindUnixSocket(stuck, os::ipc::socketPathFor(kStuck)), 0);
    // With a backlog of 0, Linux still queues one connection. The queued socket takes that place
    // and nobody accepts it, so the next connect has to wait.
    ASSERT_EQ(::listen(stuck, 0), 0);
    int queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(os::ipc::connectUnixSocket(queued, os::ipc::socketPathFor(kStuck)), 0);
    Client late(50 * 1000);
    EXPECT_EQ(late.connect(kStuck), -ETIMEDOUT);
    EXPECT_EQ(log.count(std::string(kStuck) + ": not accepting connections for 50 ms, giving up"), 1);
    ::close(queued);
    ::close(stuck);
}

// A peer's answer that takes real time (a key generation on a loaded
// machine) is still taken when the backend's clock runs a thousand times
// fast: the bound has a floor in real time, so a scaled test board never
// takes a live peer for a hung one.
TEST(PeerBoundTest, AnAnswerLateOnAFastClockIsTakenWithinTheRealFloor) {
    sim::Board board;
    board.setClockScale(0.001);  // the peers' 5 s bound passes in 5 ms of real time
    EchoService echo;
    ASSERT_EQ(echo.publish(), 0);
    Client client(os::ipc::kPeerReplyBoundUs);
    ASSERT_EQ(client.connect(kName), 0);
    // 200 ms is forty times the 5 ms that the scaled bound lasts, so without the floor the call
    // would have timed out long before the gate opens.
    std::thread late([&echo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        echo.gate.release();
    });
    Reply reply = client.call("/", kInterface, "Park", "");
    // Joined before the check, as the thread uses echo and must be done before echo is destroyed.
    late.join();
    EXPECT_TRUE(reply.ok()) << reply.status();
}

}  // namespace
