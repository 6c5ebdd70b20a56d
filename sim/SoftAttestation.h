// What the software keymaster puts in an attestation: the DER key
// description with its two authorisation lists, and the leaf certificate
// of the attested key that carries it, signed by the authority's
// intermediate.
#pragma once

#include <stdint.h>

#include <vector>

#include "attestation/AuthorizationSet.h"
#include "sim/AttestationCa.h"

namespace sim {

namespace km = android::hardware::keymaster::V3_0;

// The versions and levels a software keymaster 3.0 attests with.
constexpr uint32_t kSoftAttestationVersion = 2;
constexpr uint32_t kSoftKeymasterVersion = 3;

// The record, encoded through the same ASN.1 templates the verifier decodes
// with. Parameters the record has no field for are left out. Empty on failure.
std::vector<uint8_t> encodeAttestationRecord(const std::vector<uint8_t>& challenge, const std::vector<uint8_t>& uniqueId,
                                             const km::AuthorizationSet& softwareEnforced,
                                             const km::AuthorizationSet& teeEnforced);

// The leaf "/CN=Android Keystore Key" for the key, carrying the record.
X509Ptr issueAttestationCertificate(EVP_PKEY* key, const std::vector<uint8_t>& record, const AttestationCa& ca,
                                    uint64_t creationMs);

}  // namespace sim
