// The daemon's entry point, callable in process (orvaned's main and the
// simulator both run it).
#pragma once

namespace android {

// Starts the daemon with the command line of orvaned; returns only if the
// thread pool it joins ever does.
int orvaneMain(int argc, char** argv);

// Whether the treble property selects treble mode.
bool isTrebleMode();

}  // namespace android
