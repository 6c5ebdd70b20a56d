// orvane-sim: the daemon's own main, in process, on a simulated box.
//
//   orvane-sim [--profile NAME] [--tv] [--normal] [--clock-scale S]
//
// Commands come on standard input; "help" lists them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "daemon/OrvaneMain.h"
#include "os/Log.h"
#include "sim/SimScenario.h"

namespace {

int usage() {
    fprintf(stderr, "usage: orvane-sim [--profile NAME] [--tv] [--normal] [--clock-scale S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimOptions options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc) {
            options.profile = argv[++i];
        } else if (arg == "--tv") {
            options.displayType = "TV";
        } else if (arg == "--normal") {
            options.treble = false;
        } else if (arg == "--clock-scale" && i + 1 < argc) {
            options.clockScale = atof(argv[++i]);
        } else {
            return usage();
        }
    }
    sim::SimScenario scenario(options);
    std::cout << "orvane-sim: board at " << scenario.board().root() << " (sink " << options.profile << ", "
              << options.displayType << ", " << (options.treble ? "treble" : "normal") << " mode)\n"
              << "export ORVANE_SYSROOT=" << scenario.board().root() << " to reach it from another shell\n"
              << std::flush;

    // The daemon runs as on a device; its main never returns.
    std::thread([] {
        android::DaemonHooks hooks;
        android::serveOrvane("/vendor/etc/tarseldisplay.cfg", hooks);
    }).detach();
    std::cout << "orvane-sim: daemon started; type help for commands\n" << std::flush;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!scenario.command(line, std::cout)) break;
        std::cout << std::flush;
    }
    // The daemon's threads end with the process, as on a device.
    std::cout << "orvane-sim: quit\n" << std::flush;
    std::error_code ignored;
    std::filesystem::remove_all(scenario.board().root(), ignored);
    _exit(0);
}
