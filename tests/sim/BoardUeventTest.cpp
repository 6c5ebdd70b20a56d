/*
 * Checks how the simulated board delivers uevents to netlink sockets: which sockets receive a
 * message, with which bytes, in which order, and what the trace keeps of it. An observer is opened
 * and bound through the os:: calls, the test raises a message with Board::uevent, and the bytes
 * are read back with poll and recv. A socket counts as a listener only while it is bound to a set
 * of groups that includes group 1. Binding therefore has to come before the raise, and closing the
 * socket ends its membership and frees its pid.
 */
#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Board.h"
#include "os/Kernel.h"

namespace sim {
namespace {

using ::testing::ElementsAre;

// The groups form a bit mask in which bit 0 stands for group 1, so the values 1, 3 and this one
// include it while 2 does not.
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

int ueventSocket() { return os::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT); }

// The pid is the netlink address of the socket and need not belong to a process; the tests use
// made-up numbers to tell sockets apart.
int bindNetlink(int fd, uint32_t pid, uint32_t groups) {
    sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = pid;
    addr.nl_groups = groups;
    return os::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
}

// The daemon's observer setup: socket, a 64 KiB buffer, bind. -1 on failure.
int openObserver(uint32_t pid, uint32_t groups = kAllGroups) {
    int fd = ueventSocket();
    if (fd < 0) return -1;
    int size = 64 * 1024;
    // The board remembers the size requested through this option, and ueventReceiveBuffer reports
    // it.
    if (os::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0 ||
        bindNetlink(fd, pid, groups) != 0) {
        os::close(fd);
        return -1;
    }
    return fd;
}

// The next datagram as the daemon reads it; "" if none came within the time.
// Delivery is done when Board::uevent returns, so 0 ms tells "nothing queued".
std::string receive(int fd, int timeoutMs = 5000) {
    pollfd p = {fd, POLLIN, 0};
    // Polling first keeps recv from blocking for ever when no message comes.
    if (os::poll(&p, 1, timeoutMs) != 1) return "";
    char buf[1024];
    // A datagram longer than 1023 bytes would be cut off here, so test messages must stay below
    // that.
    ssize_t n = os::recv(fd, buf, 1023, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Keeps the zero bytes inside a literal, which a conversion from const char* would stop at. The
// array size N includes the terminator that the language adds, so "a\0b\0" has N = 5 and gives 4
// bytes. A digit directly after \0 would be read as part of the escape.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::vector<TraceEvent> uevents(const Board& board) {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : board.trace()) {
        if (e.op == TraceEvent::UEVENT) out.push_back(e);
    }
    return out;
}

TEST(BoardUeventTest, ABoundObserverReceivesTheExactBytes) {
    Board board;
    int fd = openObserver(static_cast<uint32_t>(gettid()));
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(board.ueventReceiveBuffer(fd), 64 * 1024);
    EXPECT_EQ(board.ueventListeners(), 1);
    // The tap runs with the board unlocked: asking the board from it must not hang.
    std::vector<std::string> tapped;
    board.setUeventTap([&](const std::string& message) {
        tapped.push_back(message + "|" + std::to_string(board.ueventListeners()));
    });

    // A raw string is delivered as it stands: no line is added to it, not even a SEQNUM.
    const std::string raw = bytes("remove@/devices/x\0ACTION=remove\0DEVPATH=/devices/x\0SUBSYSTEM=misc\0");
    board.uevent(raw);
    EXPECT_EQ(receive(fd), raw);

    // From the structured form the board builds the header "action@devpath", then ACTION, DEVPATH
    // and SUBSYSTEM, the extra lines in their given order, and SEQNUM last.
    Uevent change{"change", "/devices/virtual/bxhdmitx/bxhdmitx0/hdmi", "extcon", {"DEVTYPE=hdmi", "STATE=HDMI=1"}};
    // The number is 1 although a raw message went before, so only structured events use up
    // sequence numbers.
    const std::string formatted = bytes(
        "change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi\0ACTION=change\0"
        "DEVPATH=/devices/virtual/bxhdmitx/bxhdmitx0/hdmi\0SUBSYSTEM=extcon\0DEVTYPE=hdmi\0STATE=HDMI=1\0SEQNUM=1\0");
    board.uevent(change);
    EXPECT_EQ(receive(fd), formatted);
    change.lines = {};
    board.uevent(change);
    EXPECT_EQ(receive(fd), bytes("change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi\0ACTION=change\0"
                                 "DEVPATH=/devices/virtual/bxhdmitx/bxhdmitx0/hdmi\0SUBSYSTEM=extcon\0SEQNUM=2\0"));
    EXPECT_EQ(receive(fd, 0), "");

    // A message without DEVPATH is traced with an empty path.
    board.uevent(bytes("online@/x\0ACTION=online\0"));
    EXPECT_EQ(receive(fd), bytes("online@/x\0ACTION=online\0"));

    std::vector<std::string> traced;
    for (const TraceEvent& e : uevents(board)) {
        traced.push_back(e.path);
        // The result of a UEVENT entry is the number of sockets that received the message.
        EXPECT_EQ(e.result, 1);
    }
    EXPECT_THAT(traced, ElementsAre("/devices/x", change.devpath, change.devpath, ""));
    EXPECT_EQ(uevents(board)[1].data, formatted);
    ASSERT_EQ(tapped.size(), 4u);
    // The part after the bar is the listener count the tap asked for, which shows that it got an
    // answer while the message was being raised.
    EXPECT_EQ(tapped[1], formatted + "|1");
    // A null function removes the tap; the message after it still reaches the socket, but the list
    // stays at four.
    board.setUeventTap(nullptr);
    board.uevent(raw);
    EXPECT_EQ(tapped.size(), 4u);
    EXPECT_EQ(receive(fd), raw);
    os::close(fd);
}

TEST(BoardUeventTest, EveryObserverOfGroupOneReceivesAndNoOtherSocket) {
    struct Case {
        const char* what;
        bool bind;
        uint32_t groups;
        bool receives;
    };
    const Case cases[] = {
        {"unbound", false, 0, false},
        {"no groups", true, 0, false},
        {"another group only", true, 2, false},
        {"group 1", true, 1, true},
        {"all groups", true, kAllGroups, true},
        {"groups 1 and 2", true, 3, true},
    };
    Board board;
    std::vector<int> fds;
    // Each bound socket needs a pid of its own, because one in use is refused with EADDRINUSE.
    uint32_t pid = 5000;
    for (const Case& c : cases) {
        int fd = ueventSocket();
        ASSERT_GE(fd, 0) << c.what;
        if (c.bind) {
            ASSERT_EQ(bindNetlink(fd, pid++, c.groups), 0) << c.what;
        }
        fds.push_back(fd);
    }
    // Only the last three cases include group 1. The unbound socket and the two others are open
    // but do not count.
    EXPECT_EQ(board.ueventListeners(), 3);

    const std::string message = bytes("add@/devices/y\0ACTION=add\0DEVPATH=/devices/y\0");
    board.uevent(message);
    for (size_t i = 0; i < fds.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        // Sockets that must stay silent are asked with no wait, so they do not cost five seconds
        // each.
        EXPECT_EQ(receive(fds[i], cases[i].receives ? 5000 : 0), cases[i].receives ? message : "");
    }
    EXPECT_EQ(uevents(board).back().result, 3);
    for (int fd : fds) os::close(fd);
}

TEST(BoardUeventTest, OtherSocketsAndAddressesAreTheRealOnes) {
    Board board;
    // An ordinary socket stays a real one: a netlink address does not bind it.
    int plain = os::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(plain, 0);
    // -1 means that the board does not know the descriptor as a uevent socket. One it does know,
    // but whose size was never forced, gives 0 further down.
    EXPECT_EQ(board.ueventReceiveBuffer(plain), -1);
    // Cleared so that an EINVAL left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(bindNetlink(plain, 7000, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(board.ueventListeners(), 0);
    EXPECT_EQ(os::close(plain), 0);

    // A uevent socket takes only a netlink address.
    int fd = ueventSocket();
    ASSERT_GE(fd, 0);
    sockaddr_un local = {};
    local.sun_family = AF_UNIX;
    errno = 0;
    EXPECT_EQ(os::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), -1);
    EXPECT_EQ(errno, EINVAL);
    // Other options reach the real socket.
    int size = 32 * 1024;
    // SO_RCVBUF is not the option the board keeps track of, so its own figure stays at 0 even
    // though the call succeeds.
    EXPECT_EQ(os::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)), 0);
    EXPECT_EQ(board.ueventReceiveBuffer(fd), 0);
    EXPECT_EQ(os::close(fd), 0);
}

TEST(BoardUeventTest, APidIsInUseUntilItsSocketCloses) {
    Board board;
    int first = openObserver(4242);
    ASSERT_GE(first, 0);
    int second = ueventSocket();
    ASSERT_GE(second, 0);
    errno = 0;
    // A refused bind leaves the socket unbound but usable, so the same descriptor can be bound
    // again below with another pid.
    EXPECT_EQ(bindNetlink(second, 4242, kAllGroups), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(board.ueventListeners(), 1);
    // Pid 0 lets the kernel pick one that is free.
    ASSERT_EQ(bindNetlink(second, 0, kAllGroups), 0);
    EXPECT_EQ(board.ueventListeners(), 2);

    ASSERT_EQ(os::close(first), 0);
    EXPECT_EQ(board.ueventListeners(), 1);
    // Asked before the next socket is opened, because that one may be given the same descriptor
    // number.
    EXPECT_EQ(board.ueventReceiveBuffer(first), -1);
    int third = openObserver(4242);
    ASSERT_GE(third, 0);
    board.uevent(bytes("change@/z\0DEVPATH=/z\0"));
    // The second and the third socket received it; the closed first one is no longer counted.
    EXPECT_EQ(uevents(board).back().result, 2);
    EXPECT_EQ(receive(second), bytes("change@/z\0DEVPATH=/z\0"));
    EXPECT_EQ(receive(third), bytes("change@/z\0DEVPATH=/z\0"));
    os::close(second);
    os::close(third);
    EXPECT_EQ(board.ueventListeners(), 0);
}

TEST(BoardUeventTest, WaitingForListenersLetsAnEventThreadBindFirst) {
    Board board;
    // Both variables are written by the observer thread and may be read only after the join.
    std::string received;
    int bindError = 0;
    // As the daemon's observer thread: it binds in its own time, then waits.
    std::thread observer([&] {
        // The delay makes it likely that the main thread is already waiting when the bind happens.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int fd = openObserver(static_cast<uint32_t>(gettid()));
        if (fd < 0) {
            bindError = errno;
            return;
        }
        received = receive(fd, 10000);
        os::close(fd);
    });
    bool listening = board.waitForUeventListeners(1, 10000);
    // Raised only once somebody is bound, since a message sent before that would not reach the
    // observer.
    if (listening) board.uevent(bytes("change@/w\0DEVPATH=/w\0"));
    // The join has to come before the ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    observer.join();
    ASSERT_TRUE(listening);
    EXPECT_EQ(bindError, 0);
    EXPECT_EQ(received, bytes("change@/w\0DEVPATH=/w\0"));

    // The observer has closed its socket, so waiting for one listener runs out after 20 ms, while
    // a demand for none is met at once.
    EXPECT_FALSE(board.waitForUeventListeners(1, 20));
    EXPECT_TRUE(board.waitForUeventListeners(0, 0));
}

TEST(BoardUeventTest, AStormReachesASlowObserverWholeAndInOrder) {
    Board board;
    int fd = openObserver(6100);
    ASSERT_GE(fd, 0) << strerror(errno);
    // A second observer that went away must not hold the raises up.
    int gone = openObserver(6101);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(os::close(gone), 0);

    constexpr int kEvents = 400;
    std::vector<std::string> received;
    std::thread observer([&] {
        for (int i = 0; i < kEvents; i++) {
            // Slower than the raiser, so the socket's own queue fills.
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::string message = receive(fd, 15000);
            // An empty result means that 15 seconds passed without a message; going on would
            // repeat that wait for each one still expected.
            if (message.empty()) break;
            received.push_back(message);
        }
    });
    for (int i = 0; i < kEvents; i++) {
        board.uevent(Uevent{i % 2 == 0 ? "add" : "remove", "/devices/storm", "extcon", {}});
    }
    observer.join();
    os::close(fd);

    // Must be an ASSERT, as the loop below indexes received up to kEvents.
    ASSERT_EQ(received.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; i++) {
        // The zero byte belongs to the search text, or "SEQNUM=1" would also match "SEQNUM=10". It
        // is built with a count because appending the literal "\0" would add nothing.
        const std::string seqnum = "SEQNUM=" + std::to_string(i + 1) + std::string(1, '\0');
        ASSERT_NE(received[i].find(seqnum), std::string::npos) << "message " << i << " out of order";
        // Four characters are enough to tell the actions apart: "add@" for even messages and the
        // start of "remove@" for odd ones.
        EXPECT_EQ(received[i].compare(0, 4, i % 2 == 0 ? "add@" : "remo"), 0) << i;
    }
}

}  // namespace
}  // namespace sim
