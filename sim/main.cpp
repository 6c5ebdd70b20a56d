// orvane-sim: the daemon's own main, in process, on a simulated box.
//
//   orvane-sim [--profile NAME] [--tv] [--normal] [--clock-scale S] [--board DIR]
//
// --board DIR starts on a board directory (made when missing) and keeps it
// at the end, so a second run is the same box rebooted.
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
#include "display/DisplayKeys.h"
#include "os/Log.h"
#include "sim/SimScenario.h"

namespace {

int usage() {
    fprintf(stderr, "usage: orvane-sim [--profile NAME] [--tv] [--normal] [--clock-scale S] [--board DIR]\n");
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
        } else if (arg == "--board" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.boardDir = argv[++i];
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
    static char config[] = DISPLAY_CFG_FILE;
    static char name[] = "orvaned";
    static char* daemonArgv[] = {name, config, nullptr};
    os::LogCapture started;
    std::thread([] { android::orvaneMain(2, daemonArgv); }).detach();
    // Commands wait until the daemon has built its central object.
    for (int waited = 0; waited < 30000 && started.countContaining("instantiate done") == 0 &&
                         started.countContaining("instantiate add orvane service result") == 0;
         waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << "orvane-sim: daemon started; type help for commands\n" << std::flush;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!scenario.command(line, std::cout)) break;
        std::cout << std::flush;
    }
    // The daemon's threads end with the process, as on a device; the board's
    // own are joined first.
    scenario.joinPeers();
    std::cout << "orvane-sim: quit\n" << std::flush;
    if (!scenario.board().keepsRoot()) {
        std::error_code ignored;
        std::filesystem::remove_all(scenario.board().root(), ignored);
    }
    _exit(0);
}
