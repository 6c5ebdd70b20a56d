// orvane-sim as a process: its options, its ways out, its prompt, when it
// says the daemon started, and sinks from EDID files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"
#include "Simulator.h"
#include "platform/DisplayAttributes.h"

namespace {

using toolstest::Process;
using toolstest::Result;
using toolstest::Simulator;
using toolstest::TempDir;

std::string edidPath(const std::string& name) { return std::string(ORVANE_SOURCE_DIR) + "/data/edid/" + name + ".bin"; }

// The hex dump many tools print: a heading, 16 bytes a line, a blank line
// between blocks, then the decoded text.
std::string hexDump(const std::string& bytes) {
    std::string out = "edid-decode (hex):\n\n";
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        // Without the cast, a byte such as 0xff could become a negative int, print as ffffffff and
        // be cut to "fff" by the four-byte buffer.
        snprintf(two, sizeof(two), "%02x", static_cast<unsigned char>(bytes[i]));
        out += two;
        // Byte 15 ends the first line; byte 127 ends the eighth, and the next step adds the blank
        // line after the block.
        out += (i % 16 == 15) ? "\n" : " ";
        if (i % 128 == 127) out += "\n";
    }
    return out + "----------------\n\nBlock 0, Base EDID:\n  EDID Structure Version & Revision: 1.3\n";
}

TEST(SimulatorTest, OptionsAreCheckedBeforeABoardExists) {
    TempDir dir;
    std::string edid = toolstest::readFile(edidPath("tv1080_lg_2015"));
    ASSERT_EQ(edid.size(), 256u);
    toolstest::writeFile(dir / "cut.bin", edid.substr(0, 200));
    toolstest::writeFile(dir / "half.bin", edid.substr(0, 128));
    toolstest::writeFile(dir / "text.bin", "not an EDID\n");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"--profile", "nosuch"}, "no profile \"nosuch\""},
        {{"--clock-scale", "0"}, "--clock-scale takes a positive number, not \"0\""},
        {{"--clock-scale", "-1"}, "--clock-scale takes a positive number"},
        {{"--clock-scale", "fast"}, "--clock-scale takes a positive number"},
        {{"--clock-scale", "inf"}, "--clock-scale takes a positive number"},
        {{"--edid", dir / "missing.bin"}, "No such file or directory"},
        {{"--edid", dir / "cut.bin"}, "an EDID is made of 128-byte blocks; 200 bytes are not"},
        {{"--edid", dir / "half.bin"}, "the base block announces 1 extension block but 0 follow (cut short?)"},
        {{"--edid", dir / "text.bin"}, "neither a raw EDID nor a hex dump of one"},
        {{"--profile", "tv4k", "--edid", edidPath("tv1080_lg_2015")}, "give one"},
        {{"--tvv"}, "unknown option \"--tvv\""},
        {{"--trace-json"}, "--trace-json needs a FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {ORVANE_SIM_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = toolstest::run(argv, {}, "", 10000);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Nothing started: no board, no daemon.
        EXPECT_EQ(r.out, "");
    }
    Result list = toolstest::run({ORVANE_SIM_PATH, "--list-profiles"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.find("tv4kHdrDolbyVision\ntv4k\ntv1080p\ntv720p\nrepeater\nnone\n"), 0u) << list.out;
    EXPECT_NE(list.out.find("tv2160_dv_hdmi21_lg_2022\n"), std::string::npos);
}

// The trace asked for with --trace-json is written on each of them, before
// the board goes.
TEST(SimulatorTest, TheBoardGoesOnEveryWayOut) {
    enum How { QUIT, END_OF_INPUT, SIGNAL_TERM, SIGNAL_INT, SIGNAL_HUP };
    for (How how : {QUIT, END_OF_INPUT, SIGNAL_TERM, SIGNAL_INT, SIGNAL_HUP}) {
        SCOPED_TRACE(how);
        TempDir dir;
        Simulator sim({"--trace-json", dir / "trace.json"});
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(toolstest::exists(sim.root()));
        switch (how) {
            case QUIT: sim.process().write("quit\n"); break;
            case END_OF_INPUT: sim.process().closeInput(); break;
            case SIGNAL_TERM: sim.process().signal(SIGTERM); break;
            case SIGNAL_INT: sim.process().signal(SIGINT); break;
            case SIGNAL_HUP: sim.process().signal(SIGHUP); break;
        }
        EXPECT_EQ(sim.process().wait(10000), 0);
        EXPECT_FALSE(toolstest::exists(sim.root()));
        EXPECT_FALSE(toolstest::exists(sim.root() + ".gone"));
        // The daemon's boot is in it, on the daemon's thread.
        nlohmann::json trace = nlohmann::json::parse(toolstest::readFile(dir / "trace.json"), nullptr, false);
        ASSERT_FALSE(trace.is_discarded());
        bool daemonThread = false, modeWritten = false;
        for (const nlohmann::json& e : trace["traceEvents"]) {
            daemonThread = daemonThread || (e["ph"] == "M" && e["args"]["name"] == "orvaned");
            modeWritten = modeWritten || (e["name"] == "WRITE" && e["args"]["path"] == DISPLAY_HDMI_MODE);
        }
        EXPECT_TRUE(daemonThread);
        EXPECT_TRUE(modeWritten);
    }
}

// The driver files are the board's own, in the simulator's process: other
// processes read them through the daemon.
std::string driverFile(Simulator& sim, const std::string& path) {
    Result r = sim.ctl({"--raw", "readSysfs", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.compare(0, 3, "OK\n") == 0 ? r.out.substr(3) : r.out;
}

TEST(SimulatorTest, CommandsWithWrongWordsChangeNothing) {
    Simulator sim;
    ASSERT_TRUE(sim.started());
    std::string policy = driverFile(sim, "/sys/class/tv/policy_fr_auto");
    // The starting value has to be known: "policy 7" and "policy 1 2" below must leave it at 2,
    // and the last check compares against it.
    ASSERT_EQ(policy, "2\n");
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"play abc", "play: FPS is a positive number of frames per second (such as 23.976), not \"abc\""},
        {"play -24", "play: FPS is a positive number"},
        {"play 0", "play: FPS is a positive number"},
        {"policy 7", "policy: 0 (off), 1 (pulldown) or 2 (force switch), not \"7\""},
        {"sleep soon", "sleep: MS is a whole number of milliseconds up to 60000, not \"soon\""},
        {"plug nosuch", "no profile \"nosuch\""},
        {"plug-edid /nonexistent.bin", "plug-edid: cannot use /nonexistent.bin as an EDID"},
        {"policy 1 2", "policy: too many words; type help"},
        {"unplug now", "unknown command \"unplug now\"; type help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The answer must begin with the expected text. say reads one line per command, so a
        // command that printed two would also upset the case after it.
        EXPECT_EQ(sim.say(c.command).find(c.answer), 0u);
    }
    // Nothing was played, plugged or set in the meantime.
    sim.process().write("trace\nmode\n");
    // The answer to mode comes after the trace, so waiting for it collects the whole trace, along
    // with the mode line itself.
    std::string trace;
    ASSERT_TRUE(sim.process().waitForLine("display mode: ", 10000, &trace));
    EXPECT_EQ(trace.find("FRAME_RATE"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("UEVENT /devices/virtual/bxhdmitx/bxhdmitx0/hdmi"), std::string::npos) << trace;
    EXPECT_NE(trace.find("display mode: 2160p60hz\n"), std::string::npos) << trace;
    EXPECT_EQ(driverFile(sim, "/sys/class/tv/policy_fr_auto"), policy);
}

TEST(SimulatorTest, APromptOnATerminalOnly) {
    Simulator onTerminal({}, Process::Terminal::YES);
    ASSERT_TRUE(onTerminal.started());
    std::string line;
    onTerminal.process().write("mode\n");
    ASSERT_TRUE(onTerminal.process().readLine(&line, 10000));
    // The prompt has no line feed, so it waits in the buffer and the answer is joined to it.
    // readLine is used here because say would strip the prompt.
    EXPECT_EQ(line, "orvane-sim> display mode: 2160p60hz");

    Simulator onPipe;
    ASSERT_TRUE(onPipe.started());
    onPipe.process().write("mode\n");
    ASSERT_TRUE(onPipe.process().readLine(&line, 10000));
    EXPECT_EQ(line, "display mode: 2160p60hz");
}

TEST(SimulatorTest, TheDaemonAnswersOnceItIsSaidToHaveStarted) {
    // Each option gets a fresh daemon, so that its first call is tested both times.
    for (const char* mode : {"--tv", "--normal"}) {
        SCOPED_TRACE(mode);
        Simulator sim({mode});
        ASSERT_TRUE(sim.started());
        // The very first call, with no retry.
        Result r = sim.ctl({"getActiveDispMode"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The error-priority lines a start prints though nothing is wrong, as the
// README lists them: the boot-video watch's two, and in treble mode the
// absent optional plug-in. Any other error line at start is a fault.
TEST(SimulatorTest, AStartLogsOnlyTheKnownErrorLines) {
    const std::string recovery = "E Orvane: recovery running state is:stopped!\n";
    const std::string watchEnd = "E Orvane: recovery  or bootvideo end\n";
    const std::string plugIn =
        "E OrvaneService: open liboptimization.so failliboptimization.so: cannot open shared object file: No such "
        "file or directory\n";
    struct Case {
        std::vector<std::string> args;
        std::multiset<std::string> expected;
    };
    const Case cases[] = {
        {{}, {recovery, watchEnd, plugIn}},
        {{"--normal"}, {recovery, watchEnd}},
        {{"--tv"}, {recovery, watchEnd, plugIn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "set-top box" : c.args[0]);
        Simulator sim(c.args);
        ASSERT_TRUE(sim.started());
        // Long enough, on the fast clock, for the boot watches to end; sleep
        // answers nothing, the mode after it does.
        sim.process().write("sleep 500\n");
        EXPECT_FALSE(sim.say("mode").empty());
        sim.process().closeInput();
        EXPECT_EQ(sim.process().wait(10000), 0);
        std::multiset<std::string> errors;
        std::istringstream in(sim.process().errors());
        for (std::string line; std::getline(in, line);) {
            // MM-DD HH:MM:SS.mmm  PID  TID P TAG: text
            size_t at = line.find(" E ");
            if (at != std::string::npos && at < 40) errors.insert(line.substr(at + 1) + "\n");
        }
        EXPECT_EQ(errors, c.expected);
    }
}

TEST(SimulatorTest, AnyTvFromItsEdid) {
    // The EDID of a real 1080p TV: its modes in EDID order, the first DTD marked.
    Simulator sim({"--edid", edidPath("tv1080_lg_2015")});
    ASSERT_TRUE(sim.started());
    Result modes = sim.ctl({"--raw", "getSupportDispModeList"});
    EXPECT_EQ(modes.out,
              "OK\n1080p60hz\n1080p50hz\n720p60hz\n720p50hz\n1080i60hz\n1080i50hz\n480p60hz\n576p50hz\n1080p24hz\n"
              "1080p25hz\n1080p30hz\n576i50hz\n");
    EXPECT_EQ(driverFile(sim, "/sys/class/bxhdmitx/bxhdmitx0/preferred_mode"), "1080p60hz\n");
    // No deep colour on this set (readSysfs drops the line feeds).
    EXPECT_EQ(driverFile(sim, "/sys/class/bxhdmitx/bxhdmitx0/dc_cap"), "422,12bit422,10bit422,8bit444,8bitrgb,8bit\n");

    // plug-edid takes a hex dump as well.
    TempDir dir;
    toolstest::writeFile(dir / "tv720.txt", hexDump(toolstest::readFile(edidPath("tv720_panasonic_2014"))));
    EXPECT_EQ(sim.say("plug-edid " + (dir / "tv720.txt")), "plugged tv720.txt");
    EXPECT_EQ(driverFile(sim, "/sys/class/bxhdmitx/bxhdmitx0/preferred_mode"), "720p50hz\n");
    toolstest::writeFile(dir / "cut.bin", toolstest::readFile(edidPath("tv2160_dv_sony_2020")).substr(0, 250));
    EXPECT_EQ(sim.say("plug-edid " + (dir / "cut.bin")).find("plug-edid: cannot use " + (dir / "cut.bin") +
                                                             " as an EDID: an EDID is made of 128-byte blocks"),
              0u);
    EXPECT_EQ(driverFile(sim, "/sys/class/bxhdmitx/bxhdmitx0/preferred_mode"), "720p50hz\n");
}

TEST(SimulatorTest, AStormOfPlugsReachesTheDaemonWhole) {
    Simulator sim({"--profile", "none"});
    ASSERT_TRUE(sim.started());
    // All at once: the simulator raises them faster than the daemon's event
    // thread handles a plug.
    constexpr int kPairs = 200;
    std::string commands;
    // A pair is 13 + 7 = 20 bytes, so 200 pairs make 4000, which fits into a Linux pipe of the
    // default size in a single write.
    for (int i = 0; i < kPairs; i++) commands += "plug tv1080p\nunplug\n";
    sim.process().write(commands + "mode\n");
    // mode is the last command, so its answer means that the simulator has worked through all the
    // plugs; only the daemon may still be behind. Reading up to it also empties the output pipe of
    // the answers in between.
    ASSERT_TRUE(sim.process().waitForLine("display mode: ", 60000));

    // Counts over the whole log since the start, as errors() returns everything so far. The line
    // feed in the pattern leaves out a last line that has only partly arrived.
    auto heard = [&sim](const std::string& state) {
        const std::string line = "HDCP TX switch_name: hdmi ,switch_state: " + state + "\n";
        std::string log = sim.process().errors();
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) count++;
        return count;
    };
    // Ends early once 400 lines are there, or after about 60 seconds of sleeping.
    for (int waited = 0; waited < 60000 && heard("1") + heard("0") < 2 * kPairs; waited += 100) {
        usleep(100 * 1000);
    }
    // The loop looks at the sum alone, and 201 plugs with 199 unplugs would satisfy it too, so
    // each count is checked by itself.
    EXPECT_EQ(heard("1"), kPairs);
    EXPECT_EQ(heard("0"), kPairs);
    // In the order raised: the last one heard is the unplug.
    const std::string prefix = "HDCP TX switch_name: hdmi ,switch_state: ";
    std::string log = sim.process().errors();
    size_t last = log.rfind(prefix);
    ASSERT_NE(last, std::string::npos);
    // Two characters, the state and its line feed, so that a longer value beginning with 0 does
    // not pass.
    EXPECT_EQ(log.substr(last + prefix.size(), 2), "0\n");
}

}  // namespace
