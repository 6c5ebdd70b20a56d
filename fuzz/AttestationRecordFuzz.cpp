// The attestation record as a keymaster hands it over: the DER key
// description on its own, or a whole certificate whose extension holds it
// (the corpus in fuzz/corpus/attestation_record has both, from real leaves).
#include <stddef.h>
#include <stdint.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "attestation/AttestationRecord.h"

namespace km = android::hardware::keymaster::V3_0;

namespace {

void parse(const uint8_t* data, size_t size) {
    uint32_t attestationVersion = 0, keymasterVersion = 0;
    km::SecurityLevel attestationLevel, keymasterLevel;
    km::HidlBuf challenge, uniqueId;
    km::AuthorizationSet sw, hw;
    km::ErrorCode error = km::parse_attestation_record(data, size, &attestationVersion, &attestationLevel,
                                                       &keymasterVersion, &keymasterLevel, &challenge, &sw, &hw,
                                                       &uniqueId);
    if (error != km::ErrorCode::OK && error != km::ErrorCode::UNKNOWN_ERROR) __builtin_trap();
    // Nothing decoded can be longer than what it was decoded from.
    if (error == km::ErrorCode::OK && (challenge.size() > size || uniqueId.size() > size)) __builtin_trap();
    for (const km::AuthorizationSet* list : {&sw, &hw}) {
        for (const km::KeyParameter& p : *list) {
            if (p.blob.size() > size) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parse(data, size);
    const uint8_t* p = data;
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(size));
    if (cert != nullptr) {
        ASN1_OCTET_STRING* record = km::get_attestation_record(cert);
        if (record != nullptr) {
            parse(ASN1_STRING_get0_data(record), static_cast<size_t>(ASN1_STRING_length(record)));
        }
        X509_free(cert);
    }
    ERR_clear_error();
    return 0;
}
