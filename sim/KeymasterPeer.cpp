/*
 * Publishes a software keymaster as a HIDL service and switches its faults by name. One table maps
 * each name to flags in SoftKeymasterFaults; setFault and faultsOn both walk it, and the flags
 * themselves live in the keymaster.
 */
#include "sim/KeymasterPeer.h"

#include "attestation/KeymasterBinding.h"

namespace sim {

namespace km = android::hardware::keymaster::V3_0;

KeymasterPeer::KeymasterPeer(std::shared_ptr<SoftKeymaster> keymaster) : mKeymaster(std::move(keymaster)) {}

KeymasterPeer::~KeymasterPeer() { stop(); }

int KeymasterPeer::publish(const std::string& instance) {
    // The object is added before the name is published, so a client that finds the name also finds
    // the object.
    int r = mService.addObject(km::kKeymasterObjectPath, km::kKeymasterInterface, km::keymasterVtable(mKeymaster));
    if (r < 0) return r;
    return mService.publish(km::keymasterServiceName(instance), os::ipc::Access::HIDL);
}

void KeymasterPeer::stop() { mService.stop(); }

namespace {

struct FaultSwitch {
    const char* name;
    // Initializers that name fewer than three fields leave the rest null, and setFault skips
    // those.
    bool SoftKeymasterFaults::*fields[3];
};

const FaultSwitch kSwitches[] = {
    {"generate-fails", {&SoftKeymasterFaults::failGenerateKey}},
    {"one-certificate", {&SoftKeymasterFaults::oneCertificateChain}},
    {"wrong-root", {&SoftKeymasterFaults::wrongRoot}},
    {"attests-without-app-id", {&SoftKeymasterFaults::attestWithoutApplicationId}},
    {"attests-symmetric", {&SoftKeymasterFaults::attestSymmetricKeys}},
    {"transport",
     {&SoftKeymasterFaults::transportGetHardwareFeatures, &SoftKeymasterFaults::transportGenerateKey,
      &SoftKeymasterFaults::transportAttestKey}},
};

}  // namespace

const char* KeymasterPeer::faultNames() {
    // Repeats the names in kSwitches by hand, so a new row there needs its name added here.
    return "generate-fails one-certificate wrong-root attests-without-app-id attests-symmetric transport";
}

bool KeymasterPeer::setFault(const std::string& name, bool on) {
    for (const FaultSwitch& s : kSwitches) {
        if (name != s.name) continue;
        // The flags are read, changed and written back as a set, so switches already on stay on.
        SoftKeymasterFaults faults = mKeymaster->faults();
        for (bool SoftKeymasterFaults::*field : s.fields) {
            if (field != nullptr) faults.*field = on;
        }
        mKeymaster->setFaults(faults);
        return true;
    }
    return false;
}

std::string KeymasterPeer::faultsOn() const {
    SoftKeymasterFaults faults = mKeymaster->faults();
    std::string on;
    for (const FaultSwitch& s : kSwitches) {
        // setFault sets a row's fields together, so the first one stands for the row.
        if (faults.*(s.fields[0])) on += std::string(on.empty() ? "" : " ") + s.name;
    }
    return on.empty() ? "none" : on;
}

}  // namespace sim
