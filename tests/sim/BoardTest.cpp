/*
 * Drives a simulated board through the os:: calls and checks what it answers, what lands on disk
 * and what it records. While a Board lives it is the kernel behind os:: and its temporary root is
 * the sysroot. Paths added as nodes are answered in memory, and other paths go to real files under
 * that root. Each test builds its own Board, acts through os::, then looks at the outcome through
 * the Board's accessors or straight on disk. Since both settings are process-wide, a Board has to
 * put the earlier ones back when it goes, which the last test covers.
 */
#include "Board.h"

#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BoardTestUtil.h"
#include "os/Properties.h"
#include "os/Sysroot.h"
#include "platform/DisplayAttributes.h"

namespace sim {
namespace {

using ::testing::ElementsAre;

std::string slurp(const std::string& realPath) {
    std::string out;
    FILE* f = fopen(realPath.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

TEST(BoardAttributeTest, WriteReplacesTheValueWithExactlyTheBytesWritten) {
    Board board;
    AttributeNode& attr = board.addAttribute(DISPLAY_HDMI_MODE, "1080p60hz\n");
    // Shorter, longer and line-feed variants: nothing is merged, added or trimmed.
    for (const std::string written : {"720p", "2160p60hz\n\n", "576i"}) {
        SCOPED_TRACE(written);
        // Opened without O_TRUNC. In a regular file "720p" written over "1080p60hz\n" would leave
        // "720pp60hz\n"; an attribute takes each write as its whole new value.
        int fd = os::open(DISPLAY_HDMI_MODE, O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(writeText(fd, written), static_cast<ssize_t>(written.size()));
        EXPECT_EQ(os::close(fd), 0);
        EXPECT_EQ(attr.value(), written);
        EXPECT_EQ(board.value(DISPLAY_HDMI_MODE), written);
        EXPECT_EQ(attr.size(), written.size());

        fd = os::open(DISPLAY_HDMI_MODE, O_RDONLY);
        EXPECT_EQ(readSome(fd), written);
        os::close(fd);
    }
    EXPECT_EQ(attr.writeCount(), 3);
}

TEST(BoardAttributeTest, ReadsContinueInTheSnapshotTakenAtOffsetZero) {
    Board board;
    AttributeNode& attr = board.addAttribute(DISPLAY_HDMI_MODE, "abcdef\n");
    int fd = os::open(DISPLAY_HDMI_MODE, O_RDONLY);
    ASSERT_GE(fd, 0);
    // The read at offset 0 fixes the text this descriptor goes on to serve, here "abcdef\n", and
    // leaves the offset at 3.
    EXPECT_EQ(readSome(fd, 3), "abc");
    attr.setValue("XYZ");
    // The rest still comes from the old text. Read from the new value "XYZ", offset 3 would
    // already be the end and give "".
    EXPECT_EQ(readSome(fd), "def\n");
    EXPECT_EQ(readSome(fd), "");
    // Going back to offset 0 makes the next read take a fresh snapshot, so the new value shows
    // without reopening.
    ASSERT_EQ(os::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(readSome(fd), "XYZ");
    os::close(fd);
    EXPECT_EQ(attr.readCount(), 2);  // two reads from the start
}

TEST(BoardAttributeTest, ShowAndStoreHooksDecideWhatReadsAndWritesDo) {
    Board board;
    AttributeNode& attr = board.addAttribute("/sys/class/bxhdmitx/bxhdmitx0/hdcp_mode", "0");
    int shows = 0;
    // Both hooks use the node itself, as driver models do.
    attr.setShow([&] {
        shows++;
        return "[" + attr.value() + "]\n";
    });
    // A negative errno returned by the store hook reaches the caller as -1 with errno set. On
    // success the hook has to set the value itself: the attribute ends up as "1", not as the
    // written "on\n".
    attr.setStore([&](const std::string& written) -> ssize_t {
        if (written != "on\n" && written != "off\n") return -EINVAL;
        attr.setValue(written == "on\n" ? "1" : "0");
        return static_cast<ssize_t>(written.size());
    });
    const char* path = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_mode";

    int fd = os::open(path, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeText(fd, "on\n"), 3);
    EXPECT_EQ(writeText(fd, "bogus"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(attr.value(), "1");
    // The show hook runs for a read at offset 0, and the write before this has moved the shared
    // offset.
    ASSERT_EQ(os::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(readSome(fd, 2), "[1");
    // "[1]\n" is read in two halves of two bytes. The second half comes from the text already
    // produced, so shows stays at 1.
    EXPECT_EQ(readSome(fd), "]\n");
    os::close(fd);
    EXPECT_EQ(shows, 1);  // one show per read from offset 0
    // The refused "bogus" counts as a write here, while board.writes() lists just the accepted
    // "on\n".
    EXPECT_EQ(attr.writeCount(), 2);
    EXPECT_THAT(board.writes(path), ElementsAre("on\n"));
}

TEST(BoardFileTest, RegularFilesThroughOsCallsLandInTheSysroot) {
    Board board;
    board.writeFile("/vendor/etc/orvane.conf", "old\n");
    EXPECT_EQ(slurp(board.root() + "/vendor/etc/orvane.conf"), "old\n");
    EXPECT_EQ(board.realPath("/vendor/etc/orvane.conf"), board.root() + "/vendor/etc/orvane.conf");

    int fd = os::open("/vendor/etc/orvane.conf", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_LT(fd, 1 << 20);  // the real descriptor, not a virtual one
    // Close-on-exec is set although the flags passed to os::open did not ask for it.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(writeText(fd, "new"), 3);
    // Reads and writes share one offset. Three bytes written over "old\n" leave it at 3, where the
    // old line feed is still in place.
    EXPECT_EQ(readSome(fd), "\n");
    EXPECT_EQ(os::close(fd), 0);
    EXPECT_EQ(board.readFile("/vendor/etc/orvane.conf"), "new\n");

    fd = os::open("/data/vendor/created", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(fd, -1) << "no parent directory was made";
    EXPECT_EQ(errno, ENOENT);
    // writeFile makes missing parent directories, which os::open does not. This file is there to
    // bring /data/vendor into being, so that the same open now succeeds.
    board.writeFile("/data/vendor/.keep", "");
    fd = os::open("/data/vendor/created", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeText(fd, "x"), 1);
    os::close(fd);
    EXPECT_EQ(slurp(board.root() + "/data/vendor/created"), "x");

    EXPECT_EQ(os::open("/vendor/etc/missing", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    // An empty result does not tell a missing file from an empty one, hence the fileExists check
    // after it.
    EXPECT_EQ(board.readFile("/vendor/etc/missing"), "");
    EXPECT_FALSE(board.fileExists("/vendor/etc/missing"));

    // The link is made with the host's own call inside the root. Its target must come back from
    // os::readlink exactly as stored, with no root put in front.
    ASSERT_EQ(::symlink("/dev/block/mmcblk0p7", (board.root() + "/vendor/etc/env").c_str()), 0);
    char link[64];
    ssize_t n = os::readlink("/vendor/etc/env", link, sizeof(link));
    ASSERT_GT(n, 0);
    // readlink does not terminate the text, so the string is built from the returned length.
    EXPECT_EQ(std::string(link, static_cast<size_t>(n)), "/dev/block/mmcblk0p7");

    EXPECT_EQ(os::unlink("/vendor/etc/orvane.conf"), 0);
    EXPECT_FALSE(board.fileExists("/vendor/etc/orvane.conf"));

    // A property set through os:: ends up as a file named after it, holding the bare value without
    // a line feed.
    ASSERT_EQ(os::propertySet("persist.vendor.orvane.test", "1"), 0);
    EXPECT_EQ(slurp(board.root() + "/data/property/persist.vendor.orvane.test"), "1");
}

TEST(BoardFileTest, NodesAndTheirDirectoriesExistOnlyVirtually) {
    Board board;
    board.addAttribute(DISPLAY_HDMI_MODE, "1080p60hz\n");
    board.addEnvDevice("/dev/env", 0x2000);
    struct stat st;

    ASSERT_EQ(os::stat(DISPLAY_HDMI_MODE, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 10);
    ASSERT_EQ(os::stat("/dev/env", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_size, 0x2000);
    EXPECT_EQ(os::access(DISPLAY_HDMI_MODE, R_OK | W_OK), 0);

    // Nobody added this directory: it exists because a node's path lies below it.
    ASSERT_EQ(os::stat("/sys/class/display", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(os::access("/sys/class/display/", F_OK), 0);
    EXPECT_FALSE(board.fileExists("/sys/class/display"));
    // A name that merely begins like the directory is not one.
    EXPECT_EQ(os::stat("/sys/class/disp", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os::access("/sys/class/display/mod", F_OK), -1);

    // A real file may share a directory with a node. Both stay reachable, the file on disk and the
    // node in memory.
    board.writeFile("/sys/class/display/extra", "x");
    EXPECT_EQ(board.readFile("/sys/class/display/extra"), "x");
    EXPECT_EQ(board.value(DISPLAY_HDMI_MODE), "1080p60hz\n");

    int fd = os::open(DISPLAY_HDMI_MODE, O_RDONLY);
    // Descriptors of nodes start at 1 << 20, which keeps them apart from the real ones the host
    // hands out.
    ASSERT_GE(fd, 1 << 20);
    ASSERT_EQ(os::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 10);
    os::close(fd);

    // Unlinking a node takes it off the board. The next open then finds neither a node nor a real
    // file at that path.
    EXPECT_EQ(os::unlink(DISPLAY_HDMI_MODE), 0);
    EXPECT_EQ(board.node(DISPLAY_HDMI_MODE), nullptr);
    EXPECT_EQ(os::open(DISPLAY_HDMI_MODE, O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(BoardNodeTest, DeviceNodesDelegateAndOpenCanBeRefused) {
    Board board;
    unsigned long seen = 0;
    // The hooks are, in order, ioctl, read and write. The null read hook makes os::read fail with
    // EINVAL.
    board.addNode("/dev/hdcp", std::make_shared<DeviceNode>(
                                   [&](unsigned long request, void* arg) {
                                       seen = request;
                                       *static_cast<int*>(arg) = 22;
                                       return 0;
                                   },
                                   nullptr,
                                   [](uint64_t offset, const void*, size_t count) -> ssize_t {
                                       return offset == 0 ? static_cast<ssize_t>(count) : -EIO;
                                   }));
    int fd = os::open("/dev/hdcp", O_RDWR);
    ASSERT_GE(fd, 0);
    int version = 0;
    EXPECT_EQ(os::ioctl(fd, 0x4801, &version), 0);
    EXPECT_EQ(seen, 0x4801u);
    EXPECT_EQ(version, 22);
    char buf[4];
    EXPECT_EQ(os::read(fd, buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, EINVAL);
    // The failed read did not move the offset, so this write arrives at offset 0 and is accepted,
    // which moves it to 2.
    EXPECT_EQ(writeText(fd, "ab"), 2);
    EXPECT_EQ(writeText(fd, "cd"), -1) << "the second write is at offset 2";
    EXPECT_EQ(errno, EIO);
    os::close(fd);

    struct BusyNode : Node {
        // A negative return refuses the open, and os::open gives -1 with that errno. stat does not
        // go through here, so it still works on such a node.
        int onOpen(int) override { return -EBUSY; }
        ssize_t read(uint64_t, void*, size_t) override { return 0; }
        ssize_t write(uint64_t, const void*, size_t count) override { return static_cast<ssize_t>(count); }
    };
    board.addNode("/dev/busy", std::make_shared<BusyNode>());
    EXPECT_EQ(os::open("/dev/busy", O_RDWR), -1);
    EXPECT_EQ(errno, EBUSY);
    board.addNode("/dev/plain", std::make_shared<BusyNode>());
    struct stat st;
    ASSERT_EQ(os::stat("/dev/plain", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a node is no device unless it says so";
}

// Flattens an event into one line that can be compared whole, such as "WRITE /data/vendor/state
// [on] 2". The error is added only when there is one, and the amount only for LSEEK, where it is
// the resulting position.
std::string describe(const TraceEvent& e) {
    std::string s = std::string(traceOpName(e.op)) + " " + e.path + " [" + e.data + "] " + std::to_string(e.result);
    if (e.err != 0) s += " err=" + std::to_string(e.err);
    if (e.op == TraceEvent::LSEEK) s += " at=" + std::to_string(e.amount);
    return s;
}

TEST(BoardTraceTest, RecordsEveryOperationInOrder) {
    Board board;
    const std::string avmute = "/sys/class/bxhdmitx/bxhdmitx0/avmute";
    board.addAttribute(avmute, "0");
    board.writeFile("/data/vendor/state", "");
    // Starts from an empty trace, so that the expected list holds just the calls made below.
    board.clearTrace();

    int a = os::open(avmute.c_str(), O_RDWR);
    writeText(a, "1");
    // The write left the offset at 1, so without this step the read would not return the "1" the
    // trace is expected to show.
    os::lseek(a, 0, SEEK_SET);
    readSome(a, 16);
    os::close(a);
    int f = os::open("/data/vendor/state", O_WRONLY);
    writeText(f, "on");
    // Set after "on" has gone through, so it is "off" that fails.
    board.injectFault("/data/vendor/state", Fault{Fault::WRITE_FAILS, 1, EIO});
    writeText(f, "off");
    os::close(f);
    os::access("/data/vendor/missing", F_OK);
    struct stat st;
    os::stat(avmute.c_str(), &st);
    os::unlink("/data/vendor/state");
    const char* const argv[] = {"/bin/true", nullptr};
    const char* const envp[] = {nullptr};
    os::runProgram("/bin/true", argv, envp);  // the board has none

    std::vector<std::string> got;
    for (const TraceEvent& e : board.trace()) got.push_back(describe(e));
    // Descriptor numbers differ from run to run, so the expected lines use the ones actually
    // returned.
    const std::string as = std::to_string(a);
    const std::string fs = std::to_string(f);
    EXPECT_THAT(got, ElementsAre("OPEN " + avmute + " [] " + as,
                                 "WRITE " + avmute + " [1] 1",
                                 "LSEEK " + avmute + " [] 0 at=0",
                                 "READ " + avmute + " [1] 1",
                                 "CLOSE " + avmute + " [] 0",
                                 "OPEN /data/vendor/state [] " + fs,
                                 "WRITE /data/vendor/state [on] 2",
                                 "WRITE /data/vendor/state [off] -1 err=" + std::to_string(EIO),
                                 "CLOSE /data/vendor/state [] 0",
                                 "ACCESS /data/vendor/missing [] -1 err=" + std::to_string(ENOENT),
                                 "STAT " + avmute + " [] 0",
                                 "UNLINK /data/vendor/state [] 0",
                                 "EXEC /bin/true [/bin/true] -1 err=" + std::to_string(ENOENT)));

    // The failed "off" is missing from writes() and writeLog(), but countOps includes it: "1",
    // "on" and "off" make 3.
    EXPECT_THAT(board.writes("/data/vendor/state"), ElementsAre("on"));
    EXPECT_THAT(board.writeLog(), ElementsAre(avmute + "=1", "/data/vendor/state=on"));
    EXPECT_EQ(board.countOps(TraceEvent::WRITE), 3);
    EXPECT_EQ(board.countOps(TraceEvent::WRITE, avmute), 1);
    EXPECT_EQ(board.countOps(TraceEvent::OPEN, "/nowhere"), 0);

    TraceEvent uevent;
    uevent.op = TraceEvent::UEVENT;
    uevent.path = "/devices/virtual/bxhdmitx/bxhdmitx0";
    board.record(uevent);
    EXPECT_EQ(board.countOps(TraceEvent::UEVENT), 1);
    board.clearTrace();
    EXPECT_TRUE(board.trace().empty());
}

TEST(BoardTraceTest, DescriptorsTheBoardDidNotOpenPassThroughUntraced) {
    Board board;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(os::write(p[1], "ab", 2), 2);
    EXPECT_EQ(readSome(p[0], 2), "ab");
    EXPECT_EQ(os::close(p[0]), 0);
    EXPECT_EQ(os::close(p[1]), 0);
    EXPECT_TRUE(board.trace().empty());
}

TEST(BoardTraceTest, KeepsTheLatestEntriesWithinItsBounds) {
    Board board;
    auto written = [](int i, size_t bytes) {
        TraceEvent e;
        e.op = TraceEvent::WRITE;
        e.path = "/sys/class/x/" + std::to_string(i);
        e.data = std::string(bytes, 'x');
        return e;
    };
    auto paths = [](const std::vector<TraceEvent>& trace) {
        std::vector<std::string> out;
        // "/sys/class/x/" is 13 characters long, so only the event's number is left.
        for (const TraceEvent& e : trace) out.push_back(e.path.substr(13));
        return out;
    };
    // Bounded by the number of entries.
    board.setTraceBound(3, 1 << 20);
    for (int i = 0; i < 5; i++) board.record(written(i, 1));
    EXPECT_THAT(paths(board.trace()), ElementsAre("2", "3", "4"));
    // Counts dropped events too: 0 to 4 were recorded, though just three are kept.
    EXPECT_EQ(board.traceRecorded(), 5u);
    EXPECT_EQ(board.countOps(TraceEvent::WRITE), 3);
    uint64_t missed = 0;
    // Positions count from the first event ever recorded, so they match the numbers in the paths.
    // Asked from 1 on, event 1 is already gone and is reported as missed.
    EXPECT_THAT(paths(board.traceSince(1, &missed)), ElementsAre("2", "3", "4"));
    EXPECT_EQ(missed, 1u);
    EXPECT_THAT(paths(board.traceSince(4, &missed)), ElementsAre("4"));
    EXPECT_EQ(missed, 0u);
    EXPECT_TRUE(board.traceSince(5).empty());

    // Bounded by the bytes of the payloads: one large write pushes out the
    // small ones before it, and a lone entry over the bound still stays.
    board.setTraceBound(100, 1000);
    board.record(written(5, 600));
    // Events 2 to 4 hold one byte each. With 5 and 6 the total is 1203; dropping the small ones
    // leaves 1200, still over 1000, so 5 goes as well.
    board.record(written(6, 600));
    EXPECT_THAT(paths(board.trace()), ElementsAre("6"));
    board.record(written(7, 5000));
    EXPECT_THAT(paths(board.trace()), ElementsAre("7"));

    // Lowering the bound trims at once; clearing keeps counting.
    board.setTraceBound(100, 1 << 20);
    for (int i = 8; i < 12; i++) board.record(written(i, 1));
    board.setTraceBound(2, 1 << 20);
    EXPECT_THAT(paths(board.trace()), ElementsAre("10", "11"));
    board.clearTrace();
    EXPECT_TRUE(board.trace().empty());
    EXPECT_EQ(board.traceRecorded(), 12u);
    // Positions go on after a clear: twelve events, 0 to 11, came before, so this one is found at
    // 12.
    board.record(written(12, 1));
    EXPECT_THAT(paths(board.traceSince(12)), ElementsAre("12"));
}

// A program the board does not model is the real one at the mapped path.
TEST(BoardExecTest, AnUnmodelledProgramRunsFromTheBoardsTree) {
    Board board;
    board.writeFile("/vendor/bin/probe", "#!/bin/sh\nprintf %s \"$X\" > \"$1\"; exit 3\n", 0755);
    // The script runs as an ordinary process that knows nothing of the sysroot, so it has to be
    // given the host path. The program name passed to runProgram is still the board's path, and
    // the trace files it under that.
    const std::string out = board.realPath("/data/out");
    // Makes the /data directory too, without which the script's redirection would fail.
    board.writeFile("/data/out", "");
    int status = os::runProgram("/vendor/bin/probe", {board.realPath("/vendor/bin/probe"), out}, {"X=given"});
    // The result is a wait status, not an exit code, so it has to be decoded first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(board.readFile("/data/out"), "given");
    ASSERT_EQ(board.countOps(TraceEvent::EXEC, "/vendor/bin/probe"), 1);
    // An EXEC event holds the arguments joined by single spaces, argv[0] included.
    EXPECT_EQ(board.trace().back().data, board.realPath("/vendor/bin/probe") + " " + out);
}

TEST(BoardLifetimeTest, RestoresSysrootAndKernelAndRemovesItsRoot) {
    const std::string saved = os::sysroot();
    // A distinctive root shows that the board restores what was set before it, not merely some
    // default.
    os::setSysroot("/srv/previous-root");
    std::string root;
    int leaked = -1;
    {
        Board board;
        root = board.root();
        const char* tmp = getenv("TMPDIR");
        std::string parent = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        // rfind with position 0 tests for a prefix: the match can only be at the start.
        EXPECT_EQ(root.rfind(parent + "/orvane-board.", 0), 0u) << root;
        EXPECT_EQ(os::sysroot(), root);
        EXPECT_EQ(&os::kernel(), &board);
        board.writeFile("/data/vendor/deep/file", "x");
        board.addAttribute("/sys/class/a", "1");
        // Left open on purpose, so that the Board's destructor has a descriptor to close.
        leaked = os::open("/data/vendor/deep/file", O_RDONLY);
        ASSERT_GE(leaked, 0);
    }
    EXPECT_EQ(os::sysroot(), "/srv/previous-root");
    // The board is gone by now, so the check is on the kernel's type, not on an address.
    EXPECT_EQ(dynamic_cast<Board*>(&os::kernel()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(fcntl(leaked, F_GETFD), -1) << "the board closes what was left open";
    os::setSysroot(saved);
}

}  // namespace
}  // namespace sim
