// The fixture of one attestation case: the keymaster handle and hardware
// flags shared by every case (process-wide, kept between checks), and per
// case the generated key's blob and characteristics.
//
// Threads: called only by check_AttestationKey, which holds its process-wide
// lock for the whole run; the process-wide state below is written and read
// under that lock only (verify_attestation_record reads the flags on the
// checking thread).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "attestation/AttestationVerify.h"
#include "attestation/AuthorizationSet.h"
#include "attestation/IKeymasterDevice.h"
#include "attestation/KeymasterTypes.h"
#include "attestation/VtsHalHidlTargetTestBase.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

using OperationHandle = uint64_t;
constexpr OperationHandle kOpHandleSentinel = ~0ull;

class KeymasterHidlTest : public ::testing::VtsHalHidlTargetTestBase {
public:
    KeymasterHidlTest() = default;
    // Releases the blob and the lists; the key stays in the keymaster.
    ~KeymasterHidlTest() override = default;

    // Finds the "default" keymaster and reads its hardware features into the
    // process-wide state. The handle is empty afterwards when there is none.
    static void SetUpTestCase();

    ErrorCode GenerateKey(const AuthorizationSet& key_desc, HidlBuf* key_blob, KeyCharacteristics* key_characteristics);
    // Into this fixture's blob and characteristics.
    ErrorCode GenerateKey(const AuthorizationSet& key_desc) {
        return GenerateKey(key_desc, &key_blob_, &key_characteristics_);
    }
    ErrorCode AttestKey(const HidlBuf& key_blob, const AuthorizationSet& attest_params,
                        std::vector<HidlBuf>* cert_chain);
    ErrorCode AttestKey(const AuthorizationSet& attest_params, std::vector<HidlBuf>* cert_chain) {
        return AttestKey(key_blob_, attest_params, cert_chain);
    }

    const KeyCharacteristics& key_characteristics() const { return key_characteristics_; }

    static std::shared_ptr<IKeymasterDevice> keymaster() { return keymaster_; }
    static HardwareFeatures hardwareFeatures() { return features_; }
    static const std::string& name() { return name_; }
    static const std::string& author() { return author_; }

protected:
    void TestBody() override {}

    HidlBuf key_blob_;
    KeyCharacteristics key_characteristics_;
    // No case begins an operation; none is ever to be aborted.
    OperationHandle op_handle_ = kOpHandleSentinel;

private:
    // The process-wide state, guarded by the check's lock (see above).
    static std::shared_ptr<IKeymasterDevice> keymaster_;
    static HardwareFeatures features_;
    static std::string name_;
    static std::string author_;
};

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
