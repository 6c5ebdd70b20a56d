#include "hdcp/UEventObserver.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/Kernel.h"
#include "os/Log.h"
#include "sim/Board.h"
#include "support/Wait.h"

namespace {

// A message as the kernel lays it out: lines each ended by a zero byte.
std::string message(const std::vector<std::string>& lines) {
    std::string text;
    // The zero is a char, so it is appended as a real byte: {"A=1", "B=2"} becomes 8 bytes, not 6.
    for (const std::string& line : lines) text += line + '\0';
    return text;
}

bool match(UEventObserver& observer, const std::string& text, uevent_data* data) {
    std::string stored = text + '\0';  // the wait stores one more zero byte
    // The length leaves out the extra zero, so it is the size of the message as sent.
    return observer.isMatch(stored.data(), static_cast<unsigned>(text.size()), data);
}

// This line is a strict prefix of the next one, which is what lets the first test tell whole-line
// matching from prefix matching.
const char* const kHdmi = "DEVPATH=/devices/virtual/bxhdmitx/bxhdmitx0/hdmi";
const char* const kHdmiPower = "DEVPATH=/devices/virtual/bxhdmitx/bxhdmitx0/hdmi_power";

class UEventObserverTest : public ::testing::Test {
protected:
    // Zeroed so that a field no message has filled reads as an empty string.
    UEventObserverTest() { memset(&data, 0, sizeof(data)); }
    UEventObserver observer;
    uevent_data data;
};

TEST_F(UEventObserverTest, WholeLineMatchesAndPrefixDoesNot) {
    observer.addMatch(kHdmi);
    std::string power = message({"change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi_power", "ACTION=change", kHdmiPower,
                                 "DEVTYPE=hdmi_power", "STATE=HDMI=1"});
    EXPECT_FALSE(match(observer, power, &data));
    EXPECT_STREQ(data.matchName, "");
    // Fields are lifted even from a message that matched nothing.
    EXPECT_STREQ(data.switchName, "hdmi_power");
    EXPECT_STREQ(data.switchState, "1");

    // Created after the message that matched nothing, so the count below concerns the matching
    // one.
    os::LogCapture log;
    std::string plug = message({"change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi", "ACTION=change", kHdmi,
                                "SUBSYSTEM=bxhdmitx", "DEVTYPE=hdmi", "STATE=HDMI=0"});
    EXPECT_TRUE(match(observer, plug, &data));
    EXPECT_STREQ(data.matchName, kHdmi);
    EXPECT_STREQ(data.switchName, "hdmi");
    EXPECT_STREQ(data.switchState, "0");
    EXPECT_EQ(data.len, static_cast<int32_t>(plug.size()));
    // The buffer has zeros between its lines, so the comparison needs the explicit length; a plain
    // C string would stop after the first line.
    EXPECT_EQ(std::string(data.buf, data.len), plug);
    EXPECT_EQ(log.count(std::string("Matched uevent message with pattern: ") + kHdmi), 1);
}

TEST_F(UEventObserverTest, FirstRegisteredPatternWins) {
    observer.addMatch("ACTION=change");
    observer.addMatch(kHdmi);
    // The lines come in the opposite order to the patterns, so the result shows that registration
    // order decides, not position in the message.
    EXPECT_TRUE(match(observer, message({kHdmi, "ACTION=change"}), &data));
    EXPECT_STREQ(data.matchName, "ACTION=change");
}

TEST_F(UEventObserverTest, FieldsKeepTheirValuesAndLaterLinesWin) {
    observer.addMatch(kHdmi);
    EXPECT_TRUE(match(observer, message({kHdmi, "DEVTYPE=hdmi", "STATE=HDMI=1"}), &data));
    // No state line: the last one seen stays.
    EXPECT_TRUE(match(observer, message({kHdmi, "DEVTYPE=hdmi"}), &data));
    // The same data goes through each call, and isMatch overwrites just the fields it finds a line
    // for.
    EXPECT_STREQ(data.switchState, "1");
    // Device type, then a frame-rate hint: the later line decides.
    EXPECT_TRUE(match(observer, message({kHdmi, "DEVTYPE=hdmi", "FRAME_RATE_HINT=2397"}), &data));
    EXPECT_STREQ(data.switchName, "2397");
    EXPECT_TRUE(match(observer, message({kHdmi, "FRAME_RATE_HINT=2397", "DEVTYPE=hdmi"}), &data));
    EXPECT_STREQ(data.switchName, "hdmi");
    EXPECT_TRUE(match(observer, message({kHdmi, "FRAME_RATE_END_HINT"}), &data));
    // This line carries no value, so the name becomes a fixed word.
    EXPECT_STREQ(data.switchName, "end_hint");
}

TEST_F(UEventObserverTest, OverlongValuesAndPatternsAreCut) {
    std::string longPattern(300, 'p');
    observer.addMatch(longPattern.c_str());
    std::string value(100, 'v');
    EXPECT_TRUE(match(observer, message({longPattern.substr(0, 255), "STATE=HDMI=" + value}), &data));
    EXPECT_EQ(std::string(data.matchName), longPattern.substr(0, 255));
    EXPECT_EQ(std::string(data.switchState), value.substr(0, 63));

    // A message longer than the record's buffer is kept as far as it fits.
    std::string longMessage = message({longPattern.substr(0, 255), std::string(2000, 'x')});
    memset(&data, 0, sizeof(data));
    EXPECT_TRUE(match(observer, longMessage, &data));
    EXPECT_EQ(data.len, UEVENT_MSG_LEN);
    EXPECT_EQ(std::string(data.buf, UEVENT_MSG_LEN), longMessage.substr(0, UEVENT_MSG_LEN));
}

// The kernel drops what a full socket cannot take: the observer's socket
// asks for room for a storm of hot-plug events.
TEST(UEventObserverSocketTest, TheSocketAsksForRoomForAStormOfEvents) {
    sim::Board board;
    int before = ::dup(0);
    ASSERT_GE(before, 0);
    ::close(before);
    UEventObserver observer;
    // The observer's socket is the first descriptor opened after that one.
    int found = -1;
    for (int fd = before; fd < before + 16 && found < 0; fd++) {
        if (board.ueventReceiveBuffer(fd) >= 0) found = fd;
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(board.ueventReceiveBuffer(found), 64 * 1024);
}

// The real kernel channel, once: in a private network namespace a root
// process sends a kernel-style message to multicast group 1.
TEST(UEventObserverNetlinkTest, ReceivesFromTheRealNetlinkSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to enter a network namespace and send to group 1";
    // The namespace change is made in a child so that the test runner keeps its own network. The
    // child leaves through _exit, which skips the exit handlers inherited from the runner.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the wait never returns, SIGALRM kills the child and the parent fails at WIFEXITED
        // instead of hanging in waitpid.
        alarm(20);
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        // Built after unshare and before the sends: a socket belongs to the namespace it was made
        // in, and multicast reaches just the sockets that have already joined.
        UEventObserver observer;
        observer.addMatch(kHdmi);
        int sender = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
        if (sender < 0) _exit(78);
        struct sockaddr_nl to;
        memset(&to, 0, sizeof(to));
        to.nl_family = AF_NETLINK;
        // A bit mask, in which bit 0 stands for group 1.
        to.nl_groups = 1;
        std::string noise = message({"add@/devices/other", "ACTION=add", "DEVPATH=/devices/other"});
        std::string plug = message({"change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi", "ACTION=change", kHdmi,
                                    "DEVTYPE=hdmi", "STATE=HDMI=1"});
        // The unrelated message goes first, so the wait has to pass over it to return the plug
        // event.
        for (const std::string* text : {&noise, &plug}) {
            if (sendto(sender, text->data(), text->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
                _exit(79);
            }
        }
        uevent_data data;
        memset(&data, 0, sizeof(data));
        observer.waitForNextEvent(&data);
        bool ok = !strcmp(data.matchName, kHdmi) && !strcmp(data.switchState, "1") && !strcmp(data.switchName, "hdmi");
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed (signal " << WTERMSIG(status) << ")";
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "unshare(CLONE_NEWNET) is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The wait as an event thread runs it: observer built on its own thread.
struct Waiter {
    explicit Waiter(int level) {
        // Started in the body, when the members are initialized. In the initializer list the
        // thread could set done before its own initializer put it back to false.
        thread = std::thread([this, level] {
            UEventObserver observer;
            observer.setLogLevel(level);
            observer.addMatch(kHdmi);
            memset(&data, 0, sizeof(data));
            observer.waitForNextEvent(&data);
            done = true;
        });
    }
    ~Waiter() {
        // A test may already have joined; destroying a thread that is still joinable would end the
        // process.
        if (thread.joinable()) thread.join();
    }
    std::thread thread;
    uevent_data data;
    // Set after data is filled, so a test that sees true can join and read data.
    std::atomic<bool> done{false};
};

TEST(UEventObserverWaitTest, WaitSkipsOthersAndCutsLongMessages) {
    sim::Board board;
    os::LogCapture log;
    Waiter waiter(1);
    ASSERT_TRUE(board.waitForUeventListeners(1, 5000));
    board.uevent(message({"change@/devices/virtual/bxhdmitx/bxhdmitx0/hdmi_power", kHdmiPower, "STATE=HDMI=1"}));
    std::string tail(2000, 'x');
    // The first two lines take 49 + 13 = 62 bytes and the long one 2001, so a cut at 1023 bytes
    // falls among the x's.
    board.uevent(message({kHdmi, "DEVTYPE=hdmi", tail, "STATE=HDMI=0"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
    waiter.thread.join();
    EXPECT_STREQ(waiter.data.matchName, kHdmi);
    EXPECT_EQ(waiter.data.len, 1023);
    // The state line lay past the cut: the power message's value stays.
    EXPECT_STREQ(waiter.data.switchState, "1");
    EXPECT_EQ(log.countContaining("Received uevent message"), 0);
}

TEST(UEventObserverWaitTest, LevelTwoPrintsEachMessageWithBlanks) {
    sim::Board board;
    os::LogCapture log;
    Waiter waiter(2);
    ASSERT_TRUE(board.waitForUeventListeners(1, 5000));
    board.uevent(message({kHdmi, "STATE=HDMI=1"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
    waiter.thread.join();
    // Zero bytes are printed as blanks, the last one too, hence the blank at the end.
    EXPECT_EQ(log.count(std::string("Received uevent message: ") + kHdmi + " STATE=HDMI=1 "), 1);
}

// A backend that refuses sockets and counts what the observer asks of it.
class NoSocketKernel : public os::Kernel {
public:
    int socket(int, int, int) override {
        errno = EACCES;
        return -1;
    }
    int poll(struct pollfd*, nfds_t, int) override {
        polls++;
        return -1;
    }
    ssize_t recv(int, void*, size_t, int) override {
        recvs++;
        return -1;
    }
    // Atomic because the waiting thread may count while the test thread reads.
    std::atomic<int> polls{0};
    std::atomic<int> recvs{0};
};

TEST(UEventObserverWaitTest, WithoutASocketTheWaitBlocksQuietly) {
    static NoSocketKernel kernel;  // the blocked thread outlives the test
    os::installKernel(&kernel);
    static std::atomic<bool> returned{false};
    std::thread([] {
        UEventObserver observer;
        uevent_data data;
        observer.waitForNextEvent(&data);
        returned = true;
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    os::installKernel(nullptr);
    EXPECT_FALSE(returned.load());
    // No polls at all means the wait sleeps rather than spinning on a failing call.
    EXPECT_EQ(kernel.polls.load(), 0);
    EXPECT_EQ(kernel.recvs.load(), 0);
}

// A backend that refuses sockets and leaves every other call real.
class SocketlessKernel : public os::Kernel {
public:
    // Poll stays real here, so the wake descriptor can still be waited on.
    int socket(int, int, int) override {
        errno = EACCES;
        return -1;
    }
};

// The owner of the waiting thread ends the wait through the wake descriptor,
// whether or not the uevent socket could be made, and a matching event that
// came first is still delivered.
TEST(UEventObserverWaitTest, TheWakeDescriptorEndsTheWait) {
    for (bool withSocket : {true, false}) {
        SCOPED_TRACE(withSocket ? "with a socket" : "without a socket");
        sim::Board board;
        SocketlessKernel socketless;
        if (!withSocket) os::installKernel(&socketless);
        // The counter starts at zero, so the descriptor is not readable until the write below.
        int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(wake, 0);
        std::atomic<int> matched{0};
        std::atomic<bool> done{false};
        std::atomic<bool> listening{false};
        std::thread waiter([&] {
            UEventObserver observer(wake);
            observer.addMatch(kHdmi);
            listening = true;
            uevent_data data;
            memset(&data, 0, sizeof(data));
            while (observer.waitForNextEvent(&data)) matched++;
            // Reached once waitForNextEvent returns false, which is how a wake differs from a
            // match.
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return listening.load(); }));
        if (withSocket) {
            EXPECT_TRUE(board.waitForUeventListeners(1, 5000));
            board.uevent(message({kHdmi, "STATE=HDMI=1"}));
            EXPECT_TRUE(testsupport::waitUntil([&] { return matched.load() == 1; }));
        }
        // Nothing but the wake ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load());
        uint64_t one = 1;
        // An eventfd takes an 8-byte integer, and a nonzero value makes it readable.
        EXPECT_EQ(write(wake, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
        EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }, 5000));
        waiter.join();
        EXPECT_EQ(matched.load(), withSocket ? 1 : 0);
        // Closed after the join, since the observer uses the descriptor until its thread ends.
        close(wake);
        if (!withSocket) os::installKernel(nullptr);
    }
}

}  // namespace
