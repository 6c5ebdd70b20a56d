// orvaned as a process: its command line, one daemon per root, the signals
// that end it, its log sinks, and the installed systemd unit's command line.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"
#include "os/TrustSettings.h"

namespace {

using toolstest::Env;
using toolstest::NotifySocket;
using toolstest::Process;
using toolstest::TempDir;

const char kHidlSocket[] = "/dev/socket/vendor.brisma.hardware.orvane@1.1__IOrvane_default";

// Counts the places where the piece begins. The search goes on one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// A daemon on its own sysroot, started and waited for through NOTIFY_SOCKET.
struct Daemon {
    // The process starts while the members are being built, so the constructor returns without
    // waiting for it. Call ready() before relying on the lock or the socket.
    explicit Daemon(const std::string& root, const std::vector<std::string>& extra = {}, Env env = {})
        : process(command(extra), withRoot(root, std::move(env))) {}
    // The options go before the configuration path, which is the last word of the command line.
    std::vector<std::string> command(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {ORVANED_PATH};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("/vendor/etc/tarseldisplay.cfg");
        return argv;
    }
    // The caller's settings last, so they win.
    Env withRoot(const std::string& root, const Env& extra) {
        // The environment holds bare pointers, so the root is copied into a member first and the
        // pointer taken from that copy. It must not be assigned again afterwards.
        mRoot = root;
        Env env = {{"ORVANE_SYSROOT", mRoot.c_str()}, {"ORVANE_LOG", nullptr}, {"NOTIFY_SOCKET", notify.path().c_str()}};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    // An empty string from waitFor means that the message did not come in time, which makes this
    // false.
    bool ready() { return !notify.waitFor("READY=1").empty(); }

    // The order of these members matters. They are built from top to bottom, and the arguments for
    // process write mRoot and read the path of notify, so both have to exist before it.
    std::string mRoot;
    NotifySocket notify;
    Process process;
};

struct OptionCase {
    std::vector<std::string> args;
    int status;
    bool toStdout;     // the text is on standard output, not standard error
    const char* text;  // a part of it
};

TEST(OrvanedTest, CommandLineIsReadBeforeAnythingIsTouched) {
    const OptionCase cases[] = {
        {{"--help"}, 0, true, "usage: orvaned [OPTIONS] [DISPLAY_CONFIG]"},
        {{"-h"}, 0, true, "--sysroot DIR"},
        {{"--version"}, 0, true, "orvaned 0."},
        {{"--bogus"}, 2, false, "unknown option \"--bogus\""},
        {{"--log", "loud"}, 2, false, "--log takes stderr, syslog or journal"},
        {{"--log"}, 2, false, "--log needs a value"},
        // MISSING: a directory that does not exist, inside the test's own
        // root, so a daemon that took it anyway would make nothing elsewhere.
        {{"--sysroot", "MISSING"}, 2, false, "is not a directory"},
        {{"/vendor/etc/missing.cfg"}, 2, false, "cannot read the display configuration /vendor/etc/missing.cfg"},
        // The first operand is the configuration; a second is ignored.
        {{"/vendor/etc/missing.cfg", "/vendor/etc/other.cfg"}, 2, false,
         "cannot read the display configuration /vendor/etc/missing.cfg"},
        {{"--sysroot="}, 2, false, "--sysroot needs a value"},
        {{""}, 2, false, "the display configuration path is empty"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string() : c.args[0]);
        TempDir root;
        std::vector<std::string> argv = {ORVANED_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        for (std::string& arg : argv) {
            if (arg == "MISSING") arg = root / "missing";
        }
        toolstest::Result r = toolstest::run(argv, {{"ORVANE_SYSROOT", root.path().c_str()}}, "", 10000);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.toStdout ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
        // Nothing at all was created: no property, no lock, no socket.
        EXPECT_EQ(toolstest::listDir(root.path()), std::vector<std::string>());
    }
    // An ORVANE_SYSROOT that is no directory is refused the same way.
    TempDir root;
    std::string missing = root / "missing";
    toolstest::Result r = toolstest::run({ORVANED_PATH}, {{"ORVANE_SYSROOT", missing.c_str()}}, "", 10000);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ORVANE_SYSROOT=" + missing + " is not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(toolstest::listDir(root.path()), std::vector<std::string>());
}

TEST(OrvanedTest, SecondDaemonOnTheSameRootNamesTheFirstAndStartsNothing) {
    TempDir root;
    toolstest::prepareSysroot(root.path());
    Daemon first(root.path());
    // Readiness is awaited so that the first daemon is serving the root before the second one
    // tries. Otherwise either of them could win.
    ASSERT_TRUE(first.ready()) << first.process.errors();

    // The first daemon got the root through ORVANE_SYSROOT, this one gets it through --sysroot;
    // both ways have to meet at the same lock.
    toolstest::Result second = toolstest::run({ORVANED_PATH, "--sysroot", root.path(), "/vendor/etc/tarseldisplay.cfg"},
                                              {{"ORVANE_SYSROOT", nullptr}}, "", 10000);
    // Status 1, not 2: the command line is good, but the root is taken.
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another orvaned (pid " + std::to_string(first.process.pid()) + ") serves " +
                              root.path()),
              std::string::npos)
        << second.err;
    // Without this line in its log, the second daemon gave up before its start-up began.
    EXPECT_EQ(second.err.find("orvane starting"), std::string::npos) << second.err;
    // The first one still serves.
    EXPECT_TRUE(toolstest::exists(root / kHidlSocket));
}

// A lock that cannot be taken at all (here a directory in the file's place)
// stops the start as a second daemon does: no daemon serves without it.
TEST(OrvanedTest, ALockThatCannotBeTakenStartsNothing) {
    TempDir root;
    toolstest::prepareSysroot(root.path());
    toolstest::writeFile(root / "dev/socket/.keep", "");
    ASSERT_EQ(::mkdir((root / "dev/socket/orvaned.lock").c_str(), 0755), 0);
    toolstest::Result r = toolstest::run({ORVANED_PATH, "--sysroot", root.path(), "/vendor/etc/tarseldisplay.cfg"},
                                         {{"ORVANE_SYSROOT", nullptr}}, "", 10000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("orvaned: cannot take the lock " + (root / "dev/socket/orvaned.lock")), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("orvane starting"), std::string::npos) << r.err;
    EXPECT_FALSE(toolstest::exists(root / kHidlSocket));
}

TEST(OrvanedTest, TermAndIntStopItCleanlyAndAStaleSocketIsReplaced) {
    TempDir root;
    toolstest::prepareSysroot(root.path());
    // A socket file left by a daemon that died: bound, never unlinked.
    std::string socketPath = root / kHidlSocket;
    // The .keep file is written for the sake of its directory: bind creates the socket file but
    // not the directories above it.
    toolstest::writeFile(root / "dev/socket/.keep", "");
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array, 108 bytes on Linux. A longer path would be cut off by the
    // copy below, and the stale socket would end up under another name than the one the daemon
    // uses.
    ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
    strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)), 0);
    // Closing the descriptor leaves the file in place. A plain bind to the same path would now
    // fail with EADDRINUSE, so the daemon can serve there only after replacing it.
    close(stale);

    // The first round, with SIGTERM, meets the stale socket. The second, with SIGINT, starts with
    // the path free, because the first daemon has to remove its socket on the way out.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Daemon daemon(root.path());
        // The same root again: the previous daemon's lock went with it.
        ASSERT_TRUE(daemon.ready()) << daemon.process.errors();
        EXPECT_TRUE(toolstest::exists(socketPath));
        daemon.process.signal(sig);
        EXPECT_EQ(daemon.process.wait(10000), 0) << daemon.process.errors();
        EXPECT_FALSE(toolstest::exists(socketPath));
        // The daemon has already exited, but what it sent waits in the test's own socket, so a
        // short time limit is enough.
        EXPECT_NE(daemon.notify.waitFor("STOPPING=1", 1000), "");
        EXPECT_NE(daemon.process.errors().find("orvane stopped"), std::string::npos);
    }
}

TEST(OrvanedTest, AnUnreachableLogSinkFallsBackToStandardErrorWithOneWarning) {
    struct Case {
        const char* sink;
        const char* socket;
    };
    int tried = 0;
    for (const Case& c : {Case{"syslog", "/dev/log"}, Case{"journal", "/run/systemd/journal/socket"}}) {
        SCOPED_TRACE(c.sink);
        // Only where the sink is missing, as on this kind of machine.
        if (toolstest::exists(c.socket)) continue;
        tried++;
        // The sink is chosen once by --log and once by ORVANE_LOG, and both must fall back in the
        // same way.
        for (bool byOption : {true, false}) {
            TempDir root;
            toolstest::prepareSysroot(root.path());
            Env env;
            // Daemon puts these settings after its own, so this value wins over the null
            // ORVANE_LOG it sets by default.
            if (!byOption) env.emplace_back("ORVANE_LOG", c.sink);
            Daemon daemon(root.path(), byOption ? std::vector<std::string>{"--log", c.sink} : std::vector<std::string>{},
                          env);
            // Losing the log sink must not keep the daemon from starting.
            ASSERT_TRUE(daemon.ready()) << daemon.process.errors();
            daemon.process.signal(SIGTERM);
            daemon.process.wait(10000);
            std::string err = daemon.process.errors();
            // Exactly one: a warning repeated with each log line would count higher, and a silent
            // fallback would count 0.
            EXPECT_EQ(countOf(err, "is not there; logging to standard error"), 1) << err;
            // The warning calls the sink by another name than the option does: "syslog" appears as
            // "the system log", while "journal" stays "the journal". Comparing with a std::string
            // compares the text, not the pointers.
            EXPECT_EQ(countOf(err, std::string(" W OrvaneLog: the ") + (c.sink == std::string("syslog") ? "system log" : "journal")), 1)
                << err;
            EXPECT_NE(err.find(" I Orvane: orvane starting in treble mode"), std::string::npos) << err;
        }
    }
    // A machine that has both sinks has tested nothing here, so the result is a skip, not a pass.
    if (tried == 0) GTEST_SKIP() << "both the system log and the journal are there";
}

// In a mount namespace of its own, a tmpfs over /run/systemd holds a socket
// where journald's would be; the daemon's log lines arrive on it.
TEST(OrvanedTest, JournalLinesCarryPriorityTagAndThread) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run/systemd", "tmpfs", 0, nullptr) != 0 || mkdir("/run/systemd/journal", 0755) != 0) {
            _exit(90);
        }
        int journal = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, "/run/systemd/journal/socket");
        if (bind(journal, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) _exit(91);
        struct timeval wait = {20, 0};
        setsockopt(journal, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        TempDir root;
        toolstest::prepareSysroot(root.path());
        // No --log: systemd says through JOURNAL_STREAM that our standard
        // error is its journal stream, so the daemon picks the journal itself.
        int err[2];
        if (pipe(err) != 0) _exit(92);
        struct stat st;
        fstat(err[1], &st);
        std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        pid_t daemon = fork();
        if (daemon == 0) {
            dup2(err[1], STDERR_FILENO);
            setenv("ORVANE_SYSROOT", root.path().c_str(), 1);
            setenv("JOURNAL_STREAM", stream.c_str(), 1);
            unsetenv("ORVANE_LOG");
            execl(ORVANED_PATH, ORVANED_PATH, "/vendor/etc/tarseldisplay.cfg", nullptr);
            _exit(93);
        }
        close(err[1]);
        std::string seen;
        char message[8192];
        for (;;) {
            ssize_t n = recv(journal, message, sizeof(message), 0);
            if (n <= 0) break;
            seen.append(message, static_cast<size_t>(n));
            seen += "--\n";  // each datagram ends in a line feed of its own
            if (seen.find("MESSAGE=Treble IOrvane service created.") != std::string::npos) break;
        }
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
        char stderrText[4096];
        ssize_t n = read(err[0], stderrText, sizeof(stderrText));
        seen += "STDERR:" + std::string(stderrText, n > 0 ? static_cast<size_t>(n) : 0);
        // _exit runs no destructor: the daemon's tree goes here.
        std::error_code ignored;
        std::filesystem::remove_all(root.path(), ignored);
        if (write(report[1], seen.data(), seen.size()) < 0) _exit(94);
        _exit(0);
    }
    close(report[1]);
    std::string seen;
    char chunk[4096];
    ssize_t n;
    while ((n = read(report[0], chunk, sizeof(chunk))) > 0) seen.append(chunk, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "set-up step failed";

    // One datagram per line, with the fields journald expects.
    const std::string starting = "MESSAGE=orvane starting in treble mode\nPRIORITY=6\nSYSLOG_IDENTIFIER=Orvane\nTID=";
    size_t at = seen.find(starting);
    ASSERT_NE(at, std::string::npos) << seen;
    size_t tid = at + starting.size();
    size_t end = seen.find("\n--", tid);
    ASSERT_NE(end, std::string::npos) << seen;
    EXPECT_GT(end, tid);
    EXPECT_EQ(seen.find_first_not_of("0123456789", tid), end) << "the thread id is a number";
    EXPECT_NE(seen.find("MESSAGE=Treble IOrvane service created."), std::string::npos);
    EXPECT_NE(seen.find("PRIORITY=3\nSYSLOG_IDENTIFIER=Orvane"), std::string::npos) << "no error line";
    // Nothing went to standard error.
    EXPECT_EQ(seen.substr(seen.find("STDERR:")), "STDERR:");
}

// The unit's settings and command line, as systemd would run them.
struct Unit {
    std::string type;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string environmentFile;
    std::vector<std::string> execStart;
    std::string restart;
};

Unit readUnit(const std::string& path) {
    Unit unit;
    std::istringstream lines(toolstest::readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "Type=") == 0) unit.type = line.substr(5);
        if (line.compare(0, 8, "Restart=") == 0) unit.restart = line.substr(8);
        if (line.compare(0, 16, "EnvironmentFile=") == 0) unit.environmentFile = line.substr(16);
        if (line.compare(0, 12, "Environment=") == 0) {
            std::string setting = line.substr(12);
            size_t eq = setting.find('=');
            unit.environment.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
        }
        if (line.compare(0, 10, "ExecStart=") == 0) {
            std::istringstream words(line.substr(10));
            std::string word;
            while (words >> word) unit.execStart.push_back(word);
        }
    }
    return unit;
}

// An EnvironmentFile: NAME=VALUE lines; comments and blank lines skipped.
std::vector<std::pair<std::string, std::string>> readSettings(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> settings;
    std::istringstream lines(toolstest::readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        settings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return settings;
}

TEST(OrvanedTest, TheInstalledUnitStartsTheDaemonOnTheTreeItsSettingsName) {
    const std::string prefix = ORVANE_INSTALL_DIR;
    for (const char* installed :
         {"sbin/orvaned", "bin/orvanectl", "bin/orvane-envimage", "bin/orvane-sim", "share/man/man8/orvaned.8.gz",
          "share/man/man1/orvanectl.1.gz", "share/man/man1/orvane-sim.1.gz", "share/man/man1/orvane-envimage.1.gz",
          "share/bash-completion/completions/orvanectl", "share/orvane/edid/tv1080_lg_2015.bin",
          "share/doc/orvaned/copyright", "etc/orvane/orvaned.env", "etc/orvane/tarseldisplay.cfg",
          "etc/orvane/orvaned.conf",
          "var/lib/orvane/root/vendor/etc/tarseldisplay.cfg"}) {
        EXPECT_TRUE(toolstest::exists(prefix + "/" + installed)) << installed;
    }
    Unit unit = readUnit(prefix + "/lib/systemd/system/orvaned.service");
    EXPECT_EQ(unit.type, "notify");
    EXPECT_EQ(unit.restart, "on-failure");
    ASSERT_FALSE(unit.execStart.empty());
    EXPECT_EQ(unit.execStart[0], prefix + "/sbin/orvaned");
    // "-": a device without the file runs on its own paths.
    ASSERT_EQ(unit.environmentFile, "-" + prefix + "/etc/orvane/orvaned.env");

    // As systemd runs it: the unit's settings, then the file's over them.
    std::vector<std::pair<std::string, std::string>> settings = unit.environment;
    for (const auto& setting : readSettings(unit.environmentFile.substr(1))) settings.push_back(setting);
    NotifySocket notify;
    Env env = {{"NOTIFY_SOCKET", notify.path().c_str()}, {"ORVANE_LOG", nullptr}};
    std::string root;
    bool hidlGroupSet = false;
    for (const auto& setting : settings) {
        env.emplace_back(setting.first, setting.second.c_str());
        if (setting.first == "ORVANE_SYSROOT") root = setting.second;
        hidlGroupSet = hidlGroupSet || setting.first == "ORVANE_HIDL_GROUP";
    }
    EXPECT_TRUE(hidlGroupSet);
    ASSERT_EQ(root, prefix + "/var/lib/orvane/root");
    // The tree is as installed: the daemon's own files of an earlier run go.
    for (const char* made : {"dev", "data", "mnt", "sys"}) {
        std::filesystem::remove_all(root + "/" + made);
    }

    Process daemon(unit.execStart, env);
    std::string messages = notify.waitFor("READY=1");
    ASSERT_NE(messages, "") << daemon.errors();
    // A tree without the display driver: nothing says which mode is out.
    EXPECT_NE(messages.find("STATUS=treble mode, output mode unknown at start\n"), std::string::npos) << messages;
    EXPECT_TRUE(toolstest::exists(root + kHidlSocket));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10000), 0);
    // The configuration was read through the tree's link to etc/orvane/.
    std::string log = daemon.errors();
    EXPECT_NE(log.find("display mode init type: 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("opening display config file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Expected keyword"), std::string::npos) << log;
}

// The package's trust settings as installed: on a Linux host only root
// shares the connection reserve, and nothing else is widened.
TEST(OrvanedTest, TheInstalledTrustSettingsReserveOnlyRoot) {
    const std::string text = toolstest::readFile(std::string(ORVANE_INSTALL_DIR) + "/etc/orvane/orvaned.conf");
    os::TrustSettings settings;
    std::string why;
    ASSERT_TRUE(os::parseTrustSettings(text.data(), text.size(), &settings, &why)) << why;
    EXPECT_EQ(settings.reservedUids, std::vector<uid_t>{0});
    EXPECT_TRUE(settings.attrAllow.empty());
    EXPECT_EQ(settings.pqEngine, "");
    EXPECT_EQ(settings.attestationRoots, "");
}

// A plain file where the display driver's mode file would be holds what
// the daemon wrote, not what the output does: the status says so.
TEST(OrvanedTest, AModeFileThatIsNoDriverLeavesTheStatusModeUnknown) {
    TempDir root;
    toolstest::writeFile(root / "vendor/etc/tarseldisplay.cfg",
                         toolstest::readFile(std::string(ORVANE_SOURCE_DIR) + "/dist/tarseldisplay.cfg"));
    toolstest::writeFile(root / "sys/class/display/mode", "");
    Daemon daemon(root.path());
    std::string messages = daemon.notify.waitFor("READY=1");
    ASSERT_NE(messages, "") << daemon.process.errors();
    std::string shown = toolstest::readFile(root / "sys/class/display/mode");
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(messages.find("STATUS=treble mode, output mode unknown at start (no display driver: the plain file "
                            "/sys/class/display/mode holds " +
                            shown + ")\n"),
              std::string::npos)
        << messages;
    daemon.process.signal(SIGTERM);
    EXPECT_EQ(daemon.process.wait(10000), 0);
}

}  // namespace
