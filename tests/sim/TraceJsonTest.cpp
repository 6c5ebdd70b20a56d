/*
 * Checks that operations recorded on the simulated board survive the trip into trace-event JSON
 * and back. Exported text goes through parse(), which separates operations from thread names, and
 * expectSameAs() then compares them with the recorded events field by field. Paths and data are
 * read through bytesOf(), since an export may hold them as text or as hex. The traces come from a
 * live hot-plug, from hand-built events with awkward bytes, and from the simulator's own command
 * writing a host file.
 */
#include "sim/TraceJson.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "os/Log.h"
#include "os/ThreadName.h"
#include "sim/SimScenario.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using nlohmann::json;

// Two digits make one byte, so "c3a9" gives the bytes C3 and A9. A last digit without a partner is
// dropped, and std::stoi throws on a pair it cannot read as a number.
std::string unhex(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// The bytes an export kept under key, as text or as hex; "(absent)" when
// neither is there.
std::string bytesOf(const json& args, const std::string& key) {
    if (args.contains(key)) return args.at(key).get<std::string>();
    if (args.contains(key + "_hex")) return unhex(args.at(key + "_hex").get<std::string>());
    return "(absent)";
}

// Metadata events do not count as operations, so the operations line up index by index with the
// recorded trace.
struct Export {
    std::vector<json> operations;
    std::map<pid_t, std::string> threadNames;
};

// Throws on text that is not JSON and on an event lacking a required key, so a malformed export
// fails a test instead of passing as an empty one.
Export parse(const std::string& text) {
    Export out;
    json doc = json::parse(text);
    for (const json& event : doc.at("traceEvents")) {
        // Phase "M" marks metadata in the trace-event format; of these, only thread names are
        // kept.
        if (event.at("ph") == "M") {
            if (event.at("name") == "thread_name") {
                out.threadNames[event.at("tid").get<pid_t>()] = event.at("args").at("name").get<std::string>();
            }
        } else {
            out.operations.push_back(event);
        }
    }
    return out;
}

// Every operation of the trace, in its order, with its time, thread, path and
// data; a sleep lasting as long as it held its thread.
void expectSameAs(const std::vector<sim::TraceEvent>& trace, const Export& exported) {
    // Keeps the indexing below in range. A failure leaves this function only, and the calling test
    // goes on.
    ASSERT_EQ(exported.operations.size(), trace.size());
    std::map<pid_t, std::string> firstNames;
    uint64_t previous = 0;
    for (size_t i = 0; i < trace.size(); i++) {
        const sim::TraceEvent& e = trace[i];
        const json& event = exported.operations[i];
        SCOPED_TRACE("operation " + std::to_string(i) + ": " + sim::traceOpName(e.op) + " " + e.path);
        EXPECT_EQ(event.at("name"), sim::traceOpName(e.op));
        EXPECT_EQ(event.at("tid").get<pid_t>(), e.tid);
        EXPECT_EQ(event.at("ts").get<uint64_t>(), e.atUs);
        // Equal times are allowed, as two operations can fall in the same microsecond; going
        // backwards is not.
        EXPECT_GE(e.atUs, previous);
        previous = e.atUs;
        const json& args = event.at("args");
        // An empty path has to be left out of the export, not written as an empty string.
        EXPECT_EQ(bytesOf(args, "path"), e.path.empty() ? "(absent)" : e.path);
        // A write must carry its data even when that is empty: a missing key would read as
        // "(absent)" and fail against "". For other operations, empty data is not checked.
        if (e.op == sim::TraceEvent::WRITE || !e.data.empty()) {
            EXPECT_EQ(bytesOf(args, "data"), e.data);
        }
        EXPECT_EQ(args.at("result").get<long>(), e.result);
        if (e.op == sim::TraceEvent::SLEEP) {
            EXPECT_EQ(event.at("ph"), "X");
            // The duration is the time the sleep really took, while asked_us is the time
            // requested; the two may differ.
            EXPECT_EQ(event.at("dur").get<uint64_t>(), e.durUs);
            EXPECT_EQ(args.at("asked_us").get<uint64_t>(), e.amount);
        } else {
            EXPECT_EQ(event.at("ph"), "i");
        }
        // emplace() keeps the first name seen for a thread, so one renamed during the trace is
        // expected under its earlier name.
        firstNames.emplace(e.tid, e.thread);
    }
    // Comparing whole maps also catches a name exported for a thread that has no operation in the
    // trace.
    EXPECT_EQ(exported.threadNames, firstNames);
}

// A hot-plug the display manager follows on its event thread, with the
// pauses of the mode switch, while the test's thread plugs.
TEST(TraceJsonTest, HotPlugExportHoldsTheTraceItCameFrom) {
    testsupport::DisplayBoard b(sim::profiles::tv4k(), {"cvbsmode=576cvbs"});
    b.start();
    os::LogCapture log;
    b.hdmi.unplug();
    // Waiting for the end of this switch keeps it from overlapping the one the plug starts, and
    // the second wait makes sure both are over before the trace is taken.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("set output mode:576cvbs done\n") == 1; }));
    b.hdmi.plug(sim::profiles::tv1080p());
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("set output mode:1080p60hz done\n") == 1; }));

    // One snapshot serves both the export and the comparison, so operations recorded later cannot
    // make them differ.
    std::vector<sim::TraceEvent> trace = b.board.trace();
    Export exported = parse(sim::traceJson(trace, getpid()));
    expectSameAs(trace, exported);

    // The switch ran on the transmitter's event thread, under its name, and
    // each of its pauses ends before that thread's next operation.
    int switchSleeps = 0;
    for (size_t i = 0; i < trace.size(); i++) {
        if (trace[i].op != sim::TraceEvent::SLEEP || trace[i].thread != "hdcptx-events") continue;
        switchSleeps++;
        // Only the thread's next operation matters, so the search stops at the first match. A
        // sleep at 1000 lasting 500 needs it at 1500 or later; a sleep that is the thread's last
        // has nothing to meet.
        for (size_t j = i + 1; j < trace.size(); j++) {
            if (trace[j].tid != trace[i].tid) continue;
            EXPECT_GE(trace[j].atUs, trace[i].atUs + trace[i].durUs) << "sleep " << i << " against " << j;
            break;
        }
    }
    // Without this, the loop would pass unnoticed if no sleep carried that thread name.
    EXPECT_GT(switchSleeps, 0);
    EXPECT_EQ(exported.threadNames.at(sim::Board::currentThread()), os::threadName());
}

// Data is outside input: whatever bytes it holds, the file is JSON and gives
// them back.
TEST(TraceJsonTest, AnyBytesMakeValidJsonThatGivesThemBack) {
    struct Case {
        std::string path, data;
        const char* dataKey;  // where the data goes
    };
    // Control characters, quotes and valid UTF-8 stay text. The byte FF, or a lone C3 that starts
    // a sequence and never ends it, forces hex. Explicit lengths keep the zero bytes, which would
    // otherwise end the strings early.
    const std::vector<Case> cases = {
        {"/sys/class/display/mode", std::string("a\nb\"c\\d\x01\x1f\t\x7f") + "\xc3\xa9", "data"},
        {"/sys/class/display/mode", std::string("a\n\"\\\xff", 5), "data_hex"},
        {std::string("/dev/\xff\x00x", 8), std::string("\0\xc3", 2), "data_hex"},
        {"/sys/class/amhdmitx/amhdmitx0/avmute", "", "data"},
    };
    std::vector<sim::TraceEvent> trace;
    for (const Case& c : cases) {
        sim::TraceEvent e = sim::traceEvent(sim::TraceEvent::WRITE, c.path, static_cast<long>(c.data.size()), 0);
        e.data = c.data;
        e.tid = 4242;
        e.thread = "bad\xffname";
        trace.push_back(e);
    }
    std::string text = sim::traceJson(trace, 7);
    Export exported;
    ASSERT_NO_THROW(exported = parse(text));
    ASSERT_EQ(exported.operations.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const json& args = exported.operations[i].at("args");
        EXPECT_TRUE(args.contains(cases[i].dataKey)) << i;
        EXPECT_EQ(bytesOf(args, "data"), cases[i].data) << i;
        EXPECT_EQ(bytesOf(args, "path"), cases[i].path) << i;
    }
    // The thread name has no separate hex key: one that is not valid UTF-8 appears as hex digits
    // in the usual place.
    EXPECT_EQ(unhex(exported.threadNames.at(4242)), "bad\xffname");
}

std::string run(sim::SimScenario& scenario, const std::string& line) {
    std::ostringstream out;
    scenario.command(line, out);
    return out.str();
}

// A file that cannot be opened reads as empty, which parse() then rejects by throwing.
std::string readHostFile(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

// "trace json FILE" writes what came since the last trace, like "trace";
// a file it cannot write leaves that mark where it was.
TEST(TraceJsonTest, SimulatorCommandWritesTheOperationsSinceTheLastTrace) {
    sim::SimOptions options;
    sim::SimScenario scenario(options);
    // mkdtemp() replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/orvane-trace-json.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/trace.json";

    EXPECT_EQ(run(scenario, "trace json"), "trace json: which FILE?\n");
    std::string unwritable = std::string(dir) + "/missing/trace.json";
    EXPECT_EQ(run(scenario, "trace json " + unwritable),
              "trace json: cannot write " + unwritable + ": No such file or directory\n");
    // The next export must hold everything recorded so far, which shows that the two failed
    // commands did not move the mark.
    uint64_t bootOps = scenario.board().traceRecorded();
    EXPECT_EQ(run(scenario, "trace json " + file), "wrote " + std::to_string(bootOps) + " operations to " + file + "\n");
    EXPECT_EQ(parse(readHostFile(file)).operations.size(), bootOps);

    run(scenario, "unplug");
    std::vector<sim::TraceEvent> unplug = scenario.board().traceSince(bootOps);
    EXPECT_EQ(run(scenario, "trace json " + file),
              "wrote " + std::to_string(unplug.size()) + " operations to " + file + "\n");
    expectSameAs(unplug, parse(readHostFile(file)));
    // The JSON export moved the mark that plain "trace" uses too, so nothing is left to print.
    EXPECT_EQ(run(scenario, "trace"), "");

    // rmdir() removes only an empty directory, so the file goes first.
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace
