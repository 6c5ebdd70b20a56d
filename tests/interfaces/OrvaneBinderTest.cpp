/*
 * Exercises the binder object in process against a simulated display board: each test takes on a
 * caller's uid and pid through a scoped identity, calls the object directly, and judges the
 * outcome by return values, captured log lines, board files and properties. Several refusals
 * return the same value as an ordinary failure, so the log often tells which layer said no. The
 * later tests turn to dump, which returns before its reader has taken the report, so they fill
 * pipes on purpose and wait for log lines to learn how the writing ended.
 */
#include "display/DisplayKeys.h"
#include "platform/HdmiTxAttributes.h"
#include "interfaces/Orvane.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "os/Log.h"
#include "os/Properties.h"
#include "os/ipc/CallingIdentity.h"
#include "sim/HdmiTxFiles.h"
#include "sim/VolumeDaemon.h"
#include "support/DisplayBoard.h"
#include "support/SoftKeymasterOnBoard.h"
#include "support/Wait.h"

namespace {

class OrvaneBinderTest : public ::testing::Test {
protected:
    // The object is built in the body, after all members exist, so the board is ready and the log
    // capture is already listening when its constructor runs.
    OrvaneBinderTest() : b(sim::profiles::tv1080p(), {"outputmode=1080p60hz", "firstboot=1"}) {
        orvane = std::make_unique<android::Orvane>(nullptr);
    }
    // Members die in reverse order, log first. Resetting here ends the object while both the log
    // capture and the board it works on are still alive.
    ~OrvaneBinderTest() override { orvane.reset(); }

    // What dump writes, read back through a pipe.
    std::string dump(const std::vector<std::string>& args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(orvane->dump(fds[1], args), 0);
        // The read loop below ends only at end of file, which a pipe reports once every write end
        // is closed. Left open, this descriptor would make the loop wait forever.
        close(fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
        close(fds[0]);
        return out;
    }

    testsupport::DisplayBoard b;
    std::unique_ptr<android::Orvane> orvane;
    os::LogCapture log;
};

// The default makes an absent property visible: a refused setProperty shows up as "(unset)" and
// not as an empty string.
std::string prop(const char* key) {
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(key, value, "(unset)");
    return value;
}

struct CallerCase {
    uid_t uid;
    bool allowed;
};

// Root gets no exception: uid 0 is refused just like 1000. Each caller makes two checked calls, so
// a refused one leaves two denials and no trace, and an admitted one two traces and no denial.
TEST_F(OrvaneBinderTest, OnlyTheThreeMediaAndGraphicsUidsMayChangeThings) {
    const CallerCase cases[] = {{1000, false}, {1003, true}, {1013, true}, {1046, true}, {0, false}};
    // Level 2 is the highest that setLogLevel accepts; the traces counted below are looked for at
    // this level.
    orvane->setLogLevel(2);
    b.board.addAttribute("/sys/test/attr", "old");
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.uid);
        log.clear();
        // One property per uid, so a value set by an admitted caller can't be mistaken for one
        // that a refused caller managed to set.
        std::string key = "vendor.caller" + std::to_string(c.uid);
        {
            os::ipc::ScopedCallingIdentity identity(c.uid, getpid());
            orvane->setProperty(key, "set");
            EXPECT_EQ(orvane->writeSysfs("/sys/test/attr", std::to_string(c.uid)), c.allowed);
        }
        EXPECT_EQ(prop(key.c_str()), c.allowed ? "set" : "(unset)");
        std::string denial = "Permission Denial: can't use orvane service pid=" + std::to_string(getpid()) +
                             ", uid=" + std::to_string(c.uid);
        EXPECT_EQ(log.count(denial), c.allowed ? 0 : 2);
        EXPECT_EQ(log.countContaining("from pid="), c.allowed ? 2 : 0);
    }
    // 1046 is the last admitted caller in the table. Uid 0 comes after it, so a write that slipped
    // through would have left "0" here.
    EXPECT_EQ(b.board.value("/sys/test/attr"), "1046");
}

TEST_F(OrvaneBinderTest, TracesNameTheCallersProgram) {
    orvane->setLogLevel(2);
    // The pid has to be a real one, since the trace looks the program's name up under /proc; the
    // test uses its own.
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    orvane->setProperty("vendor.traced", "1");
    // The process name is the first word of the real /proc/<pid>/cmdline:
    // this test binary, as much of its path as 63 bytes hold.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string program;
    // The kernel separates the arguments in cmdline with NUL bytes, so reading up to the first NUL
    // yields the program alone.
    std::getline(cmdline, program, '\0');
    ASSERT_NE(program.find("interfaces_tests"), std::string::npos);
    EXPECT_EQ(log.count("setProperty [ vendor.traced ] [ 1 ] from pid=" + std::to_string(getpid()) +
                        ", uid=1013, process name=" + program.substr(0, 63)),
              1);
}

// Argument 1 mounts and 2 unmounts. The refused call comes first and uses another path, so any
// command it sent would show up in the daemon's list.
TEST_F(OrvaneBinderTest, LoopMountTakesTheSocketRoadForAllowedCallersOnly) {
    sim::VolumeDaemon vold(b.board);
    ASSERT_EQ(vold.start(), 0);
    orvane->setLogLevel(2);
    {
        os::ipc::ScopedCallingIdentity identity(1000, getpid());
        orvane->loopMountUnmount(1, "/data/refused.img");
    }
    EXPECT_EQ(log.count("Permission Denial: can't use orvane service pid=" + std::to_string(getpid()) + ", uid=1000"),
              1);
    {
        os::ipc::ScopedCallingIdentity identity(1013, getpid());
        orvane->loopMountUnmount(1, "/data/my image.img");
        orvane->loopMountUnmount(2, "/data/my image.img");
    }
    // The path goes out in quotes, which keeps its space from splitting it into two words. The
    // unmount command carries no path, although the trace of that call still shows the one passed
    // in.
    EXPECT_EQ(vold.commands(), (std::vector<std::string>{"0 loop mount \"/data/my image.img\"", "0 loop unmount"}));
    EXPECT_EQ(log.countContaining("loopMountUnmount [ mount ] [ /data/my image.img ] from pid="), 1);
    EXPECT_EQ(log.countContaining("loopMountUnmount [ unmount ] [ /data/my image.img ] from pid="), 1);
}

// The fixture's environment starts with firstboot=1, so reading 0 shows that the flag has been
// cleared by the time a client asks. An absent variable is reported by the return value.
TEST_F(OrvaneBinderTest, FirstBootAndBootVariables) {
    std::string value;
    EXPECT_TRUE(orvane->getBootEnv("ubootenv.var.firstboot", value));
    EXPECT_EQ(value, "0");
    EXPECT_FALSE(orvane->getBootEnv("ubootenv.var.absent", value));
}

struct DumpCase {
    std::vector<std::string> args;
    std::string expected;
};

TEST_F(OrvaneBinderTest, DumpOptions) {
    const std::string help =
        "orvane service use to control the system sysfs property and boot env \n"
        "in multi-user mode, normal process will have not system privilege \n"
        "usage: \n"
        "dumpsys orvane -l value \n"
        "dumpsys orvane -b [set |get] key value \n"
        "-l: debug level \n"
        "-b: set or get bootenv \n"
        "-d: dump display mode info \n"
        "-hdcp: stop hdcp and start hdcp tx \n"
        "-h: help \n";
    // A lookup needs the full name: plain "outputmode" finds nothing although
    // ubootenv.var.outputmode is set. A set without a value gets the format message. In the last
    // row the unknown word is skipped and -h ends the walk, so the -l after it, which has no
    // value, is never looked at.
    const DumpCase cases[] = {
        {{}, ""},
        {{"-h"}, help},
        {{"-l", "2"}, "Setting log level to 2.\n"},
        {{"-b", "get"}, "get all bootenv\n"},
        {{"-b", "get", UBOOTENV_OUTPUTMODE}, "get bootenv key:[ubootenv.var.outputmode] value:[1080p60hz]\n"},
        {{"-b", "get", "outputmode"}, "get bootenv key:[outputmode] value:[]\n"},
        {{"-b", "set", "ubootenv.var.x"},
         "dump bootenv format error!! should use:\ndumpsys orvane -b [set |get] key value \n"},
        {{"-b", "set", "ubootenv.var.x", "1"}, "set bootenv key:[ubootenv.var.x] value:[1]\n"},
        {{"bogus", "-h", "-l"}, help},
    };
    for (const DumpCase& c : cases) {
        // The joined arguments name the failing row in the test output.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(dump(c.args), c.expected);
    }
}

TEST_F(OrvaneBinderTest, DumpPrintsTheDisplayAndThe3dReports) {
    std::string display = dump({"-d", "-h"});
    // The display manager's report alone: the walk stops after it.
    const std::string head =
        "\ndisplay type: 2 [0:none 1:tablet 2:mbox 3:tv], soc type:soc\ndefault ui:1080p60hz\n"
        "\nEDID parsing status: ok\n\nGeneral caps\n";
    // Only the head is compared in full; the rest of the report is sampled by the searches below.
    // The missing "usage:" proves that -h was not reached after -d.
    EXPECT_EQ(display.compare(0, head.size(), head), 0) << display;
    EXPECT_NE(display.find("\nPreferred mode: 1080p60hz\n\nSink type: sink\n\n"), std::string::npos);
    EXPECT_EQ(display.find("usage:"), std::string::npos);
    EXPECT_EQ(display.substr(display.size() - 2), "\n\n");

    EXPECT_EQ(dump({"-dms"}), "\n display 3d format: 3doff , display 3d to 2d format:0\n");
    // The two settings are reported differently: the 3D to 2D format comes back as the number
    // given, 4, while display format 3 comes back as the name "3dtb", the same text that is
    // written to the HDMI config attribute.
    EXPECT_EQ(orvane->setDisplay3DTo2DFormat(4), 1);
    EXPECT_EQ(orvane->setDisplay3DFormat(3), 1);
    EXPECT_EQ(b.board.value(sim::hdmitx::kConfig), "3dtb");
    EXPECT_EQ(dump({"-dms"}), "\n display 3d format: 3dtb , display 3d to 2d format:4\n");
}

// The reply echoes the level asked for even when it is refused, so only logLevel() tells what is
// in force. After "-l 5" the reply says 5 and the level stays 2.
TEST_F(OrvaneBinderTest, DumpLevelOutOfRangeKeepsTheOldLevel) {
    EXPECT_EQ(dump({"-l", "2"}), "Setting log level to 2.\n");
    EXPECT_EQ(dump({"-l", "5"}), "Setting log level to 5.\n");
    EXPECT_EQ(log.count("out of range level=5, max=3"), 1);
    EXPECT_EQ(orvane->logLevel(), 2);
    // 3 is the first level out of range.
    orvane->setLogLevel(3);
    EXPECT_EQ(log.count("out of range level=3, max=3"), 1);
    EXPECT_EQ(orvane->logLevel(), 2);
    // Negative levels are not refused: -1 is stored as given.
    EXPECT_EQ(dump({"-l", "-1"}), "Setting log level to -1.\n");
    EXPECT_EQ(orvane->logLevel(), -1);
}

// The reply reads the same as for a successful set. The refusal shows only in the log and in the
// variable staying absent.
TEST_F(OrvaneBinderTest, DumpSetIsCheckedAgainstItsCallerButAlwaysAnswers) {
    os::ipc::ScopedCallingIdentity identity(1000, getpid());
    EXPECT_EQ(dump({"-b", "set", "ubootenv.var.refused", "1"}), "set bootenv key:[ubootenv.var.refused] value:[1]\n");
    std::string value;
    EXPECT_FALSE(orvane->getBootEnv("ubootenv.var.refused", value));
    EXPECT_EQ(log.countContaining("Permission Denial"), 1);
}

TEST_F(OrvaneBinderTest, DumpSetFromAnAdmittedCallerSavesTheKeyWithItsValue) {
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    EXPECT_EQ(dump({"-b", "set", "ubootenv.var.bootdelay", "5"}), "set bootenv key:[ubootenv.var.bootdelay] value:[5]\n");
    std::string value;
    EXPECT_TRUE(orvane->getBootEnv("ubootenv.var.bootdelay", value));
    EXPECT_EQ(value, "5");
    // The environment stores the name without its "ubootenv.var." prefix, and the new entry is the
    // last one.
    EXPECT_TRUE(testsupport::envEntries(b.envDevice->contents()).back() == "bootdelay=5");

    // The longest value a client may store comes back whole.
    std::string longest(1023, 'v');
    // The reply adds the key and its own wording around the 1023 characters, so the whole line is
    // longer than the longest value and must still not be cut.
    orvane->setBootEnv("ubootenv.var.long", longest);
    EXPECT_EQ(dump({"-b", "get", "ubootenv.var.long"}), "get bootenv key:[ubootenv.var.long] value:[" + longest + "]\n");
}

TEST_F(OrvaneBinderTest, ReadSysfsAnswersAtMost4095Characters) {
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    // The sizes straddle the limit: 4094 and 4095 come back whole, while 4096 and 5000 are both
    // cut to 4095 characters. A cut read still returns true.
    const size_t sizes[] = {4094, 4095, 4096, 5000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        b.board.addAttribute("/sys/test/big", std::string(size, 'x'));
        std::string value;
        EXPECT_TRUE(orvane->readSysfs("/sys/test/big", value));
        EXPECT_EQ(value, std::string(std::min<size_t>(size, 4095), 'x'));
    }
}

TEST_F(OrvaneBinderTest, AttributePathsOutsideSysAreRefusedToAdmittedCallers) {
    b.board.writeFile("/etc/shadow", "root:secret\n");
    // The pid is made up, so finding 4242 in the log lines shows that they report the caller's
    // identity and not the process the object runs in.
    os::ipc::ScopedCallingIdentity identity(1013, 4242);
    std::string value;
    EXPECT_FALSE(orvane->readSysfs("/etc/shadow", value));
    EXPECT_EQ(value, "");
    // This path starts with /sys but leads out of it, so comparing the prefix alone would let it
    // through. The next call covers the overload that takes a length.
    EXPECT_FALSE(orvane->writeSysfs("/sys/../etc/shadow", "x"));
    EXPECT_FALSE(orvane->writeSysfs("/etc/shadow", "xy", 2));
    EXPECT_EQ(b.board.readFile("/etc/shadow"), "root:secret\n");
    EXPECT_EQ(log.count("Permission Denial: readSysfs refused for path /etc/shadow from pid=4242, uid=1013"), 1);
    EXPECT_EQ(log.count("Permission Denial: writeSysfs refused for path /sys/../etc/shadow from pid=4242, uid=1013"),
              1);
}

// The display calls run before any caller identity is taken on; only the key write needs an
// admitted one.
TEST_F(OrvaneBinderTest, DisplayOperationsAndAReceiverKeyWrite) {
    std::vector<std::string> modes;
    EXPECT_TRUE(orvane->getSupportDispModeList(modes));
    EXPECT_EQ(modes, sim::profiles::tv1080p().modes);
    EXPECT_TRUE(orvane->setActiveDispMode("720p60hz"));
    std::string mode;
    orvane->getActiveDispMode(mode);
    EXPECT_EQ(mode, "720p60hz");
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    // Built now: the key writer refuses a one-byte key.
    EXPECT_FALSE(orvane->writeHdcpRX22Key("k", 1));
    // The write returns false for a refused caller too. This line shows that the call got past the
    // caller check and failed on the key's length.
    EXPECT_EQ(log.countContaining("key material of 1 bytes"), 1);
}

TEST_F(OrvaneBinderTest, CheckAttestationKeyReturnsTheResultToAllowedCallersOnly) {
    testsupport::SoftKeymasterOnBoard km(b.board);
    ASSERT_TRUE(km.keymaster);
    {
        os::ipc::ScopedCallingIdentity identity(1000, getpid());
        // 0 means both "refused" and "check failed", so the denial and the empty list of keymaster
        // calls are what show that the check never started.
        EXPECT_EQ(orvane->checkAttestationKey(), 0);
        EXPECT_EQ(log.countContaining("Permission Denial"), 1);
        EXPECT_TRUE(km.keymaster->calls().empty());
    }
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    EXPECT_EQ(orvane->checkAttestationKey(), 1);
    EXPECT_EQ(log.count("Orvane checkAttestationKey"), 1);
    // Same caller, same call: only the root differs now, so the drop from 1 to 0 is the check's
    // own result.
    km.setWrongRoot(true);
    EXPECT_EQ(orvane->checkAttestationKey(), 0);
}

TEST_F(OrvaneBinderTest, ReceiverKeyWritesCheckTheCallerBeforeTheKeyWriter) {
    // A refused caller never reaches the display manager's key writer; an
    // admitted one does, and its one-byte key is refused there.
    using Op = std::function<bool(android::Orvane&)>;
    char buffer[16] = {0};
    // Each label is also the text searched for in the log, so it has to match what the key writer
    // logs for that operation.
    const std::vector<std::pair<const char*, Op>> checked = {
        {"write HDCP rx 2.2 key", [&](android::Orvane& o) { return o.writeHdcpRX22Key(buffer, 1); }},
        {"write HDCP rx 1.4 key", [&](android::Orvane& o) { return o.writeHdcpRX14Key(buffer, 1); }},
    };
    const CallerCase callers[] = {{1000, false}, {0, false}, {1046, true}};
    for (const CallerCase& caller : callers) {
        for (const auto& op : checked) {
            SCOPED_TRACE(std::string(op.first) + " from uid " + std::to_string(caller.uid));
            log.clear();
            os::ipc::ScopedCallingIdentity identity(caller.uid, getpid());
            // False for every caller, admitted or not; the two log counts below tell the cases
            // apart.
            EXPECT_FALSE(op.second(*orvane));
            EXPECT_EQ(log.countContaining("Permission Denial: can't use orvane service"), caller.allowed ? 0 : 1);
            EXPECT_EQ(log.countContaining(op.first), caller.allowed ? 1 : 0);
        }
    }
}

struct ProcCase {
    sim::Fault::Kind fault;
    std::string name;
};

TEST_F(OrvaneBinderTest, TheProcessNameOfACallerWhoseCommandLineCannotBeRead) {
    // The name buffer holds "unknown" until a read fills it; a command line
    // that cannot even be opened leaves the name empty.
    const ProcCase cases[] = {{sim::Fault::READ_FAILS, "unknown"}, {sim::Fault::OPEN_FAILS, ""}};
    orvane->setLogLevel(2);
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    const std::string cmdline = "/proc/" + std::to_string(getpid()) + "/cmdline";
    for (const ProcCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The fault sits on the command line of the pid in the identity, so it hits the name
        // lookup while the property call itself goes on and is still traced.
        sim::Fault fault;
        fault.kind = c.fault;
        b.board.injectFault(cmdline, fault);
        orvane->setProperty("vendor.traced", "1");
        EXPECT_EQ(log.count("setProperty [ vendor.traced ] [ 1 ] from pid=" + std::to_string(getpid()) +
                            ", uid=1013, process name=" + c.name),
                  1);
    }
}

// A pipe whose buffer is full already: not one more byte goes in until
// someone reads. Returns how many bytes it holds.
size_t fillPipe(int fds[2]) {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Without O_NONBLOCK the write that finds the pipe full would block for good, as nobody reads.
    // With it that write fails and the loop ends.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::vector<char> filler(65536, 'x');
    size_t held = 0;
    ssize_t n;
    while ((n = write(fds[1], filler.data(), filler.size())) > 0) held += static_cast<size_t>(n);
    // Blocking mode is restored so that dump gets an ordinary descriptor, the kind a stalled
    // reader could hang.
    fcntl(fds[1], F_SETFL, 0);
    return held;
}

// Returns only at end of file, so every write end must be closed, including one still held by a
// dump writer; that makes it wait for a late report to finish.
std::string readAll(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, n);
    return out;
}

TEST_F(OrvaneBinderTest, ADumpToAReaderThatNeverReadsGivesUp) {
    int fds[2];
    fillPipe(fds);
    // Returns 0 although nothing could be written: the result doesn't tell whether the report
    // arrived.
    EXPECT_EQ(orvane->dump(fds[1], {"-h"}), 0);
    // Its writer gives up within the write bound and hands the descriptor
    // back as it came: blocking.
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.countContaining("dump: gave up writing") == 1; }));
    // Status flags belong to the open pipe end and are shared by duplicated descriptors, so an
    // O_NONBLOCK left behind through a duplicate would show up here.
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    close(fds[1]);
    close(fds[0]);
}

// The binder thread serves one call at a time: a dump whose reader has not
// read yet must not hold it. Read late, the report is still whole.
TEST_F(OrvaneBinderTest, ADumpNobodyReadsYetCostsOtherCallsNothing) {
    // The reference text comes through a pipe that is read normally, to compare with the one read
    // late.
    const std::string help = dump({"-h"});
    ASSERT_FALSE(help.empty());
    int fds[2];
    size_t held = fillPipe(fds);
    EXPECT_EQ(orvane->dump(fds[1], {"-h"}), 0);
    std::string mode;
    EXPECT_TRUE(orvane->getActiveDispMode(mode));
    EXPECT_EQ(mode, "1080p60hz");
    // The report is still undelivered here, as the pipe is full. That it arrives anyway shows that
    // the writer doesn't depend on the caller's descriptor staying open.
    close(fds[1]);
    std::string out = readAll(fds[0]);
    close(fds[0]);
    // The filler comes out first, then the report. The size is asserted before substr, which
    // throws if its start lies past the end.
    ASSERT_EQ(out.size(), held + help.size());
    EXPECT_EQ(out.substr(held), help);
    EXPECT_EQ(log.countContaining("dump: gave up writing"), 0);
}

// Dumps whose readers never read hold at most kMaxDumpWriters writers; the
// next report is dropped and logged, and nothing waits for it.
TEST_F(OrvaneBinderTest, DumpWritersAreBounded) {
    // One pipe more than there are places, so exactly one report is dropped.
    std::vector<std::array<int, 2>> pipes(android::kMaxDumpWriters + 1);
    for (auto& p : pipes) {
        fillPipe(p.data());
        EXPECT_EQ(orvane->dump(p[1], {"-h"}), 0);
    }
    EXPECT_EQ(log.countContaining("reports still wait for their readers"), 1);
    // Readers that go away end their writers at once.
    for (auto& p : pipes) {
        // With its read end gone, a pipe makes pending writes fail instead of waiting, so the
        // writers needn't run out their time. Each logs one line; the dropped report had no writer
        // and logs none.
        close(p[0]);
        close(p[1]);
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return log.countContaining("dump: gave up writing") == static_cast<int>(android::kMaxDumpWriters);
    }));
    // Ended writers give their places back: a later dump gets a writer.
    std::array<int, 2> later;
    fillPipe(later.data());
    // A writer's log line doesn't prove that its place is free yet, so the dump is repeated until
    // one adds no new refusal. The loop stops at the first accepted dump, so exactly one more
    // writer exists afterwards.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        int refused = log.countContaining("reports still wait for their readers");
        EXPECT_EQ(orvane->dump(later[1], {"-h"}), 0);
        return log.countContaining("reports still wait for their readers") == refused;
    }));
    close(later[0]);
    close(later[1]);
    // Closing the later pipe ends that one writer, hence the limit plus one.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return log.countContaining("dump: gave up writing") == static_cast<int>(android::kMaxDumpWriters) + 1;
    }));
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. Reaching
// the log check at all shows that the signal was kept from doing so.
TEST_F(OrvaneBinderTest, ADumpToAClosedReaderFailsWithoutEndingTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    EXPECT_EQ(orvane->dump(fds[1], {"-h"}), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.countContaining("dump: gave up writing") == 1; }));
    close(fds[1]);
}

}  // namespace
