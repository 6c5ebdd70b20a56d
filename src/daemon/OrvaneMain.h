// The daemon's entry points: orvaned's whole main, and the serving part of
// it that the simulator runs in process.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "os/ipc/Service.h"

namespace android {

class OrvaneService;

// What the caller of serveOrvane() does around serving.
struct DaemonHooks {
    // Called once the front end is published, with a one-line status (mode
    // and output mode). May be empty.
    std::function<void(const std::string& status)> ready;
    // Blocks until the daemon is to stop. Empty: never.
    std::function<void()> waitForStop;
};

// orvaned: reads the command line (--help, --version, --sysroot, --log, the
// configuration path), takes the root's instance lock, serves until SIGTERM
// or SIGINT and then exits 0 with its sockets removed. 2 for a bad command
// line, 1 when the daemon cannot start.
int orvaneMain(int argc, char** argv);

// Builds the central object of the mode the treble property selects,
// publishes its front end and serves until hooks.waitForStop returns; then
// the front end stops accepting and its socket goes. The components' own
// threads run on until the process ends, as on a device. Returns 0.
int serveOrvane(const char* configPath, const DaemonHooks& hooks);

// When the steps of a treble start ended, for a caller that measures it.
struct StartSteps {
    std::chrono::steady_clock::time_point built;      // the central object
    std::chrono::steady_clock::time_point published;  // its front end
};

// The treble start: builds the central object while the front end's
// transport readies its socket and threads beside it, then publishes the
// front end on transport (a pooled service). The central object, or null
// when the front end could not be published (logged; the object lives on
// and its threads run, as the daemon goes on unpublished).
OrvaneService* startTreble(const char* configPath, os::ipc::Service& transport, StartSteps* steps);

// Whether the treble property selects treble mode.
bool isTrebleMode();

// What each client may hold of the published front end: the transport's
// limits, with the reserved accounts of the trust settings.
os::ipc::Limits frontEndLimits();

}  // namespace android
