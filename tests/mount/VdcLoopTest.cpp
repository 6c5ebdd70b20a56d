// The socket road: what the volume daemon receives for each request, how its
// replies end the wait, and what happens when it is not there. The board's
// clock runs a thousand times fast, so the one-second retries and the
// bounded wait take milliseconds.
#include "mount/VdcLoop.h"

#include <errno.h>
#include <string.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "mount/VolumeReplyReader.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "sim/Board.h"
#include "sim/VolumeDaemon.h"

namespace {

std::string bytes(const std::string& line) { return line + std::string(1, '\0'); }

// A path of exactly length characters whose names stay within 255.
std::string longPath(size_t length) {
    std::string path;
    while (path.size() < length) {
        path += '/';
        path += std::string(std::min<size_t>(200, length - path.size()), 'p');
    }
    return path;
}

class VdcLoopTest : public ::testing::Test {
protected:
    VdcLoopTest() : vold(board) { board.setClockScale(0.001); }

    sim::Board board;
    sim::VolumeDaemon vold;
    os::LogCapture log;
};

struct CommandCase {
    const char* what;
    int isMount;
    std::string path;
    // The bytes the daemon receives; "" for a connection that sends nothing.
    std::string expected;
    // A line logged instead of sending; empty when the command goes out.
    std::string refusal;
};

TEST_F(VdcLoopTest, EachRequestReachesTheDaemonAsItsExactBytes) {
    ASSERT_EQ(vold.start(), 0);
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    const std::string path4096 = longPath(4096);
    const std::string path4097 = longPath(4097);
    // A path of 4096 with k backslashes makes a line of 4109 + k characters:
    // 4195 fit the buffer with its terminator, 4196 do not.
    auto withBackslashes = [&](size_t k) {
        std::string path = path4096;
        for (size_t i = 0; k > 0; i++) {
            if (path[i] != '/') {
                path[i] = '\\';
                k--;
            }
        }
        return path;
    };
    std::string escaped86 = withBackslashes(86);
    for (size_t at = 0; (at = escaped86.find('\\', at)) != std::string::npos; at += 2) escaped86.insert(at, 1, '\\');
    const CommandCase cases[] = {
        {"plain path", 1, "/data/a.img", bytes("0 loop mount /data/a.img"), ""},
        {"space quotes the path", 1, "/data/my image.img", bytes("0 loop mount \"/data/my image.img\""), ""},
        {"quote escaped", 1, "/data/a\"b.img", bytes("0 loop mount /data/a\\\"b.img"), ""},
        {"backslash escaped", 1, "/data/a\\b.img", bytes("0 loop mount /data/a\\\\b.img"), ""},
        {"quote cannot end the quoted path", 1, "/d/x\" y", bytes("0 loop mount \"/d/x\\\" y\""), ""},
        {"relative path", 1, "images/a.img", bytes("0 loop mount images/a.img"), ""},
        {"relative first name is not checked", 1, name256 + ".img", bytes("0 loop mount " + name256 + ".img"), ""},
        {"name of 255", 1, "/data/" + name255, bytes("0 loop mount /data/" + name255), ""},
        {"name of 256", 1, "/data/" + name256, "",
         "The File name lengh [256] is too long, exceed Linux limit 255 byte\n"},
        {"path of 4096", 1, path4096, bytes("0 loop mount " + path4096), ""},
        {"path of 4097", 1, path4097, "", "The Path name lengh[4097] is too long, exceed Linux limit 4096 byte\n"},
        {"line of 4195 with its escapes", 1, withBackslashes(86), bytes("0 loop mount " + escaped86), ""},
        {"line of 4196 does not fit", 1, withBackslashes(87), "", " strlcat ret:4196, sizeof(final_cmd):4196\n"},
        {"line feed", 1, "/data/a\nb.img", "", "The Path name holds a control character, not sent\n"},
        {"tab", 1, "/data/a\tb.img", "", "The Path name holds a control character, not sent\n"},
        {"escape", 1, "/data/a\x1b[2Jb.img", "", "The Path name holds a control character, not sent\n"},
        {"unmount ignores the path", 0, "/data/a b.img", bytes("0 loop unmount"), ""},
        {"isMount 2 unmounts", 2, "/data/a.img", bytes("0 loop unmount"), ""},
    };
    size_t connections = 0;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        vdcLoopMountUnmount(c.isMount, c.path);
        ASSERT_TRUE(vold.waitForClosed(++connections));
        EXPECT_EQ(vold.received().back(), c.expected);
        if (c.refusal.empty()) {
            // The log keeps the start of a line as long as these.
            std::string line = "final_cmd: " + c.expected.substr(0, c.expected.size() - 1) + "\n";
            EXPECT_EQ(line.size() < 1000 ? log.count(line) : log.countContaining(line.substr(0, 1000)), 1);
        } else {
            EXPECT_EQ(log.count(c.refusal), 1);
            EXPECT_EQ(log.countContaining("final_cmd: "), 0);
        }
    }
    // The refused name and path are shown in the log too.
    vdcLoopMountUnmount(1, "/data/" + name256 + "/x");
    EXPECT_EQ(log.count("This is file name:[" + name256 + "]\n"), 1);
}

TEST_F(VdcLoopTest, PathWithZeroByteIsRefusedBeforeConnecting) {
    ASSERT_EQ(vold.start(), 0);
    vdcLoopMountUnmount(1, std::string("/data/a.img\0/data/other.img", 27));
    EXPECT_EQ(log.count("The Path name holds a zero byte, not sent\n"), 1);
    // The next request is the first connection the daemon sees.
    vdcLoopMountUnmount(0, "");
    ASSERT_TRUE(vold.waitForClosed(1));
    EXPECT_EQ(vold.received(), std::vector<std::string>{bytes("0 loop unmount")});
}

TEST_F(VdcLoopTest, AbsentOrDeafDaemonGetsFourAttemptsOneSecondApart) {
    struct Case {
        const char* what;
        bool staleSocket;
        std::string error;
        bool fullQueue = false;  // a daemon that stopped accepting
    } cases[] = {
        {"no socket", false, "Error connecting (No such file or directory)\n"},
        {"nobody listening", true, "Error connecting (Connection refused)\n"},
        {"not accepting", false, "Error connecting (Resource temporarily unavailable)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int listener = -1;
        int queued = -1;
        if (c.fullQueue) {
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            std::string path = board.realPath("/dev/socket/vold");
            ::unlink(path.c_str());
            memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            ASSERT_EQ(::listen(listener, 0), 0);
            // One connection waiting to be accepted fills a queue of 0.
            queued = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        }
        if (c.staleSocket) {
            ASSERT_EQ(vold.start(), 0);
            // The listener goes, a bound socket file without one stays.
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            vold.stop();
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            std::string path = board.realPath("/dev/socket/vold");
            ASSERT_LT(path.size(), sizeof(addr.sun_path));
            memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            ::close(fd);
        }
        log.clear();
        board.clearTrace();
        const char* argv[] = {"vdc", "loop", "unmount"};
        EXPECT_EQ(vdc_loop(3, argv), -1);
        EXPECT_EQ(log.count(c.error), 4);
        std::vector<uint64_t> sleeps;
        for (const sim::TraceEvent& e : board.trace()) {
            if (e.op == sim::TraceEvent::SLEEP) sleeps.push_back(e.amount);
        }
        EXPECT_EQ(sleeps, std::vector<uint64_t>(4, 1000000));
        if (queued >= 0) ::close(queued);
        if (listener >= 0) ::close(listener);
    }
}

TEST_F(VdcLoopTest, DaemonClosingAfterTheCommandEndsTheRequest) {
    vold.setAnswer(sim::VolumeDaemon::hangUp());
    ASSERT_EQ(vold.start(), 0);
    const char* argv[] = {"vdc", "loop", "mount", "/data/a.img"};
    EXPECT_EQ(vdc_loop(4, argv), 0);
    EXPECT_EQ(vold.commands(), std::vector<std::string>{"0 loop mount /data/a.img"});
    EXPECT_EQ(log.count("Lost connection to Vold - did it crash?\n"), 1);
}

// do_monitor on one end of a socket pair; the test plays the daemon.
class DoMonitorTest : public ::testing::Test {
protected:
    DoMonitorTest() {
        board.setClockScale(0.001);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    }
    ~DoMonitorTest() override {
        ::close(ends[0]);
        if (ends[1] >= 0) ::close(ends[1]);
    }
    void daemonSays(const std::string& data) {
        ASSERT_EQ(::send(ends[1], data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    }
    std::vector<std::string> infoLines() {
        std::vector<std::string> out;
        for (const os::LogLine& line : log.lines()) {
            if (line.priority == os::LOG_PRIO_INFO) out.push_back(line.text);
        }
        return out;
    }

    sim::Board board;
    int ends[2] = {-1, -1};
    os::LogCapture log;
};

TEST_F(DoMonitorTest, FinalCodesEndTheWaitOthersAreLoggedAndWaitedPast) {
    struct Case {
        std::string replies;
        std::vector<std::string> logged;
    } cases[] = {
        {bytes("200 0 done"), {"200 0 done\n"}},
        {bytes("100 0 busy") + bytes("199 0 still") + bytes("600 0 odd") + bytes("xyz") + bytes("400 0 failed"),
         {"100 0 busy\n", "199 0 still\n", "600 0 odd\n", "xyz\n", "400 0 failed\n"}},
        {bytes("599 0 last") + bytes("200 0 not read"), {"599 0 last\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        log.clear();
        daemonSays(c.replies);
        // The daemon's end stays open: only the final code can end this.
        EXPECT_EQ(do_monitor(ends[0], 1), 0);
        EXPECT_EQ(infoLines(), c.logged);
    }
}

TEST_F(DoMonitorTest, MessageSplitAcrossReadsIsPutTogether) {
    daemonSays("20");
    std::thread rest([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        daemonSays(bytes("0 0 done"));
    });
    EXPECT_EQ(do_monitor(ends[0], 1), 0);
    rest.join();
    EXPECT_EQ(infoLines(), std::vector<std::string>{"200 0 done\n"});
}

TEST_F(DoMonitorTest, ClosedConnectionAndSilenceEndTheWait) {
    // An unterminated message is no reply.
    daemonSays(bytes("100 0 busy") + "200 0 cut");
    ::close(ends[1]);
    ends[1] = -1;
    // Reported as the connection reset it is (104).
    EXPECT_EQ(do_monitor(ends[0], 1), ECONNRESET);
    EXPECT_EQ(log.count("Lost connection to Vold - did it crash?\n"), 1);
    EXPECT_EQ(infoLines(), std::vector<std::string>{"100 0 busy\n"});

    int quiet[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quiet), 0);
    uint64_t start = board.nowUs();
    EXPECT_EQ(do_monitor(quiet[0], 1), ETIMEDOUT);
    EXPECT_GE(board.nowUs() - start, kVoldReplyBoundUs);
    EXPECT_EQ(log.count("No final reply from Vold in 60 s, giving up\n"), 1);
    ::close(quiet[0]);
    ::close(quiet[1]);
}

TEST(VolumeReplyReaderTest, CodesAndOverlongMessages) {
    struct CodeCase {
        std::string message;
        int code;
    } codes[] = {{"200 0 ok", 200}, {"2001", 200}, {"20", 20}, {"abc", 0}, {"", 0}, {"-12 x", -12}};
    for (const CodeCase& c : codes) EXPECT_EQ(VolumeReplyReader::codeOf(c.message), c.code) << c.message;

    VolumeReplyReader reader;
    std::string huge(kMaxReplyMessage, 'x');
    EXPECT_TRUE(reader.feed(huge.data(), huge.size()).empty());
    std::string rest = bytes("tail of the long one") + bytes("200 0 ok");
    EXPECT_EQ(reader.feed(rest.data(), rest.size()), std::vector<std::string>{"200 0 ok"});
    std::string longest = bytes(std::string(kMaxReplyMessage - 1, 'y'));
    EXPECT_EQ(reader.feed(longest.data(), longest.size()).size(), 1u);
    // One byte more, even with its zero byte in the same read, is too long.
    std::string tooLong = bytes(std::string(kMaxReplyMessage, 'z')) + bytes("200 0 ok");
    EXPECT_EQ(reader.feed(tooLong.data(), tooLong.size()), std::vector<std::string>{"200 0 ok"});
}

}  // namespace
