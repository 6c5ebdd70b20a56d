// The keymaster 3.0 HAL as the self-check calls it: hardware features, key
// generation and key attestation, each answering through a callback and
// returning the transport's status.
//
// getService finds the instance: one that lives in this process (a
// passthrough implementation registered here), or else the service
// published on the platform's IPC under
// "android.hardware.keymaster@3.0::IKeymasterDevice/<instance>".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attestation/KeymasterTypes.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

class IKeymasterDevice {
public:
    virtual ~IKeymasterDevice() = default;

    using getHardwareFeatures_cb =
        std::function<void(bool isSecure, bool supportsEllipticCurve, bool supportsSymmetricCryptography,
                           bool supportsAttestation, bool supportsAllDigests, const std::string& keymasterName,
                           const std::string& keymasterAuthorName)>;
    using generateKey_cb =
        std::function<void(ErrorCode error, const std::vector<uint8_t>& keyBlob, const KeyCharacteristics& keyCharacteristics)>;
    using attestKey_cb = std::function<void(ErrorCode error, const std::vector<std::vector<uint8_t>>& certChain)>;

    virtual Return<void> getHardwareFeatures(getHardwareFeatures_cb _hidl_cb) = 0;
    virtual Return<void> generateKey(const std::vector<KeyParameter>& keyParams, generateKey_cb _hidl_cb) = 0;
    virtual Return<void> attestKey(const std::vector<uint8_t>& keyToAttest, const std::vector<KeyParameter>& attestParams,
                                   attestKey_cb _hidl_cb) = 0;

    // The instance, or null when there is none. Each call makes a new
    // handle (and, for a remote service, a new connection).
    static std::shared_ptr<IKeymasterDevice> getService(const std::string& instance = "default");

    // Makes an implementation in this process the instance of that name,
    // ahead of any remote one; null removes it.
    static void registerPassthrough(const std::string& instance, std::shared_ptr<IKeymasterDevice> device);
};

// The IPC service name of an instance.
std::string keymasterServiceName(const std::string& instance);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
