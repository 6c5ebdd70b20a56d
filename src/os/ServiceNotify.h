// Telling the service manager how the daemon is doing (systemd's
// Type=notify protocol). Does nothing when no manager asked for it, that is
// when NOTIFY_SOCKET is unset.
#pragma once

#include <string>

namespace os {

// The front end is published: "READY=1" with a one-line status.
void notifyReady(const std::string& status);
// The daemon has begun to stop.
void notifyStopping();

}  // namespace os
