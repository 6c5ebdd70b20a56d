// The software keymaster published on the platform's IPC as the "default"
// instance of IKeymasterDevice 3.0, as the keymaster HAL service is on a
// device. Its calls run on the service's pool of threads.
#pragma once

#include <memory>
#include <string>

#include "os/ipc/Service.h"
#include "sim/SoftKeymaster.h"

namespace sim {

class KeymasterPeer {
public:
    explicit KeymasterPeer(std::shared_ptr<SoftKeymaster> keymaster);
    ~KeymasterPeer();
    KeymasterPeer(const KeymasterPeer&) = delete;
    KeymasterPeer& operator=(const KeymasterPeer&) = delete;

    // Publishes under "android.hardware.keymaster@3.0::IKeymasterDevice/<instance>";
    // 0 or the service's negative error.
    int publish(const std::string& instance = "default");
    void stop();

    SoftKeymaster& keymaster() { return *mKeymaster; }

    // The simulator's switches: "generate-fails", "one-certificate",
    // "wrong-root", "attests-without-app-id", "attests-symmetric", "transport"
    // (every call). False for another name.
    bool setFault(const std::string& name, bool on);
    // The switches that are on, space-separated, or "none".
    std::string faultsOn() const;
    static const char* faultNames();

private:
    std::shared_ptr<SoftKeymaster> mKeymaster;
    os::ipc::Service mService;
};

}  // namespace sim
