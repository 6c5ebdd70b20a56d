// The vendor volume service IMountwell on the board, published on the IPC
// transport as instance "default". It records every mount and unmount it is
// asked for, in order. Stopping it is the service's death: the daemon's
// death notice fires through the transport.
//
// Threads: calls arrive on the service's pool; the accessors may be called
// from any thread (mLock guards what they read).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/ipc/Service.h"

namespace sim {

class Mountwell {
public:
    Mountwell() = default;
    ~Mountwell();
    Mountwell(const Mountwell&) = delete;
    Mountwell& operator=(const Mountwell&) = delete;

    // Publishes the service anew (after a stop() too); 0 or a negative errno.
    int start();
    // Ends the service and every connection to it.
    void stop();

    // Each request as "mount PATH A B" or "unmount PATH", in order.
    std::vector<std::string> received() const;
    // Told each request as it arrives (orvane-sim prints them).
    void setPrinter(std::function<void(const std::string& request)> printer);

private:
    void record(const std::string& request);

    std::unique_ptr<os::ipc::Service> mService;  // used by the owner's thread only
    mutable std::mutex mLock;
    std::vector<std::string> mReceived;                 // guarded by mLock
    std::function<void(const std::string&)> mPrinter;   // guarded by mLock
};

}  // namespace sim
