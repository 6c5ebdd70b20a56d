// orvane-sim: the daemon's own serving code, in process, on a simulated box.
//
//   orvane-sim [--profile NAME | --edid FILE] [--tv] [--normal] [--clock-scale S] [--board DIR]
//              [--trace-json FILE]
//
// --board DIR starts on a board directory (made when missing) and keeps it
// at the end, so a second run is the same box rebooted.
//
// Commands come on standard input; "help" lists them. The board's directory
// goes on every way out: quit, the end of the input, SIGINT, SIGTERM, SIGHUP.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "daemon/OrvaneMain.h"
#include "os/ThreadName.h"
#include "sim/SimScenario.h"
#include "sim/SinkProfiles.h"
#include "sim/ImageFiles.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: orvane-sim [--profile NAME | --edid FILE] [--tv] [--normal] [--clock-scale S] [--board DIR]\n"
    "                  [--trace-json FILE]\n"
    "\n"
    "Runs the daemon in this process on a simulated set-top box (or TV) and takes\n"
    "commands on standard input (type help).\n"
    "\n"
    "  --profile NAME     the sink connected at power-on: tv4kHdrDolbyVision (default),\n"
    "                     tv4k, tv1080p, tv720p, repeater, none, or a real TV by its\n"
    "                     EDID's name (orvane-sim --list-profiles)\n"
    "  --edid FILE        the sink whose EDID is in FILE: raw bytes (Linux shows a\n"
    "                     connected TV's at /sys/class/drm/*/edid) or a hex dump\n"
    "  --tv               the board is a TV, not a set-top box\n"
    "  --normal           normal mode: the binder interface instead of HIDL\n"
    "  --clock-scale S    the board's clock runs S times real time (0.01: 100 times fast)\n"
    "  --board DIR        start on the board in DIR (made when missing) and keep it at\n"
    "                     the end: a second run is the same box rebooted\n"
    "  --trace-json FILE  at the end (quit, end of input, SIGINT, SIGTERM, SIGHUP) write\n"
    "                     every board operation with its time and thread to FILE as\n"
    "                     trace-event JSON, for Perfetto or chrome://tracing\n"
    "  --list-profiles    the sinks --profile and plug know\n"
    "  -h, --help         this text\n"
    "  --version          the version\n";

int usageError(const std::string& message) {
    fprintf(stderr, "orvane-sim: %s\nTry 'orvane-sim --help'.\n", message.c_str());
    return 2;
}

bool parseScale(const char* text, double* scale) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0) return false;
    *scale = value;
    return true;
}

// "--name VALUE" or "--name=VALUE".
bool takeValue(const std::string& arg, const char* name, int argc, char** argv, int* i, std::string* value) {
    std::string prefix = std::string(name) + "=";
    if (arg.compare(0, prefix.size(), prefix) == 0) {
        *value = arg.substr(prefix.size());
        return true;
    }
    if (arg != name) return false;
    *value = *i + 1 < argc ? argv[++*i] : std::string();
    return true;
}

// Reads the command line into options; 0 to go on, else the exit code.
int parseOptions(int argc, char** argv, sim::SimOptions* options, std::string* sinkName, std::string* traceJson) {
    bool haveProfile = false, haveEdid = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i], value;
        if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--version") {
            printf("orvane-sim %s\n", ORVANE_VERSION);
            return -1;
        } else if (arg == "--list-profiles") {
            for (const std::string& name : sim::profiles::names()) printf("%s\n", name.c_str());
            for (const std::string& name : sim::profiles::edidNames()) printf("%s\n", name.c_str());
            return -1;
        } else if (takeValue(arg, "--profile", argc, argv, &i, &value)) {
            const sim::Sink* sink = sim::profiles::byName(value);
            if (sink == nullptr) return usageError("no profile \"" + value + "\" (orvane-sim --list-profiles)");
            options->sink = *sink;
            haveProfile = true;
        } else if (takeValue(arg, "--edid", argc, argv, &i, &value)) {
            if (value.empty()) return usageError("--edid needs a FILE");
            std::string error;
            if (!sim::sinkFromEdidFile(value, &options->sink, &error)) {
                fprintf(stderr, "orvane-sim: %s\n", error.c_str());
                return 2;
            }
            haveEdid = true;
        } else if (takeValue(arg, "--clock-scale", argc, argv, &i, &value)) {
            if (!parseScale(value.c_str(), &options->clockScale)) {
                return usageError("--clock-scale takes a positive number, not \"" + value + "\"");
            }
        } else if (takeValue(arg, "--board", argc, argv, &i, &value)) {
            if (value.empty()) return usageError("--board needs a DIR");
            options->boardDir = value;
        } else if (takeValue(arg, "--trace-json", argc, argv, &i, &value)) {
            if (value.empty()) return usageError("--trace-json needs a FILE");
            *traceJson = value;
        } else if (arg == "--tv") {
            options->displayType = "TV";
        } else if (arg == "--normal") {
            options->treble = false;
        } else {
            return usageError("unknown option \"" + arg + "\"");
        }
    }
    if (haveProfile && haveEdid) return usageError("--profile and --edid both name the sink; give one");
    *sinkName = options->sink.name;
    return 0;
}

// The board's directory, for the ways out that do not return to main, and
// whether it stays (--board).
std::string gBoardRoot;
bool gKeepBoard = false;
// Where the trace goes at the end (--trace-json), and the board it is of.
std::string gTraceJson;
sim::SimScenario* gScenario = nullptr;

// The daemon's threads run until the process ends, as on a device, and
// they create the store's directories again when they find them gone. So
// the directory first trades places with a plain file, in one step: from
// then on their paths lead nowhere, and the directory goes in peace.
[[noreturn]] void leave(int status) {
    std::cout << std::flush;
    if (!gTraceJson.empty() && gScenario != nullptr) {
        std::string error = gScenario->writeTraceJson(gTraceJson);
        if (!error.empty()) fprintf(stderr, "orvane-sim: %s\n", error.c_str());
    }
    if (gKeepBoard) _exit(status);
    std::string gone = gBoardRoot + ".gone";
    int fd = open(gone.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    bool swapped = fd >= 0 && renameat2(AT_FDCWD, gone.c_str(), AT_FDCWD, gBoardRoot.c_str(), RENAME_EXCHANGE) == 0;
    std::error_code ignored;
    std::filesystem::remove_all(swapped ? gone : gBoardRoot, ignored);
    unlink(swapped ? gBoardRoot.c_str() : gone.c_str());
    _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimOptions options;
    std::string sinkName;
    int r = parseOptions(argc, argv, &options, &sinkName, &gTraceJson);
    if (r != 0) return r < 0 ? 0 : r;

    // Before any thread: every thread inherits the mask, and one thread
    // below takes the signals.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    // A reader that went away is a way out too, not a death without cleanup.
    signal(SIGPIPE, SIG_IGN);

    sim::SimScenario scenario(options);
    gBoardRoot = scenario.board().root();
    gKeepBoard = scenario.board().keepsRoot();
    gScenario = &scenario;
    // Admitted callers of other uids (1003, 1013, 1046 in normal mode, the
    // HIDL group in treble mode) reach the sockets by path; nobody else may
    // list the board. A directory given with --board keeps the mode its
    // owner gave it.
    if (!gKeepBoard) chmod(gBoardRoot.c_str(), 0711);
    std::thread([endings] {
        os::nameThread("sim-signals");
        int signal = 0;
        sigwait(&endings, &signal);
        std::cout << "orvane-sim: quit (" << strsignal(signal) << ")\n";
        leave(0);
    }).detach();

    std::cout << "orvane-sim: board at " << gBoardRoot << " (sink " << sinkName << ", " << options.displayType
              << ", " << (options.treble ? "treble" : "normal") << " mode)\n"
              << "export ORVANE_SYSROOT=" << gBoardRoot << " to reach it from another shell\n"
              << std::flush;

    std::mutex lock;
    std::condition_variable published;
    std::string status;  // guarded by lock
    bool ready = false;  // guarded by lock
    std::thread([&] {
        os::nameThread("orvaned");
        android::DaemonHooks hooks;
        hooks.ready = [&](const std::string& text) {
            std::lock_guard<std::mutex> guard(lock);
            status = text;
            ready = true;
            published.notify_all();
        };
        android::serveOrvane(sim::image::kDisplayConfig, hooks);
    }).detach();
    {
        // Commands wait until the daemon's front end is published.
        std::unique_lock<std::mutex> guard(lock);
        if (!published.wait_for(guard, std::chrono::seconds(60), [&] { return ready; })) {
            std::cout << "orvane-sim: the daemon did not publish its service (its log is on standard error)\n";
            guard.unlock();
            leave(1);
        }
        std::cout << "orvane-sim: daemon started (" << status << "); type help for commands\n" << std::flush;
    }

    bool prompt = isatty(STDIN_FILENO);
    std::string line;
    for (;;) {
        if (prompt) std::cout << "orvane-sim> " << std::flush;
        if (!std::getline(std::cin, line)) break;
        if (!scenario.command(line, std::cout)) break;
        std::cout << std::flush;
        if (!std::cout) leave(0);
    }
    // The daemon's threads end with the process, as on a device; the board's
    // own are joined first.
    scenario.joinPeers();
    std::cout << "orvane-sim: quit\n";
    leave(0);
}
