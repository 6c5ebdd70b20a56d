// orvanectl as a process against orvane-sim in both modes: answers and exit
// codes, labelled and raw answers, arguments in words, byte arguments, the
// names of both interfaces, list and help without a daemon, the report on
// both roads, getprop's listing, listen, and the shell completion.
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

// One command line and what it must give. The statuses used below are 0 for success, 1 for an
// operation that was refused or answered a failure, 2 for a command line that cannot be carried
// out as given, and 3 when no daemon answers.
struct CtlCase {
    std::vector<std::string> args;
    int status;
    const char* out;  // null: not checked; else a part of standard output
    const char* err;  // null: standard error is empty; else a part of it
};

// Runs one case against the simulator's daemon. Both texts are looked for as parts, so a case
// names just the piece that matters, and an empty out is found in any output. A null err is the
// strict one: standard error must then hold nothing at all.
void check(Simulator& sim, const CtlCase& c) {
    // The whole command line goes into the trace, since a table often has several cases for one
    // method.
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
    // The cases share one daemon and run in order: getActiveDispMode at the end reads the mode
    // that setMboxOutputMode set just before it. Integers are read as decimal, so "010" is 10 and
    // not octal 8, and 0x10 is refused. 2147483648 is one more than the largest 32-bit integer and
    // must be refused, not wrapped to a negative number.
    const CtlCase cases[] = {
        {{"getPropertyInt", "vendor.none", "010"}, 0, "result: OK\nvalue: 10\n", nullptr},
        {{"getPropertyLong", "vendor.none", "-0042"}, 0, "result: OK\nvalue: -42\n", nullptr},
        {{"getPropertyInt", "vendor.none", "2147483648"}, 2, "",
         "argument 2 (default) of getPropertyInt must be an integer from -2147483648 to 2147483647, not \"2147483648\""},
        {{"setPosition", "0", "0", "1920", "0x10"}, 2, "", "argument 4 (h) of setPosition must be an integer"},
        {{"getPropertyBoolean", "vendor.none", "yes"}, 2, "", "argument 2 (default) of getPropertyBoolean must be true or false"},
        {{"getPosition"}, 2, "", "getPosition takes 1 argument: mode (0 given)"},
        {{"noSuchMethod"}, 2, "", "no method \"noSuchMethod\" in IOrvane (treble mode)"},
        {{"isHDCPTxAuthSuccess"}, 1, "FAIL\n", "isHDCPTxAuthSuccess answered FAIL"},
        {{"dumpsys", "-h"}, 2, "", "dumpsys needs the binder service \"orvane\" of normal mode; the daemon runs in "
                                   "treble mode, where orvanectl debug gives the same report"},
        {{"help", "getPosition"}, 0, "orvanectl getPosition MODE\n  on IOrvane (treble mode)\narguments:\n  mode         text\n",
         nullptr},
        {{"help", "writeSysfsBin"}, 0, "  size         integer; the byte count when left out\n", nullptr},
        {{"help", "factoryGetOverscan"}, 0,
         "arguments:\n  sourceInput  integer\n  sigFmt       integer\n  transFmt     integer\nanswers, one per line:\n"
         "  result       OK or FAIL\n  cut0         integer\n",
         nullptr},
        {{"list"}, 0, "getPosition(mode: text) -> (result: OK or FAIL, x: integer, y: integer, w: integer, h: integer)\n",
         nullptr},
        {{"--help"}, 0, "usage: orvanectl [--raw] METHOD [ARGS...]", nullptr},
        {{"help"}, 0, "usage: orvanectl [--raw] METHOD [ARGS...]", nullptr},
        {{"--version"}, 0, "orvanectl 0.", nullptr},
        {{"--bogus"}, 2, "", "unknown option \"--bogus\""},
        // The binder name of the same operation works here too.
        {{"setMboxOutputMode", "720p60hz"}, 0, "", nullptr},
        {{"getActiveDispMode"}, 0, "result: OK\nmode: 720p60hz\n", nullptr},
    };
    // A failing case is reported and the loop goes on, so a later case that depends on it may fail
    // as well.
    for (const CtlCase& c : cases) check(sim, c);
    Result list = sim.ctl({"list"});
    // Types in words, not signature letters, and every argument and answer named.
    EXPECT_EQ(list.out.find("(uiiii)"), std::string::npos);
    // A leading u would be the signature letter of the result, which the list has to show as "OK
    // or FAIL".
    EXPECT_EQ(list.out.find("-> (u"), std::string::npos);
    // Numbered names such as arg1 or value2 would stand for an argument or answer that has no name
    // in the table.
    EXPECT_EQ(list.out.find("arg1"), std::string::npos);
    EXPECT_EQ(list.out.find("value2"), std::string::npos);
}

TEST(OrvanectlTest, NormalModeRefusalsAndFalseAnswersFail) {
    Simulator sim({"--normal"});
    ASSERT_TRUE(sim.started());
    // The file exists and is empty before the refused write, so its content afterwards tells
    // whether the write went through.
    toolstest::writeFile(sim.root() + "/sys/test/bytes", "");
    // Order matters here too: setSourceOutputMode sets the mode that getActiveDispMode then
    // reports. A false answer and a negative one both turn into status 1, yet the answer itself is
    // still printed, as "found: false" and "-1" show.
    const CtlCase cases[] = {
        {{"setProperty", "vendor.refused", "on"}, 1, "",
         "setProperty: refused by the caller check: Permission Denial: can't use orvane service pid="},
        {{"writeSysfsBytes", "/sys/test/bytes", "4142"}, 1, "", "refused by the caller check"},
        {{"getBootEnv", "ubootenv.var.nothing"}, 1, "found: false\nvalue: \n", "getBootEnv answered false"},
        {{"getBootEnv", "ubootenv.var.cvbsmode"}, 0, "found: true\nvalue: 576cvbs\n", nullptr},
        {{"getPropertyInt", "vendor.none", "-7"}, 0, "-7\n", nullptr},
        // The treble names of the everyday operations, and the ones binder lacks.
        {{"setSourceOutputMode", "720p60hz"}, 0, "", nullptr},
        {{"getActiveDispMode"}, 0, "done: true\nmode: 720p60hz\n", nullptr},
        {{"setAppInfo", "a", "b", "c"}, 2, "",
         "setAppInfo is a method of IOrvane (treble mode); the daemon runs IOrvaneService (normal mode)"},
        {{"listen"}, 2, "", "its binder interface IOrvaneService has no event"},
        // A negative status is a failure too: this TV takes no 3D.
        {{"set3DMode", "3dlr"}, 1, "-1\n", "set3DMode answered -1"},
        {{"dumpsys", "-b", "get", "ubootenv.var.cvbsmode"}, 0, "get bootenv key:[ubootenv.var.cvbsmode] value:[576cvbs]",
         nullptr},
        {{"debug", "-h"}, 2, "", "debug needs the HIDL service"},
    };
    for (const CtlCase& c : cases) check(sim, c);
    // The refusals must come before the effect: neither the property nor the file may have taken
    // the value.
    EXPECT_EQ(toolstest::readFile(sim.root() + "/dev/__properties__/vendor.refused"), "");
    EXPECT_EQ(toolstest::readFile(sim.root() + "/sys/test/bytes"), "");

    // An admitted uid gets through, and reaches the board's socket without
    // anyone opening up the board's directory first.
    if (geteuid() != 0 || !toolstest::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    // setpriv changes the user and group before it starts orvanectl, so the daemon sees a caller
    // with uid 1013. The call is the very one refused above, which leaves the caller as the
    // difference between the two answers.
    Result media = toolstest::run({"/usr/bin/setpriv", "--reuid=1013", "--regid=1013", "--clear-groups", ORVANECTL_PATH,
                                   "writeSysfsBytes", "/sys/test/bytes", "4142"},
                                  {{"ORVANE_SYSROOT", sim.root().c_str()}, {"ORVANE_LOG", nullptr}});
    EXPECT_EQ(media.status, 0) << media.err;
    EXPECT_EQ(media.out, "true\n");
    // The argument 4142 is hex text for the bytes 0x41 and 0x42, which are "AB".
    EXPECT_EQ(toolstest::readFile(sim.root() + "/sys/test/bytes"), "AB");
}

TEST(OrvanectlTest, AnswersOfSeveralValuesAreLabelledAndRawKeepsTheBareValues) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    // Each command is run twice, plain and with --raw; labelled and raw are the beginnings of the
    // two outputs.
    struct Case {
        std::vector<std::string> args;
        const char* labelled;
        const char* raw;
    };
    // Raw output keeps one line per value even where the value is empty: the three line feeds
    // after "0" in the first case end the type and the empty socType and defaultUI. The overscan
    // texts stop at "cut0: " because the number after it is not pinned.
    const Case cases[] = {
        {{"getDroidDisplayInfo"},
         "result: OK\ntype: 0\nsocType: \ndefaultUI: \nfb0w: 0\nfb0h: 0\nfb0bits: 0\nfb0trip: 0\nfb1w: 0\nfb1h: 0\n"
         "fb1bits: 0\nfb1trip: 0\n",
         "OK\n0\n\n\n0\n0\n0\n0\n0\n0\n0\n0\n"},
        {{"sinkSupportDolbyVision"},
         "result: OK\nmode: 2160p60hz,DV_RGB_444_8BIT,DV_YCbCr_422_12BIT,LL_YCbCr_422_12BIT,\nsupported: true\n",
         "OK\n2160p60hz,DV_RGB_444_8BIT,DV_YCbCr_422_12BIT,LL_YCbCr_422_12BIT,\ntrue\n"},
        {{"getPosition", "2160p60hz"}, "result: OK\nx: 0\ny: 0\nw: 3840\nh: 2160\n", "OK\n0\n0\n3840\n2160\n"},
        // A byte array and its count; a record keeps its field names either way.
        {{"readHdcpRX14Key", "4"}, "result: OK\nkey: \nsize: 0\n", "OK\n\n0\n"},
        {{"factoryGetOverscan", "0", "0", "0"}, "result: OK\ncut0: ", "OK\ncut0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Result labelled = sim.ctl(c.args);
        std::vector<std::string> rawArgs = c.args;
        // The option has to stand before the method's name, as in the usage line; behind it, it
        // would be in the place of an argument.
        rawArgs.insert(rawArgs.begin(), "--raw");
        Result raw = sim.ctl(rawArgs);
        // rfind with position 0 can match at the start alone, so this tests for a prefix and
        // allows more output to follow.
        EXPECT_EQ(labelled.out.rfind(c.labelled, 0), 0u) << labelled.out;
        EXPECT_EQ(raw.out.rfind(c.raw, 0), 0u) << raw.out;
        // --raw changes the form of the answer, not whether the command succeeded.
        EXPECT_EQ(labelled.status, raw.status);
    }
    // A list: its label, then one item per line.
    Result modes = sim.ctl({"getSupportDispModeList"});
    EXPECT_EQ(modes.out.rfind("result: OK\nmodes:\n  2160p60hz\n  2160p50hz\n", 0), 0u) << modes.out;
    // The raw list has neither the "modes:" label nor the indent, so each line is a mode name as
    // it stands.
    EXPECT_EQ(sim.ctl({"--raw", "getSupportDispModeList"}).out.rfind("OK\n2160p60hz\n2160p50hz\n", 0), 0u);
    // A lone value gets no label even without --raw: just "OK", not "result: OK".
    EXPECT_EQ(sim.ctl({"setActiveDispMode", "1080p60hz"}).out, "OK\n");
}

TEST(OrvanectlTest, ListAndHelpNeedNoDaemonAndMatchWhatTheDaemonSays) {
    for (bool treble : {true, false}) {
        SCOPED_TRACE(treble ? "treble" : "normal");
        Simulator sim(treble ? std::vector<std::string>{} : std::vector<std::string>{"--normal"});
        ASSERT_TRUE(sim.started());
        // The daemon's answers are taken first, as the yardstick for what orvanectl prints below
        // from its own table.
        Result live = sim.ctl({"list"});
        Result liveHelp = sim.ctl({"help", "getPosition"});
        ASSERT_EQ(live.status, 0) << live.err;
        toolstest::TempDir root;
        // Without a daemon the stored property tells the mode. Unset means treble, so the file is
        // needed for normal mode alone.
        if (!treble) toolstest::writeFile(root / "data/property/persist.vendor.orvane.treble", "false");
        toolstest::Env env = {{"ORVANE_SYSROOT", root.path().c_str()}, {"ORVANE_LOG", nullptr}};
        // This root has no daemon in it, so the list cannot come from the simulator that is still
        // running under its own root.
        Result own = toolstest::run({ORVANECTL_PATH, "list"}, env);
        EXPECT_EQ(own.status, 0) << own.err;
        // The two lists must agree byte for byte. A method added or changed in the daemon but not
        // in orvanectl's table, or the other way round, fails here.
        EXPECT_EQ(own.out, live.out);
        // The note goes to standard error, which keeps standard output equal to the live list and
        // fit for a script to read.
        EXPECT_NE(own.err.find(std::string("no daemon answers; from orvanectl's own table of ") +
                               (treble ? "IOrvane (treble mode)" : "IOrvaneService (normal mode)")),
                  std::string::npos)
            << own.err;
        Result help = toolstest::run({ORVANECTL_PATH, "help", "getPosition"}, env);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out, liveHelp.out);
        // A call still needs the daemon.
        EXPECT_EQ(toolstest::run({ORVANECTL_PATH, "getPosition", "1080p60hz"}, env).status, 3);
    }
}

TEST(OrvanectlTest, DebugOnTrebleGivesTheReportDumpsysGivesInNormalMode) {
    Simulator treble;
    Simulator normal({"--normal"});
    ASSERT_TRUE(treble.started());
    ASSERT_TRUE(normal.started());
    // The first ask is empty, the bare command; the last pairs an option the report does not know
    // with one it does.
    const std::vector<std::vector<std::string>> asks = {
        {}, {"-d"}, {"-h"}, {"-b", "get", "ubootenv.var.outputmode"}, {"-dms"}, {"unknown", "-h"}};
    for (const std::vector<std::string>& ask : asks) {
        std::string name;
        for (const std::string& a : ask) name += a + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> debug = {"debug"}, dumpsys = {"dumpsys"};
        debug.insert(debug.end(), ask.begin(), ask.end());
        dumpsys.insert(dumpsys.end(), ask.begin(), ask.end());
        Result d = treble.ctl(debug);
        // Two daemons with a root each, so both commands start from the same fresh state and their
        // reports can be compared whole.
        Result n = normal.ctl(dumpsys);
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(n.status, 0) << n.err;
        // Two empty reports would be equal as well, so the comparison below needs this check.
        EXPECT_FALSE(d.out.empty());
        EXPECT_EQ(d.out, n.out);
    }
    // Without arguments: the display report, not nothing.
    EXPECT_EQ(treble.ctl({"debug"}).out.find("\ndisplay type: 2 [0:none 1:tablet 2:mbox 3:tv], soc type:"), 0u);
    // The bare command stands for -d, so both must print the same text.
    EXPECT_EQ(treble.ctl({"debug"}).out, treble.ctl({"debug", "-d"}).out);

    // Options repeated without end: the text stays bounded, cut at a line end.
    std::vector<std::string> many = {"debug"};
    // 400 times the help text would be far longer than the bound, which forces the cut.
    many.insert(many.end(), 400, "-h");
    Result cut = treble.ctl(many);
    EXPECT_EQ(cut.status, 0) << cut.err;
    // The bound of 65536 bytes covers the whole output, the line that tells of the cut included.
    EXPECT_LE(cut.out.size(), 64u * 1024);
    EXPECT_NE(cut.out.find("\n[report cut: "), std::string::npos);
    EXPECT_EQ(cut.out.back(), '\n');
}

TEST(OrvanectlTest, BytesAreHexTextOrAFile) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    std::string target = sim.root() + "/sys/test/bytes";
    toolstest::TempDir dir;
    toolstest::writeFile(dir / "payload", std::string("\x01\x02\xfe\xff", 4));
    // input is what orvanectl finds on its standard input; it matters for "@-", which reads the
    // bytes from there.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string written;
    };
    // Hex may be in either case, run together or split by colons, with or without 0x; commas mean
    // decimal, so "72,101,0" is 'H', 'e' and a zero byte. A count behind the bytes limits the
    // write: 0x41:42:43 with 2 writes "AB". Expected texts with a zero byte need their length
    // spelled out, or the string would end at the zero.
    const Case cases[] = {
        {{"writeSysfsBin", "/sys/test/bytes", "0a0B0c"}, "", "\x0a\x0b\x0c"},
        {{"writeSysfsBin", "/sys/test/bytes", "0x41:42:43", "2"}, "", "AB"},
        {{"writeSysfsBin", "/sys/test/bytes", "@" + (dir / "payload")}, "", std::string("\x01\x02\xfe\xff", 4)},
        {{"writeSysfsBin", "/sys/test/bytes", "@-"}, "xyz", "xyz"},
        {{"writeSysfsBin", "/sys/test/bytes", "72,101,0"}, "", std::string("He\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        // Emptied before each case, so that what an earlier case wrote cannot pass for this one's
        // bytes.
        toolstest::writeFile(target, "");
        Result r = sim.ctl(c.args, {}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "OK\n");
        EXPECT_EQ(toolstest::readFile(target), c.written);
    }
    // A known content, so a refused argument that was written in part, or that emptied the file,
    // would show.
    toolstest::writeFile(target, "kept");
    // The reasons in turn: a character that is no hex digit, an odd number of digits, values above
    // 255 and below 0, an empty item, a single digit between colons, an odd number again, and a
    // file that is not there.
    for (const std::string& bad :
         {std::string("0g"), std::string("abc"), std::string("1,256"), std::string("1,-1"), std::string("1,,2"),
          std::string("0:a"), std::string("0a0"), "@" + (dir / "missing")}) {
        SCOPED_TRACE(bad);
        Result r = sim.ctl({"writeSysfsBin", "/sys/test/bytes", bad});
        EXPECT_EQ(r.status, 2);
        // The message names the argument by place and name, whichever of the reasons it was, and
        // the check is made before anything reaches the file.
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
        // An empty root: nothing listens under it, and no property is stored unless the case
        // writes one.
        toolstest::TempDir root;
        if (c.treble != nullptr) toolstest::writeFile(root / "data/property/persist.vendor.orvane.treble", c.treble);
        Result r = toolstest::run({ORVANECTL_PATH, "getActiveDispMode"}, {{"ORVANE_SYSROOT", root.path().c_str()}});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(std::string("no daemon: nothing answers for ") + c.named), std::string::npos) << r.err;
        // The message also names the socket directory inside the given root, which shows a user
        // who set the wrong ORVANE_SYSROOT where orvanectl looked.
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
    // Each line has the form "[name]: [value]". The lines are kept in the order printed, for the
    // check of the sorting below.
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.front(), '[') << line;
        EXPECT_NE(line.find("]: ["), std::string::npos) << line;
        lines.push_back(line);
    }
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    // The value of 92 characters is one over the limit of 91. ro.product.model already has its
    // value in the simulator, so setting it again is refused, and "../escape" must not be taken as
    // a path out of the property directory.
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
    // listen runs until the daemon goes, so it is started as a process beside the test instead of
    // being run to its end.
    Process listen({ORVANECTL_PATH, "listen"}, {{"ORVANE_SYSROOT", sim.root().c_str()}, {"ORVANE_LOG", nullptr}});
    std::string seen;
    // The sink is unplugged after this line has appeared, because an event sent before the
    // listener is ready would be missed and the wait below would run out.
    ASSERT_TRUE(listen.waitForLine("listening for events", 10000, &seen)) << listen.errors();
    EXPECT_EQ(sim.say("unplug"), "unplugged");
    EXPECT_TRUE(listen.waitForLine("event 2: HDMI sink removed or powered off", 10000, &seen)) << seen;
    // SIGTERM is an orderly end for the simulator, hence its status 0; it is waited for first, so
    // the daemon is surely gone when listen is checked.
    sim.process().signal(SIGTERM);
    EXPECT_EQ(sim.process().wait(10000), 0);
    // The same status as when no daemon answers at all.
    EXPECT_EQ(listen.wait(10000), 3);
    // One line of its own, none of the transport's.
    EXPECT_EQ(listen.errors(), "orvanectl: the daemon went away\n");
}

// A path without a slash comes back whole: rfind then gives npos, and substr takes everything.
std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(OrvanectlTest, BashCompletesEveryProgramsWords) {
    // A TV without 4K, so the mode names offered with the daemon differ from those offered without
    // it.
    Simulator sim({"--profile", "tv1080p"});
    ASSERT_TRUE(sim.started());
    toolstest::TempDir dir;
    // The image supplies the variable names for the two orvane-envimage cases at the end of the
    // table.
    Result made =
        toolstest::run({ORVANE_ENVIMAGE_PATH, "new", dir / "env.img", "bootcmd=run storeboot", "outputmode=1080p60hz"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The completion and the words under test use bare program names. The directories of the
    // programs under test come first, so an installed copy further along PATH is not taken
    // instead.
    std::string path = dirOf(ORVANECTL_PATH) + ":" + dirOf(ORVANED_PATH) + ":" + dirOf(ORVANE_SIM_PATH) + ":" +
                       dirOf(ORVANE_ENVIMAGE_PATH) + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
    // The completion the program's name is bound to, run on the words.
    auto complete = [&](const std::string& words, int index, const std::string& root) {
        // Sets COMP_WORDS and COMP_CWORD as bash does when Tab is pressed. "complete -p" prints
        // the binding of the first word and sed cuts out the name after -F, so a program bound to
        // the wrong function fails here. The function leaves its offers in COMPREPLY, printed one
        // per line; the test for an empty array is needed because printf without arguments would
        // still print an empty line.
        std::string script = std::string("source ") + ORVANE_SOURCE_DIR +
                             "/dist/orvanectl.bash-completion; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                             std::to_string(index) +
                             "; f=$(complete -p ${COMP_WORDS[0]} | sed 's/.*-F \\([^ ]*\\) .*/\\1/'); $f; "
                             "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\"";
        // ORVANE_SYSROOT decides whether the completion finds the simulator's daemon or an empty
        // root.
        Result r = toolstest::run({"/bin/bash", "-c", script}, {{"PATH", path.c_str()}, {"ORVANE_SYSROOT", root.c_str()}});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    toolstest::TempDir noDaemon;
    // index counts from 0 with the program's name as word 0, so it is 1 for the word right behind
    // it. expected is the complete output, which fixes the order of the offers and lets "" mean
    // that none is made.
    struct Case {
        std::string words;
        int index;
        bool withDaemon;
        std::string expected;
    };
    // Variable names come from the image given on the line: set offers "outputmode=" with the sign
    // ready for the value, get offers the bare "bootcmd". Its index is 4, because -n counts as a
    // word.
    const Case cases[] = {
        {"orvanectl getPropertyB", 1, true, "getPropertyBoolean\n"},
        {"orvanectl setSo", 1, true, "setSourceOutputMode\n"},
        {"orvanectl lis", 1, true, "list\nlisten\n"},
        {"orvanectl --raw getActive", 2, true, "getActiveDispMode\n"},
        {"orvanectl getprop persist.vendor.orvane.t", 2, true, "persist.vendor.orvane.treble\n"},
        {"orvanectl help getPos", 2, true, "getPosition\n"},
        {"orvanectl debug -d", 2, true, "-d\n-dms\n"},
        {"orvanectl dumpsys -b g", 3, true, "get\n"},
        // Mode names: the connected sink's (this TV has no 4K), else every mode known.
        {"orvanectl setActiveDispMode 1080p6", 2, true, "1080p60hz\n"},
        {"orvanectl setActiveDispMode 2160p6", 2, true, ""},
        {"orvanectl setActiveDispMode 2160p6", 2, false, "2160p60hz\n"},
        {"orvanectl checkAtt", 1, false, "checkAttestationKey\n"},
        {"orvaned --l", 1, false, "--log\n"},
        {"orvaned --log s", 2, false, "stderr\nsyslog\n"},
        {"orvane-sim --profile tv4", 2, false, "tv4kHdrDolbyVision\ntv4k\n"},
        {"orvane-sim --profile tv1080_lg", 2, false, "tv1080_lg_2015\n"},
        {"orvane-sim --no", 1, false, "--normal\n"},
        {"orvane-envimage s", 1, false, "set\n"},
        {"orvane-envimage n", 1, false, "new\n"},
        {"orvane-envimage set " + (dir / "env.img") + " out", 3, false, "outputmode=\n"},
        {"orvane-envimage get -n " + (dir / "env.img") + " b", 4, false, "bootcmd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(complete(c.words, c.index, c.withDaemon ? sim.root() : noDaemon.path()), c.expected);
    }
}

}  // namespace
