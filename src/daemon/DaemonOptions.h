// orvaned's command line, read before anything else happens: a wrong word
// must not start a daemon on the host's own paths.
#pragma once

#include <string>

#include "os/Log.h"

namespace android {

struct DaemonOptions {
    bool help = false;
    bool version = false;
    bool hasSysroot = false;
    std::string sysroot;     // --sysroot DIR
    bool hasLogSink = false;
    os::LogSink logSink = os::LogSink::STDERR;  // --log SINK
    bool hasConfigPath = false;
    std::string configPath;  // the first operand
};

// Reads argv into options. Returns true, or false with a one-line error
// for an unknown option, a missing or wrong option value, or an empty
// configuration path. Operands after the first are ignored, as before.
bool parseDaemonOptions(int argc, char** argv, DaemonOptions* options, std::string* error);

// The text --help prints.
const char* daemonUsage();

}  // namespace android
