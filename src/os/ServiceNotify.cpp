#include "os/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace os {
namespace {

// A status is one line of the protocol: a line feed would start a new field.
std::string oneLine(const std::string& status) {
    std::string line = status;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

}  // namespace

void notifyReady(const std::string& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + oneLine(status)).c_str());
}

void notifyStopping() { sd_notify(0, "STOPPING=1\nSTATUS=stopping"); }

}  // namespace os
