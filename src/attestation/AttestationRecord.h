// Reading the key attestation record: finding its extension in a
// certificate, decoding it through the ASN.1 templates and turning its two
// authorisation lists into key parameters.
//
// The record comes from the keymaster, which this system does not trust to
// be well formed: every value is range-checked, and a record that does not
// decode whole is refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "attestation/AttestationAsn1.h"
#include "attestation/AuthorizationSet.h"
#include "attestation/KeymasterTypes.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// The record extension's value inside the certificate (owned by it), or null.
// What is missing is reported as a non-fatal googletest failure.
ASN1_OCTET_STRING* get_attestation_record(X509* certificate);

// Decodes a record. OK, or UNKNOWN_ERROR when the bytes are not one whole
// key description or a value does not fit its parameter.
ErrorCode parse_attestation_record(const uint8_t* asn1_key_desc, size_t asn1_key_desc_len,
                                   uint32_t* attestation_version, SecurityLevel* attestation_security_level,
                                   uint32_t* keymaster_version, SecurityLevel* keymaster_security_level,
                                   HidlBuf* attestation_challenge, AuthorizationSet* software_enforced,
                                   AuthorizationSet* tee_enforced, HidlBuf* unique_id);

// Appends the key parameters of a decoded list (none for an absent one).
// False when a value does not fit its parameter; what was appended stays.
bool extract_auth_list(const KM_AUTH_LIST* record, AuthorizationSet* auth_list);

// An unsigned value of at most 64 bits; callers check the range first.
uint64_t BignumToUint64(const BIGNUM* num);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
