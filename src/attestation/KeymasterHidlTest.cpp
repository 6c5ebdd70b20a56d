// Runs the self-check's calls to the keymaster and turns their callback answers into return values
// and out parameters. SetUpTestCase has to come first: it fetches the device and stores its
// features and names in static members shared by the whole class, and without a device the other
// two methods return UNKNOWN_ERROR. In them a failed transport and a keymaster that itself reports
// UNKNOWN_ERROR look the same to the caller; the log tells them apart.
#define LOG_TAG "keymaster_hidl_hal_test"

#include "attestation/KeymasterHidlTest.h"

#include <string>

#include "os/Log.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

std::shared_ptr<IKeymasterDevice> KeymasterHidlTest::keymaster_;
HardwareFeatures KeymasterHidlTest::features_;
std::string KeymasterHidlTest::name_;
std::string KeymasterHidlTest::author_;

void KeymasterHidlTest::SetUpTestCase() {
    keymaster_ = ::testing::VtsHalHidlTargetTestBase::getService<IKeymasterDevice>("default");
    if (!keymaster_) {
        SYS_LOGE("keymaster NULL!");
        return;
    }
    // The lambda captures nothing because the members it fills are static. If the call fails,
    // keymaster_ stays set and later calls still go to it.
    Return<void> ret = keymaster_->getHardwareFeatures(
        [](bool isSecure, bool supportsEllipticCurve, bool supportsSymmetricCryptography, bool supportsAttestation,
           bool supportsAllDigests, const std::string& keymasterName, const std::string& keymasterAuthorName) {
            features_.isSecure = isSecure;
            features_.supportsEllipticCurve = supportsEllipticCurve;
            features_.supportsSymmetricCryptography = supportsSymmetricCryptography;
            features_.supportsAttestation = supportsAttestation;
            features_.supportsAllDigests = supportsAllDigests;
            name_ = keymasterName;
            author_ = keymasterAuthorName;
            SYS_LOGI("name %s", name_.c_str());
        });
    if (!ret.isOk()) SYS_LOGE("keymaster getHardwareFeatures not ok!");
}

ErrorCode KeymasterHidlTest::GenerateKey(const AuthorizationSet& key_desc, HidlBuf* key_blob,
                                         KeyCharacteristics* key_characteristics) {
    if (key_blob == nullptr || key_characteristics == nullptr) {
        SYS_LOGE("GenerateKey key_desc key_blob key_characteristics NULL!");
        return ErrorCode::UNKNOWN_ERROR;
    }
    if (!keymaster_) return ErrorCode::UNKNOWN_ERROR;
    // Starts as a failure, so a call that returns ok without running the callback is not taken for
    // success.
    ErrorCode error = ErrorCode::UNKNOWN_ERROR;
    Return<void> ret = keymaster_->generateKey(
        key_desc.hidl_data(),
        [&](ErrorCode hidl_error, const std::vector<uint8_t>& hidl_key_blob, const KeyCharacteristics& hidl_characteristics) {
            // The callback writes through references to this frame, so it has to run before
            // generateKey returns. Both outputs are overwritten even when the error is not OK, so
            // callers have to check the code before using them.
            error = hidl_error;
            *key_blob = hidl_key_blob;
            *key_characteristics = hidl_characteristics;
        });
    // The transport's status outranks whatever error the callback may have stored.
    if (!ret.isOk()) {
        SYS_LOGE("GenerateKey keymaster_ generateKey not ok!");
        return ErrorCode::UNKNOWN_ERROR;
    }
    SYS_LOGD("GenerateKey errorcode %d ok code %d", static_cast<int>(error), static_cast<int>(ErrorCode::OK));
    return error;
}

ErrorCode KeymasterHidlTest::AttestKey(const HidlBuf& key_blob, const AuthorizationSet& attest_params,
                                       std::vector<HidlBuf>* cert_chain) {
    if (cert_chain == nullptr || !keymaster_) return ErrorCode::UNKNOWN_ERROR;
    ErrorCode error = ErrorCode::UNKNOWN_ERROR;
    Return<void> ret = keymaster_->attestKey(
        key_blob, attest_params.hidl_data(),
        [&](ErrorCode hidl_error, const std::vector<std::vector<uint8_t>>& hidl_cert_chain) {
            error = hidl_error;
            // Replaces the previous contents, so a chain vector can be reused between calls.
            cert_chain->assign(hidl_cert_chain.begin(), hidl_cert_chain.end());
        });
    if (!ret.isOk()) {
        // A key blob is key material: the line says which one only by its size.
        std::string blob = "<key blob of " + std::to_string(key_blob.size()) + " bytes>";
        SYS_LOGE("AttestKey %s unkown", blob.c_str());
        return ErrorCode::UNKNOWN_ERROR;
    }
    return error;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
