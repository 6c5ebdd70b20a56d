/*
 * Turns orvaned's command line into a DaemonOptions and holds the help text. parseDaemonOptions
 * walks argv once, left to right, sorting each word into operand, flag or option with a value;
 * optionValue handles the last kind and moves the shared index past a value taken from the next
 * word. The first bad word ends the walk with an error, and options keeps what was set before it.
 * Nothing takes effect here: orvaneMain acts on the result.
 */
#include "daemon/DaemonOptions.h"

#include <string.h>

#include "display/DisplayKeys.h"

namespace android {
namespace {

// "--name VALUE" or "--name=VALUE"; advances i past what it took.
bool optionValue(const char* name, int argc, char** argv, int* i, std::string* value, bool* matched,
                 std::string* error) {
    const char* arg = argv[*i];
    size_t len = strlen(name);
    *matched = false;
    // No match still returns true, with matched left false, so the caller tries the next name;
    // false means a missing value.
    if (strncmp(arg, name, len) != 0) return true;
    // The character after the name decides: "--log=syslog" gives "syslog", "--log" takes the next
    // word, and "--logs" stays unmatched.
    if (arg[len] == '=') {
        *matched = true;
        *value = arg + len + 1;
    } else if (arg[len] == '\0') {
        *matched = true;
        // The next word is taken whatever it looks like: "--log --help" makes "--help" the value.
        if (*i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *value = argv[++*i];
    } else {
        return true;
    }
    if (value->empty()) {
        *error = std::string(name) + " needs a value";
        return false;
    }
    return true;
}

}  // namespace

const char* daemonUsage() {
    return "usage: orvaned [OPTIONS] [DISPLAY_CONFIG]\n"
           "\n"
           "The privileged vendor daemon: system properties, kernel attribute files, the boot\n"
           "loader's environment, the key store, and the HDMI output policy.\n"
           "\n"
           "  DISPLAY_CONFIG     the display configuration file, a platform path\n"
           "                     (default " DISPLAY_CFG_FILE ")\n"
           "  --sysroot DIR      resolve every platform path under DIR (as ORVANE_SYSROOT does)\n"
           "  --log SINK         where the log goes: stderr, syslog or journal (as ORVANE_LOG);\n"
           "                     started by systemd, the journal is chosen by itself\n"
           "  -h, --help         show this text\n"
           "  --version          show the version\n"
           "\n"
           "One daemon serves a root: a second one started on the same root exits with 1.\n"
           "SIGTERM or SIGINT ends the daemon: its sockets go, and it exits with 0.\n"
           "Exit codes: 0 done, 1 could not start, 2 bad command line or configuration path.\n";
}

bool parseDaemonOptions(int argc, char** argv, DaemonOptions* options, std::string* error) {
    bool operandsOnly = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // An empty word and a lone "-" count as operands too.
        if (operandsOnly || arg[0] != '-' || arg[1] == '\0') {
            // Tested before the emptiness check, so an empty second operand is no error.
            if (options->hasConfigPath) continue;
            if (arg[0] == '\0') {
                *error = "the display configuration path is empty";
                return false;
            }
            options->hasConfigPath = true;
            options->configPath = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            // Parsing goes on, so a bad word after --help still fails the command line.
            options->help = true;
            continue;
        }
        if (strcmp(arg, "--version") == 0) {
            options->version = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (!optionValue("--sysroot", argc, argv, &i, &value, &matched, error)) return false;
        if (matched) {
            options->hasSysroot = true;
            options->sysroot = value;
            continue;
        }
        if (!optionValue("--log", argc, argv, &i, &value, &matched, error)) return false;
        if (matched) {
            // A name that maps to NONE is refused like an unknown one.
            if (!os::logSinkByName(value.c_str(), &options->logSink) || options->logSink == os::LogSink::NONE) {
                *error = "--log takes stderr, syslog or journal, not \"" + value + "\"";
                return false;
            }
            options->hasLogSink = true;
            continue;
        }
        *error = std::string("unknown option \"") + arg + "\"";
        return false;
    }
    return true;
}

}  // namespace android
