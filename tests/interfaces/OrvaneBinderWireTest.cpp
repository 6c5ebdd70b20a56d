// The binder front end over its socket: clients forked and switched to
// other uids, the way applications of different accounts reach the daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/DisplayKeys.h"
#include "interfaces/Orvane.h"
#include "interfaces/OrvaneBinding.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "os/ipc/Service.h"
#include "support/DisplayBoard.h"
#include "support/OrvanectlAs.h"

namespace {

class OrvaneBinderWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp here, but TearDown still runs, with the pointers null and no
        // thread started.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run clients under other uids";
        board = std::make_unique<testsupport::DisplayBoard>(sim::profiles::tv1080p());
        // Other accounts must reach the socket inside the board's private root.
        chmod(board->board.root().c_str(), 0755);
        orvane = std::make_unique<android::Orvane>(nullptr);
        transport = std::make_unique<os::ipc::Service>(os::ipc::Threading::CALLING_THREAD);
        // The object and then the name are registered before the serving thread starts, so a
        // client can't find the service half set up.
        ASSERT_EQ(transport->addObject(android::kOrvaneBinderPath, android::kOrvaneBinderInterface,
                                       android::orvaneServiceVtable(orvane.get())),
                  0);
        ASSERT_EQ(transport->publish(android::kOrvaneBinderName, os::ipc::Access::BINDER), 0);
        server = std::thread([this] { transport->serveOnCallingThread(); });
    }
    // The order matters: stop lets the serving call return, the join waits for it, and only then
    // may the Orvane go, because the transport's table was built from its raw pointer.
    void TearDown() override {
        if (transport) transport->stop();
        if (server.joinable()) server.join();
        orvane.reset();
        board.reset();
    }

    // Runs orvanectl under the uid (and its own gid) with the arguments; its
    // exit status.
    int runAs(uid_t uid, const std::vector<std::string>& args) {
        return testsupport::runOrvanectlAs(board->board.root(), uid, uid, args);
    }

    std::unique_ptr<testsupport::DisplayBoard> board;
    std::unique_ptr<android::Orvane> orvane;
    std::unique_ptr<os::ipc::Service> transport;
    std::thread server;
    os::LogCapture log;
};

// A client's uid and whether the service should accept its changes.
struct UidCase {
    uid_t uid;
    bool allowed;
};

TEST_F(OrvaneBinderWireTest, OnlyThreeUidsChangeAnything) {
    // Root ends the list, so the attribute still holding 1046 afterwards shows that its write was
    // refused too.
    const UidCase cases[] = {{1000, false}, {1003, true}, {1013, true}, {1046, true}, {0, false}};
    board->board.addAttribute("/sys/test/attr", "old");
    orvane->setLogLevel(2);
    for (const UidCase& c : cases) {
        SCOPED_TRACE(c.uid);
        log.clear();
        std::string key = "vendor.wire" + std::to_string(c.uid);
        // A refused call fails for the caller too.
        EXPECT_EQ(runAs(c.uid, {"setProperty", key, "on"}), c.allowed ? 0 : 1);
        EXPECT_EQ(runAs(c.uid, {"writeSysfs", "/sys/test/attr", std::to_string(c.uid)}), c.allowed ? 0 : 1);
        char value[os::PROPERTY_VALUE_MAX];
        os::propertyGet(key.c_str(), value, "(unset)");
        EXPECT_STREQ(value, c.allowed ? "on" : "(unset)");
        // Each round makes two calls, hence two denials or two traces.
        EXPECT_EQ(log.countContaining("Permission Denial: can't use orvane service pid="), c.allowed ? 0 : 2);
        EXPECT_EQ(log.countContaining(", uid=" + std::to_string(c.uid) + ", process name="), c.allowed ? 2 : 0);
        if (c.allowed) {
            // As much of the program's path as 63 bytes hold.
            EXPECT_GE(log.countContaining("process name=" + std::string(ORVANECTL_PATH).substr(0, 63)), 1);
        }
    }
    EXPECT_EQ(board->board.value("/sys/test/attr"), "1046");
}

// The daemon's own settings are no client's: an admitted caller cannot set
// them, what it sets widens nothing, and an "ro." property is set once.
TEST_F(OrvaneBinderWireTest, AnAdmittedCallerCannotWidenWhatTheDaemonReaches) {
    board->board.writeFile("/etc/shadow", "root:secret\n");
    const char* const keys[] = {"ro.vendor.orvane.attr_allow", "ro.vendor.orvane.pq_engine",
                                "ro.vendor.orvane.attestation_roots"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        runAs(1013, {"setProperty", key, "/"});
        char value[os::PROPERTY_VALUE_MAX];
        os::propertyGet(key, value, "(unset)");
        EXPECT_STREQ(value, "(unset)");
    }
    EXPECT_EQ(log.countContaining("Permission Denial: setProperty refused for key ro.vendor.orvane."), 3);
    EXPECT_EQ(runAs(1013, {"readSysfs", "/etc/shadow"}), 1);
    EXPECT_EQ(runAs(1013, {"writeSysfs", "/etc/shadow", "x"}), 1);
    EXPECT_EQ(board->board.readFile("/etc/shadow"), "root:secret\n");

    EXPECT_EQ(runAs(1013, {"setProperty", "ro.vendor.platform.flag", "a"}), 0);
    runAs(1013, {"setProperty", "ro.vendor.platform.flag", "b"});
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet("ro.vendor.platform.flag", value, "");
    EXPECT_STREQ(value, "a");
}

TEST_F(OrvaneBinderWireTest, AReceiverKeyWriteChecksTheCallerFirst) {
    // Both callers fail (orvanectl: 1): the refused one by the caller check,
    // the admitted one because the key writer refuses a one-byte key by its
    // size.
    const UidCase cases[] = {{1000, false}, {1013, true}};
    for (const UidCase& c : cases) {
        SCOPED_TRACE(c.uid);
        log.clear();
        EXPECT_EQ(runAs(c.uid, {"writeHdcpRX22Key", "00", "1"}), 1);
        EXPECT_EQ(log.countContaining("Permission Denial: can't use orvane service pid="), c.allowed ? 0 : 1);
        EXPECT_EQ(log.countContaining("write HDCP rx 2.2 key"), c.allowed ? 1 : 0);
        EXPECT_EQ(log.countContaining("key material of 1 bytes"), c.allowed ? 1 : 0);
    }
}

// A size past the bytes sent never reads past them: a byte write takes what
// came, a key write is refused whole.
TEST_F(OrvaneBinderWireTest, ASizePastTheBytesSentReadsNoFurther) {
    board->board.addAttribute("/sys/test/bin", "");
    EXPECT_EQ(runAs(1013, {"writeSysfsBytes", "/sys/test/bin", "4142", "200"}), 0);
    EXPECT_EQ(board->board.value("/sys/test/bin"), "AB");
    log.clear();
    EXPECT_EQ(runAs(1013, {"writeHdcpRX22Key", "00112233", "200"}), 1);
    EXPECT_EQ(log.countContaining("key material of -1 bytes"), 1);
}

TEST_F(OrvaneBinderWireTest, DumpsysWritesToTheCallersOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::string> words{ORVANECTL_PATH, "dumpsys", "-b", "get", UBOOTENV_OUTPUTMODE};
    std::vector<std::string> env = testsupport::environWithSysroot(board->board.root());
    std::vector<char*> argv = testsupport::pointersTo(words), envp = testsupport::pointersTo(env);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execve(ORVANECTL_PATH, argv.data(), envp.data());
        _exit(91);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(out, "get bootenv key:[ubootenv.var.outputmode] value:[1080p60hz]\n");

    // A stranger's "-b set" is refused in the log, and the dump still
    // answers: its text is the reply, not an error.
    log.clear();
    EXPECT_EQ(runAs(1000, {"dumpsys", "-b", "set", UBOOTENV_OUTPUTMODE, "720p60hz"}), 0);
    EXPECT_EQ(log.countContaining("Permission Denial: can't use orvane service pid="), 1);
}

}  // namespace
