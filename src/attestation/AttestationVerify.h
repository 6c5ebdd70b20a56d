// Judging what a keymaster returned for an attested key: that the chain is
// signed link by link up to a key-attestation root, and that the record in
// its first certificate describes exactly the key that was generated.
//
// Called on the thread running the self-check (under its lock); stateless
// apart from the hardware flags the check stored. Every failure is logged at
// error priority with the tag "keymaster_hidl_hal_test".
#pragma once

#include <string>
#include <vector>

#include "attestation/AuthorizationSet.h"
#include "attestation/KeymasterTypes.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// What getHardwareFeatures reported, as the record's checks need it.
struct HardwareFeatures {
    bool isSecure = false;
    bool supportsEllipticCurve = false;
    bool supportsSymmetricCryptography = false;
    bool supportsAttestation = false;
    bool supportsAllDigests = false;
};

// Every certificate is signed by the next one, the last by a trust anchor
// (the configured roots, or the ones given); the first one is the key's
// own. Every signer, the anchor too, is a CA (basic constraints CA, key
// usage allowing certificate signing where it has one) whose path length
// admits the certificates below it. Validity dates are not checked: real
// devices keep attesting under intermediates that have expired. True for an
// empty chain.
bool verify_chain(const std::vector<HidlBuf>& chain);
bool verify_chain(const std::vector<HidlBuf>& chain, const std::vector<HidlBuf>& anchors);

// The list without USER_ID, INCLUDE_UNIQUE_ID, BLOB_USAGE_REQUIREMENTS and
// EC_CURVE, in the same order.
AuthorizationSet filter_tags(const AuthorizationSet& set);

// The attested certificate's record against what was asked and reported.
// The first form takes the flags of the check's last getHardwareFeatures.
bool verify_attestation_record(const std::string& challenge, const std::string& app_id,
                               AuthorizationSet expected_sw_enforced, AuthorizationSet expected_tee_enforced,
                               const HidlBuf& attestation_cert);
bool verify_attestation_record(const std::string& challenge, const std::string& app_id,
                               AuthorizationSet expected_sw_enforced, AuthorizationSet expected_tee_enforced,
                               const HidlBuf& attestation_cert, const HardwareFeatures& features);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
