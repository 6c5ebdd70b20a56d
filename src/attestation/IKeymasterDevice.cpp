/*
 * Resolves an instance name to a keymaster, looking first among the implementations registered in
 * this process and then on the IPC. The registry is one map shared by the whole process, and both
 * lookup and registration hold its mutex.
 */
#include "attestation/IKeymasterDevice.h"

#include <map>
#include <mutex>

#include "attestation/KeymasterBinding.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

std::mutex gPassthroughLock;
// guarded by gPassthroughLock
std::map<std::string, std::shared_ptr<IKeymasterDevice>>& passthroughInstances() {
    static std::map<std::string, std::shared_ptr<IKeymasterDevice>> instances;
    return instances;
}

// An instance name becomes part of a socket name: letters, digits and a few
// separators only.
bool validInstance(const std::string& instance) {
    // Refusing "/" matters most, since the service name puts the instance after one.
    if (instance.empty() || instance.size() > 64) return false;
    for (char c : instance) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return instance != "." && instance != "..";
}

}  // namespace

std::string keymasterServiceName(const std::string& instance) {
    return "android.hardware.keymaster@3.0::IKeymasterDevice/" + instance;
}

std::shared_ptr<IKeymasterDevice> IKeymasterDevice::getService(const std::string& instance) {
    if (!validInstance(instance)) return nullptr;
    {
        // The lock covers only the lookup and is released before connecting, so a slow connection
        // does not hold up other callers. A registered device is returned as the same shared
        // object each time.
        std::lock_guard<std::mutex> lock(gPassthroughLock);
        auto it = passthroughInstances().find(instance);
        if (it != passthroughInstances().end()) return it->second;
    }
    return connectKeymaster(keymasterServiceName(instance));
}

void IKeymasterDevice::registerPassthrough(const std::string& instance, std::shared_ptr<IKeymasterDevice> device) {
    std::lock_guard<std::mutex> lock(gPassthroughLock);
    if (device) {
        passthroughInstances()[instance] = std::move(device);
    } else {
        passthroughInstances().erase(instance);
    }
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
