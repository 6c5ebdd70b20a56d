#define LOG_TAG "Orvane"

#include "core/DumpCommand.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/Components.h"
#include "display/BoundedReport.h"
#include "os/Log.h"

namespace android {
namespace {

const char* const kHelp =
    "orvane service use to control the system sysfs property and boot env \n"
    "in multi-user mode, normal process will have not system privilege \n"
    "usage: \n"
    "dumpsys orvane -l value \n"
    "dumpsys orvane -b [set |get] key value \n"
    "-l: debug level \n"
    "-b: set or get bootenv \n"
    "-d: dump display mode info \n"
    "-hdcp: stop hdcp and start hdcp tx \n"
    "-h: help \n";

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The whole text, however long the values in it.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (len > 0) {
        text.resize(static_cast<size_t>(len) + 1);
        vsnprintf(&text[0], text.size(), fmt, again);
        text.resize(static_cast<size_t>(len));
    }
    va_end(again);
    return text;
}

// The "-b" command at position i; sets *stop unless it answered its format
// error, after which the walk goes on.
void bootEnvCommand(Components& components, DumpCommand::Owner& owner, const std::vector<std::string>& args,
                    size_t i, std::string& out, bool* stop) {
    size_t n = args.size();
    if (i + 3 < n && args[i + 1] == "set") {
        owner.setBootEnv(args[i + 2], args[i + 3]);
        out += format("set bootenv key:[%s] value:[%s]\n", args[i + 2].c_str(), args[i + 3].c_str());
        *stop = true;
    } else if (i + 1 < n && args[i + 1] == "get") {
        if (i + 2 == n) {
            out += "get all bootenv\n";
            components.printBootEnv();
        } else {
            std::string value;
            owner.getBootEnv(args[i + 2], value);
            out += format("get bootenv key:[%s] value:[%s]\n", args[i + 2].c_str(), value.c_str());
        }
        *stop = true;
    } else {
        out += "dump bootenv format error!! should use:\ndumpsys orvane -b [set |get] key value \n";
    }
}

}  // namespace

bool DumpCommand::logLevelAccepted(int level) {
    if (level >= kMaxLogLevel) {
        SYS_LOGE("out of range level=%d, max=%d", level, kMaxLogLevel);
        return false;
    }
    return true;
}

std::string DumpCommand::run(Components& components, Owner& owner, const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size() && out.size() <= kMaxTextLen; i++) {
        const std::string& arg = args[i];
        bool stop = false;
        if (arg == "-l") {
            if (i + 1 < args.size()) {
                int level = atoi(args[i + 1].c_str());
                owner.setLogLevel(level);
                out += format("Setting log level to %d.\n", level);
                stop = true;
            }
        } else if (arg == "-b") {
            bootEnvCommand(components, owner, args, i, out, &stop);
        } else if (arg == "-d" || arg == "-dms") {
            char buffer[kReportBufferLen] = {0};
            if (arg == "-d") {
                components.dumpDisplayMode(buffer, sizeof(buffer));
            } else {
                components.dumpDimension(buffer, sizeof(buffer));
            }
            out += buffer;
            stop = true;
        } else if (arg == "-hdcp") {
            components.hdcpSwitch();
            stop = true;
        } else if (arg == "-h") {
            out += kHelp;
        }
        if (stop) break;
    }
    if (out.size() > kMaxTextLen) {
        // Whole lines, and the note, within the bound.
        std::string bounded(kMaxTextLen + 1, '\0');
        bounded[0] = '\0';
        appendBounded(&bounded[0], bounded.size(), out);
        bounded.resize(strlen(bounded.c_str()));
        out.swap(bounded);
    }
    return out;
}

}  // namespace android
