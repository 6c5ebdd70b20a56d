// orvanectl as a process against orvane-sim in both modes: answers and exit
// codes, arguments in words, byte arguments, the names of both interfaces,
// getprop's listing, listen, and the shell completion.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"
#include "Simulator.h"

namespace {

using toolstest::Process;
using toolstest::Result;
using toolstest::Simulator;

struct CtlCase {
    std::vector<std::string> args;
    int status;
    const char* out;  // null: not checked; else a part of standard output
    const char* err;  // null: standard error is empty; else a part of it
};

void check(Simulator& sim, const CtlCase& c) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    Result r = sim.ctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.out != nullptr) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err == nullptr) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Errors are in words, never the transport's names.
    EXPECT_EQ(r.err.find("org.freedesktop"), std::string::npos) << r.err;
}

TEST(OrvanectlTest, TrebleAnswersSayWhatHappened) {
    // No sink: HDCP never authenticates, so that Result is FAIL for sure.
    Simulator sim({"--profile", "none"});
    ASSERT_TRUE(sim.started());
    const CtlCase cases[] = {
        {{"getPropertyInt", "vendor.none", "010"}, 0, "OK\n10\n", nullptr},
        {{"getPropertyLong", "vendor.none", "-0042"}, 0, "OK\n-42\n", nullptr},
        {{"getPropertyInt", "vendor.none", "2147483648"}, 2, "",
         "argument 2 (default) of getPropertyInt must be an integer from -2147483648 to 2147483647, not \"2147483648\""},
        {{"setPosition", "0", "0", "1920", "0x10"}, 2, "", "argument 4 (h) of setPosition must be an integer"},
        {{"getPropertyBoolean", "vendor.none", "yes"}, 2, "", "argument 2 (default) of getPropertyBoolean must be true or false"},
        {{"getPosition"}, 2, "", "getPosition takes 1 argument: mode (0 given)"},
        {{"noSuchMethod"}, 2, "", "no method \"noSuchMethod\" in IOrvane (treble mode)"},
        {{"isHDCPTxAuthSuccess"}, 1, "FAIL\n", "isHDCPTxAuthSuccess answered FAIL"},
        {{"dumpsys", "-h"}, 2, "", "dumpsys needs the binder service \"orvane\" of normal mode"},
        {{"help", "getPosition"}, 0, "orvanectl getPosition MODE\n  on IOrvane (treble mode)\narguments:\n  mode         text\n",
         nullptr},
        {{"help", "writeSysfsBin"}, 0, "  size         integer; the byte count when left out\n", nullptr},
        {{"help", "factoryGetOverscan"}, 0,
         "arguments:\n  sourceInput  integer\n  sigFmt       integer\n  transFmt     integer\nanswers, one per line:\n"
         "  result       OK or FAIL\n  cut0         integer\n",
         nullptr},
        {{"list"}, 0, "getPosition(mode: text) -> (result: OK or FAIL, x: integer, y: integer, w: integer, h: integer)\n",
         nullptr},
        {{"--help"}, 0, "usage: orvanectl METHOD [ARGS...]", nullptr},
        {{"help"}, 0, "usage: orvanectl METHOD [ARGS...]", nullptr},
        {{"--version"}, 0, "orvanectl 0.", nullptr},
        {{"--bogus"}, 2, "", "unknown option \"--bogus\""},
        // The binder name of the same operation works here too.
        {{"setMboxOutputMode", "720p60hz"}, 0, "", nullptr},
        {{"getActiveDispMode"}, 0, "OK\n720p60hz\n", nullptr},
    };
    for (const CtlCase& c : cases) check(sim, c);
    Result list = sim.ctl({"list"});
    // Types in words, not signature letters, and every argument and answer named.
    EXPECT_EQ(list.out.find("(uiiii)"), std::string::npos);
    EXPECT_EQ(list.out.find("-> (u"), std::string::npos);
    EXPECT_EQ(list.out.find("arg1"), std::string::npos);
    EXPECT_EQ(list.out.find("value2"), std::string::npos);
}

TEST(OrvanectlTest, NormalModeRefusalsAndFalseAnswersFail) {
    Simulator sim({"--normal"});
    ASSERT_TRUE(sim.started());
    toolstest::writeFile(sim.root() + "/sys/test/bytes", "");
    const CtlCase cases[] = {
        {{"setProperty", "vendor.refused", "on"}, 1, "",
         "setProperty: refused by the caller check: Permission Denial: can't use orvane service pid="},
        {{"writeSysfsBytes", "/sys/test/bytes", "4142"}, 1, "", "refused by the caller check"},
        {{"getBootEnv", "ubootenv.var.nothing"}, 1, "false\n\n", "getBootEnv answered false"},
        {{"getBootEnv", "ubootenv.var.cvbsmode"}, 0, "true\n576cvbs\n", nullptr},
        {{"getPropertyInt", "vendor.none", "-7"}, 0, "-7\n", nullptr},
        // The treble names of the everyday operations, and the ones binder lacks.
        {{"setSourceOutputMode", "720p60hz"}, 0, "", nullptr},
        {{"getActiveDispMode"}, 0, "true\n720p60hz\n", nullptr},
        {{"setAppInfo", "a", "b", "c"}, 2, "",
         "setAppInfo is a method of IOrvane (treble mode); the daemon runs IOrvaneService (normal mode)"},
        {{"listen"}, 2, "", "its binder interface IOrvaneService has no event"},
        // A negative status is a failure too: this TV takes no 3D.
        {{"set3DMode", "3dlr"}, 1, "-1\n", "set3DMode answered -1"},
        {{"dumpsys", "-b", "get", "ubootenv.var.cvbsmode"}, 0, "get bootenv key:[ubootenv.var.cvbsmode] value:[576cvbs]",
         nullptr},
    };
    for (const CtlCase& c : cases) check(sim, c);
    EXPECT_EQ(toolstest::readFile(sim.root() + "/dev/__properties__/vendor.refused"), "");
    EXPECT_EQ(toolstest::readFile(sim.root() + "/sys/test/bytes"), "");

    // An admitted uid gets through, and reaches the board's socket without
    // anyone opening up the board's directory first.
    if (geteuid() != 0 || !toolstest::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    Result media = toolstest::run({"/usr/bin/setpriv", "--reuid=1013", "--regid=1013", "--clear-groups", ORVANECTL_PATH,
                                   "writeSysfsBytes", "/sys/test/bytes", "4142"},
                                  {{"ORVANE_SYSROOT", sim.root().c_str()}, {"ORVANE_LOG", nullptr}});
    EXPECT_EQ(media.status, 0) << media.err;
    EXPECT_EQ(media.out, "true\n");
    EXPECT_EQ(toolstest::readFile(sim.root() + "/sys/test/bytes"), "AB");
}

TEST(OrvanectlTest, BytesAreHexTextOrAFile) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    std::string target = sim.root() + "/sys/test/bytes";
    toolstest::TempDir dir;
    toolstest::writeFile(dir / "payload", std::string("\x01\x02\xfe\xff", 4));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string written;
    };
    const Case cases[] = {
        {{"writeSysfsBin", "/sys/test/bytes", "0a0B0c"}, "", "\x0a\x0b\x0c"},
        {{"writeSysfsBin", "/sys/test/bytes", "0x41:42:43", "2"}, "", "AB"},
        {{"writeSysfsBin", "/sys/test/bytes", "@" + (dir / "payload")}, "", std::string("\x01\x02\xfe\xff", 4)},
        {{"writeSysfsBin", "/sys/test/bytes", "@-"}, "xyz", "xyz"},
        {{"writeSysfsBin", "/sys/test/bytes", "72,101,0"}, "", std::string("He\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        toolstest::writeFile(target, "");
        Result r = sim.ctl(c.args, {}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "OK\n");
        EXPECT_EQ(toolstest::readFile(target), c.written);
    }
    toolstest::writeFile(target, "kept");
    for (const std::string& bad :
         {std::string("0g"), std::string("abc"), std::string("1,256"), std::string("1,-1"), std::string("1,,2"),
          std::string("0:a"), std::string("0a0"), "@" + (dir / "missing")}) {
        SCOPED_TRACE(bad);
        Result r = sim.ctl({"writeSysfsBin", "/sys/test/bytes", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("argument 2 (bytes) of writeSysfsBin"), std::string::npos) << r.err;
        EXPECT_EQ(toolstest::readFile(target), "kept");
    }
}

TEST(OrvanectlTest, NoDaemonNamesTheServiceOfTheModeItLookedFor) {
    struct Case {
        const char* treble;  // the stored treble property; null: unset
        const char* named;
    };
    for (const Case& c : {Case{nullptr, "IOrvane (treble mode) \"vendor.brisma.hardware.orvane@1.1::IOrvane/default\""},
                          Case{"false", "IOrvaneService (normal mode) \"orvane\""}}) {
        SCOPED_TRACE(c.named);
        toolstest::TempDir root;
        if (c.treble != nullptr) toolstest::writeFile(root / "data/property/persist.vendor.orvane.treble", c.treble);
        Result r = toolstest::run({ORVANECTL_PATH, "getActiveDispMode"}, {{"ORVANE_SYSROOT", root.path().c_str()}});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(std::string("no daemon: nothing answers for ") + c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(root.path() + "/dev/socket/"), std::string::npos) << r.err;
    }
}

TEST(OrvanectlTest, GetpropListsEveryPropertyAndSetpropSaysWhy) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    Result r = sim.ctl({"getprop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[persist.vendor.orvane.treble]: [true]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[ro.product.model]: [orvane-sim]\n"), std::string::npos) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.front(), '[') << line;
        EXPECT_NE(line.find("]: ["), std::string::npos) << line;
        lines.push_back(line);
    }
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    const CtlCase cases[] = {
        {{"getprop", "ro.product.model"}, 0, "orvane-sim\n", nullptr},
        {{"getprop", "vendor.unset", "fallback"}, 0, "fallback\n", nullptr},
        {{"setprop", "ro.product.model", "other"}, 1, "", "an ro. property is set only once"},
        {{"setprop", "../escape", "x"}, 1, "", "not a property name"},
        {{"setprop", "vendor.long", std::string(92, 'x')}, 1, "", "the value is longer than 91 bytes"},
    };
    for (const CtlCase& c : cases) check(sim, c);
}

TEST(OrvanectlTest, ListenEndsWithAMessageWhenTheDaemonGoesAway) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    Process listen({ORVANECTL_PATH, "listen"}, {{"ORVANE_SYSROOT", sim.root().c_str()}, {"ORVANE_LOG", nullptr}});
    std::string seen;
    ASSERT_TRUE(listen.waitForLine("listening for events", 10000, &seen)) << listen.errors();
    EXPECT_EQ(sim.say("unplug"), "unplugged");
    EXPECT_TRUE(listen.waitForLine("event 2: HDMI sink removed or powered off", 10000, &seen)) << seen;
    sim.process().signal(SIGTERM);
    EXPECT_EQ(sim.process().wait(10000), 0);
    EXPECT_EQ(listen.wait(10000), 3);
    // One line of its own, none of the transport's.
    EXPECT_EQ(listen.errors(), "orvanectl: the daemon went away\n");
}

TEST(OrvanectlTest, BashCompletesMethodsAndPropertyKeys) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    std::string ctlDir = ORVANECTL_PATH;
    ctlDir = ctlDir.substr(0, ctlDir.rfind('/'));
    std::string path = ctlDir + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
    auto complete = [&](const std::string& words, int index) {
        std::string script = std::string("source ") + ORVANE_SOURCE_DIR + "/dist/orvanectl.bash-completion; COMP_WORDS=(" +
                             words + "); COMP_CWORD=" + std::to_string(index) +
                             "; _orvanectl; printf '%s\\n' \"${COMPREPLY[@]}\"";
        Result r = toolstest::run({"/bin/bash", "-c", script},
                                  {{"PATH", path.c_str()}, {"ORVANE_SYSROOT", sim.root().c_str()}});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_EQ(complete("orvanectl getPropertyB", 1), "getPropertyBoolean\n");
    EXPECT_EQ(complete("orvanectl setSo", 1), "setSourceOutputMode\n");
    EXPECT_EQ(complete("orvanectl lis", 1), "list\nlisten\n");
    EXPECT_EQ(complete("orvanectl getprop persist.vendor.orvane.t", 2), "persist.vendor.orvane.treble\n");
    EXPECT_EQ(complete("orvanectl help getPos", 2), "getPosition\n");
}

}  // namespace
