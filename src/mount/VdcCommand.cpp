#define LOG_TAG "Orvane"

#include "mount/VdcCommand.h"

#include <string.h>

#include <string>

#include "os/Log.h"

bool buildVdcCommand(int argc, const char* const* argv, char* out, size_t size) {
    if (size == 0) return false;
    memset(out, 0, size);
    std::string line = "0 ";
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strchr(arg, '\n') != nullptr) {
            // It would forge lines in the volume daemon's log and in ours.
            SYS_LOGE("vdc argument %d holds a line feed, not sent\n", i);
            return false;
        }
        bool quoted = strchr(arg, ' ') != nullptr;
        if (quoted) line += '"';
        for (const char* c = arg; *c != '\0'; c++) {
            if (*c == '"' || *c == '\\') line += '\\';
            line += *c;
        }
        if (quoted) line += '"';
        if (i < argc - 1) line += ' ';
    }
    // Equality is refused too, leaving room for the terminator: with 4196 bytes the longest line
    // is 4195 characters, and the memset above supplies its zero.
    if (line.size() >= size) {
        SYS_LOGE(" strlcat ret:%d, sizeof(final_cmd):%d\n", static_cast<int>(line.size()), static_cast<int>(size));
        return false;
    }
    memcpy(out, line.data(), line.size());
    return true;
}
