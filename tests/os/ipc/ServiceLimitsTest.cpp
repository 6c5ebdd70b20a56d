// What one client may hold of a service: connections per user with a reserve
// for the platform, the time to authenticate, and the replies it leaves
// unread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IpcFixture.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "os/ipc/Socket.h"
#include "support/Wait.h"

namespace {

using os::ipc::Call;
using os::ipc::Limits;
using os::ipc::Vtable;
using testsupport::waitUntil;

constexpr char kName[] = "test.limits";
constexpr char kInterface[] = "test.orvane.ILimits";

class LimitedService {
public:
    explicit LimitedService(const Limits& limits) {
        Vtable v;
        v.method("Ping", "", "", [](Call&) { return 0; })
            .method("Blob", "ub", "ay", [this](Call& c) {
                uint32_t size = 0;
                bool park = false;
                c.read(size, park);
                ++blobs;
                if (park) {
                    std::unique_lock<std::mutex> l(lock);
                    changed.wait(l, [this] { return released; });
                }
                c.append(std::vector<uint8_t>(size, 0x5a));
                return 0;
            });
        EXPECT_EQ(service.addObject("/", kInterface, v), 0);
        EXPECT_EQ(service.setLimits(limits), 0);
        EXPECT_EQ(service.publish(kName, os::ipc::Access::BINDER), 0);
    }
    ~LimitedService() {
        release();
        service.stop();
    }
    void release() {
        std::lock_guard<std::mutex> l(lock);
        released = true;
        changed.notify_all();
    }

    os::ipc::Service service;
    std::atomic<int> blobs{0};
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
};

// Whether a fresh connection gets a call answered.
bool answers(sd_bus* bus) {
    return bus != nullptr && sd_bus_call_method(bus, nullptr, "/", kInterface, "Ping", nullptr, nullptr, "") >= 0;
}

// A process of another user holding connections to the service until it is
// let go.
class Holder {
public:
    Holder(uid_t uid, int connections) {
        int report[2], hold[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(90);
            std::vector<sd_bus*> buses;
            int answered = 0;
            for (int i = 0; i < connections; ++i) {
                sd_bus* bus = ipctest::rawBus(kName);
                if (answers(bus)) ++answered;
                buses.push_back(bus);
            }
            if (::write(report[1], &answered, sizeof(answered)) != sizeof(answered)) _exit(91);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        mHold = hold[1];
        if (mPid < 0 || ::read(report[0], &mAnswered, sizeof(mAnswered)) != sizeof(mAnswered)) mAnswered = -1;
        ::close(report[0]);
    }
    ~Holder() { letGo(); }
    int answered() const { return mAnswered; }
    void letGo() {
        // A byte, not just the close: later children hold copies of this end.
        if (mHold >= 0 && ::write(mHold, "x", 1) != 1) ADD_FAILURE() << "cannot let the holder go";
        if (mHold >= 0) ::close(mHold);
        mHold = -1;
        if (mPid > 0) waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    int mHold = -1;
    int mAnswered = -1;
};

class ServiceLimitsTest : public ipctest::SysrootTest {
protected:
    void SetUp() override {
        ipctest::SysrootTest::SetUp();
        // Other users must reach the socket inside the private root.
        chmod(dir.c_str(), 0755);
    }
};

TEST_F(ServiceLimitsTest, OneUserCannotLockOthersOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    Limits limits;
    limits.maxConnections = 8;
    limits.reservedConnections = 2;
    limits.maxConnectionsPerUid = 3;
    LimitedService s(limits);

    auto first = std::make_unique<Holder>(5001, 5);
    EXPECT_EQ(first->answered(), 3);
    Holder second(5002, 5);
    EXPECT_EQ(second.answered(), 3);
    // Six ordinary connections: what is left is the platform's reserve.
    Holder third(5003, 1);
    EXPECT_EQ(third.answered(), 0);
    // The system user reaches the reserve as root does.
    Holder system(1000, 1);
    EXPECT_EQ(system.answered(), 1);
    sd_bus* root[2];
    for (sd_bus*& bus : root) bus = ipctest::rawBus(kName);
    EXPECT_TRUE(answers(root[0]));
    EXPECT_FALSE(answers(root[1]));  // all eight taken
    EXPECT_EQ(s.service.connectionCount(), 8u);

    // A user's connections count only while they are open.
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return s.service.connectionCount() == 5; }));
    Holder late(5003, 1);
    EXPECT_EQ(late.answered(), 1);
    for (sd_bus* bus : root) {
        if (bus != nullptr) sd_bus_close_unref(bus);
    }
}

// Who shares the reserve and skips the per-uid cap is the owner's setting:
// on a desktop, uid 1000 is a person's account.
TEST_F(ServiceLimitsTest, TheReservedAccountsAreTheOwnersSetting) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    const struct {
        std::vector<uid_t> reserved;
        int answered;  // of five connections of uid 1000
    } cases[] = {{{0, 1000}, 5}, {{0}, 3}, {{}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserved.size());
        Limits limits;
        limits.maxConnections = 8;
        limits.reservedConnections = 2;
        limits.maxConnectionsPerUid = 3;
        limits.reservedUids = c.reserved;
        LimitedService s(limits);
        Holder system(1000, 5);
        EXPECT_EQ(system.answered(), c.answered);
    }
}

struct Handshake {
    const char* what;
    std::string sent;
};

TEST_F(ServiceLimitsTest, AClientThatDoesNotAuthenticateIsClosed) {
    Limits limits;
    limits.authTimeoutUsec = 200000;
    LimitedService s(limits);
    os::ipc::Client good;
    ASSERT_EQ(good.connect(kName), 0);
    ASSERT_TRUE(good.call("/", kInterface, "Ping", "").ok());

    const Handshake cases[] = {
        {"nothing at all", ""},
        {"authentication begun, never finished", std::string("\0AUTH EXTERNAL 30\r\n", 19)},
    };
    for (const Handshake& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(os::ipc::connectUnixSocket(fd, s.service.socketPath()), 0);
        if (!c.sent.empty()) {
            ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), ssize_t(c.sent.size()));
        }
        // The service hangs up: whatever it said before, the stream ends.
        bool closed = false;
        char buffer[256];
        for (int round = 0; round < 100 && !closed; ++round) {
            struct pollfd pfd = {fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            closed = n == 0 || (n < 0 && errno == ECONNRESET);
        }
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    // A client that did authenticate stays, however long it idles. The
    // service forgets a closed connection on its own thread, a moment after
    // the client saw the hang-up.
    EXPECT_TRUE(good.call("/", kInterface, "Ping", "").ok());
    waitUntil([&] { return s.service.connectionCount() <= 1u; });
    EXPECT_EQ(s.service.connectionCount(), 1u);
}

// Pumps a raw client until its replies are in; counts the good ones.
int readReplies(sd_bus* bus, int* ok, int expected) {
    waitUntil([&] {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 100000);
        return *ok >= expected || sd_bus_is_open(bus) <= 0;
    });
    return *ok;
}

int countOk(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (!sd_bus_message_is_method_error(m, nullptr)) ++*static_cast<int*>(userdata);
    return 0;
}

TEST_F(ServiceLimitsTest, AClientThatReadsNoRepliesIsNotReadEither) {
    Limits limits;  // the daemon's own
    LimitedService s(limits);
    sd_bus* reader = ipctest::rawBus(kName);
    ASSERT_NE(reader, nullptr);
    const int calls = 1000;
    const uint32_t size = 16 * 1024;
    int ok = 0;
    for (int i = 0; i < calls; ++i) {
        ASSERT_GE(sd_bus_call_method_async(reader, nullptr, nullptr, "/", kInterface, "Blob", countOk, &ok, "ub", size, 0),
                  0);
    }
    // The calls are small: the socket takes them all.
    ASSERT_GE(sd_bus_flush(reader), 0);
    // The service answers what the socket holds and what it may queue, then
    // waits for this client to read.
    int seen = -1;
    ASSERT_TRUE(waitUntil([&] {
        int now = s.blobs.load();
        bool steady = now == seen;
        seen = now;
        if (!steady) usleep(100000);
        return steady;
    }));
    const int bound = static_cast<int>(limits.maxCallsInFlight + limits.maxQueuedBytes / size) +
                      64;  // what the kernel's socket buffers take
    EXPECT_LE(seen, bound);
    // Reading brings every answer, none refused.
    EXPECT_EQ(readReplies(reader, &ok, calls), calls);
    EXPECT_EQ(s.blobs.load(), calls);
    sd_bus_close_unref(reader);
}

TEST_F(ServiceLimitsTest, AClientFarBehindIsDropped) {
    Limits limits;
    limits.maxQueuedBytes = 256 * 1024;
    limits.dropQueuedBytes = 1024 * 1024;
    LimitedService s(limits);
    sd_bus* reader = ipctest::rawBus(kName);
    ASSERT_NE(reader, nullptr);
    // Taken while the queue is empty, answered at once with 4 MiB.
    int ok = 0;
    for (unsigned i = 0; i < limits.maxCallsInFlight; ++i) {
        ASSERT_GE(sd_bus_call_method_async(reader, nullptr, nullptr, "/", kInterface, "Blob", countOk, &ok, "ub",
                                           512 * 1024, 1),
                  0);
    }
    ASSERT_GE(sd_bus_flush(reader), 0);
    ASSERT_TRUE(waitUntil([&] { return s.blobs.load() == static_cast<int>(limits.maxCallsInFlight); }));
    ASSERT_EQ(s.service.connectionCount(), 1u);
    s.release();
    EXPECT_TRUE(waitUntil([&] { return s.service.connectionCount() == 0; }));
    // Another client is served as ever.
    sd_bus* other = ipctest::rawBus(kName);
    EXPECT_TRUE(answers(other));
    if (other != nullptr) sd_bus_close_unref(other);
    sd_bus_close_unref(reader);
}

}  // namespace
