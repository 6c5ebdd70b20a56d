// The baseline the transport is measured against: an echo service and its
// client written directly on libsystemd's sd-bus, peer to peer, one thread per
// connection, with nothing of the daemon's own transport in between.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <string>

namespace bench {

constexpr char kEchoInterface[] = "orvane.bench.IEcho";

// Forks a process that serves Echo ("s" -> "s") on a socket at path, each
// connection on its own thread. Returns its pid, or -1.
pid_t startBareEcho(const std::string& path);

// A started sd-bus client on the socket at path, authenticated once the first
// call is answered; null when it cannot connect.
sd_bus* connectBus(const std::string& path);

// One call and its reply; false when it failed.
bool callEcho(sd_bus* bus, const char* text);
bool callGetProperty(sd_bus* bus, const char* key);

}  // namespace bench
