/*
 * Finds the attestation extension in a certificate, decodes its DER through the templates and
 * turns the result into plain values and AuthorizationSets. get_attestation_record hands out the
 * extension's bytes; parse_attestation_record decodes them and calls extract_auth_list once for
 * each of the two lists. That function passes the fields it uses to the add helpers. The helpers
 * that convert numbers return false on a value out of range, which comes back to the caller as
 * UNKNOWN_ERROR. The decoded record lives only while parse_attestation_record runs.
 */
#include "attestation/AttestationRecord.h"

#include <limits.h>

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <memory>

#include "attestation/NonFatalReports.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

struct Asn1ObjectFree {
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
struct BignumFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BnCtxFree {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct KeyDescriptionFree {
    void operator()(KM_KEY_DESCRIPTION* p) const { KM_KEY_DESCRIPTION_free(p); }
};

// A 32-bit parameter value. The record's INTEGER may be anything; values
// outside what the parameter holds are refused rather than cut.
bool toUint32(const ASN1_INTEGER* value, uint32_t* out) {
    int64_t v = 0;
    if (ASN1_INTEGER_get_int64(&v, value) != 1) return false;
    // Negative values down to INT32_MIN pass and keep their two's complement bits, so -1 becomes
    // 0xFFFFFFFF, while 4294967296, one above UINT32_MAX, is refused.
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool enumToUint32(const ASN1_ENUMERATED* value, uint32_t* out) {
    int64_t v = 0;
    if (ASN1_ENUMERATED_get_int64(&v, value) != 1) return false;
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool toUint64(const ASN1_INTEGER* value, uint64_t* out) {
    std::unique_ptr<BIGNUM, BignumFree> bn(ASN1_INTEGER_to_BN(value, nullptr));
    // The sign and the width are tested before BignumToUint64, which keeps no sign and only 64
    // bits: 2^64 needs 65 bits and stops here.
    if (!bn || BN_is_negative(bn.get()) || BN_num_bits(bn.get()) > 64) return false;
    *out = BignumToUint64(bn.get());
    return true;
}

bool addInteger(AuthorizationSet* list, Tag tag, const ASN1_INTEGER* value) {
    // A null field is one the record left out: nothing is appended and that counts as success, so
    // false is left to mean a value that does not fit.
    if (value == nullptr) return true;
    uint32_t v = 0;
    if (!toUint32(value, &v)) return false;
    list->push_back(tag, v);
    return true;
}

bool addLong(AuthorizationSet* list, Tag tag, const ASN1_INTEGER* value) {
    if (value == nullptr) return true;
    uint64_t v = 0;
    if (!toUint64(value, &v)) return false;
    list->push_back(tag, v);
    return true;
}

// Each element becomes a parameter of its own under the same tag, so a purpose set of 2 and 3
// gives two PURPOSE entries. A bad element ends the loop with the earlier ones already appended.
bool addEach(AuthorizationSet* list, Tag tag, const STACK_OF(ASN1_INTEGER) * values) {
    if (values == nullptr) return true;
    for (int i = 0; i < sk_ASN1_INTEGER_num(values); i++) {
        if (!addInteger(list, tag, sk_ASN1_INTEGER_value(values, i))) return false;
    }
    return true;
}

void addBytes(AuthorizationSet* list, Tag tag, const ASN1_OCTET_STRING* value) {
    if (value == nullptr) return;
    list->push_back(tag, ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
}

// For an ASN1_NULL field presence is the whole value: the pointer alone decides whether the tag is
// appended.
void addFlag(AuthorizationSet* list, Tag tag, const ASN1_NULL* value) {
    if (value != nullptr) list->push_back(tag);
}

void copyBytes(const ASN1_OCTET_STRING* from, HidlBuf* to) {
    const uint8_t* data = ASN1_STRING_get0_data(from);
    int length = ASN1_STRING_length(from);
    to->assign(data, data + (length > 0 ? length : 0));
}

}  // namespace

uint64_t BignumToUint64(const BIGNUM* num) {
    // The quotient and the remainder of a division by 2^32 are the high and
    // the low halves, whatever the width of the library's words.
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    std::unique_ptr<BIGNUM, BignumFree> divisor(BN_new()), quotient(BN_new()), remainder(BN_new());
    if (!ctx || !divisor || !quotient || !remainder || !BN_set_bit(divisor.get(), 32) ||
        !BN_div(quotient.get(), remainder.get(), num, divisor.get(), ctx.get())) {
        return 0;
    }
    // With num = 2^32 + 5 the quotient is 1 and the remainder 5, which join to 4294967301. A num
    // of at most 64 bits gives a quotient below 2^32, so each half fits one BN_ULONG even where
    // that has 32 bits.
    uint64_t high = BN_get_word(quotient.get()) & 0xFFFFFFFFu;
    uint64_t low = BN_get_word(remainder.get()) & 0xFFFFFFFFu;
    return (high << 32) | low;
}

ASN1_OCTET_STRING* get_attestation_record(X509* certificate) {
    NonFatalReports reports;
    std::unique_ptr<ASN1_OBJECT, Asn1ObjectFree> oid(OBJ_txt2obj(kAttestationRecordOid, 1 /* numeric form only */));
    EXPECT_TRUE(!!oid.get());
    if (!oid.get()) return nullptr;

    int location = X509_get_ext_by_OBJ(certificate, oid.get(), -1 /* search from the start */);
    EXPECT_NE(-1, location);
    if (location == -1) return nullptr;
    // Two records would let a keymaster show one verifier one key and
    // another verifier another: a certificate carrying more than one has none.
    int second = X509_get_ext_by_OBJ(certificate, oid.get(), location);
    // The second search began just after location, so -1 here means the first match is the only
    // one.
    EXPECT_EQ(-1, second);
    if (second != -1) return nullptr;

    X509_EXTENSION* attest_rec_ext = X509_get_ext(certificate, location);
    EXPECT_TRUE(!!attest_rec_ext);
    if (!attest_rec_ext) return nullptr;

    ASN1_OCTET_STRING* attest_rec = X509_EXTENSION_get_data(attest_rec_ext);
    EXPECT_TRUE(!!attest_rec);
    return attest_rec;
}

// The conversions that can fail are chained with &&, so the first bad value ends the work; flags
// and byte strings report no failure and stand between the chains, which keeps the parameters in
// rising tag order. Dates and the RSA exponent go through addLong because they may need 64 bits,
// the other numbers through the 32-bit path. Fields not named here, such as root_of_trust, are
// decoded but leave no parameter.
bool extract_auth_list(const KM_AUTH_LIST* record, AuthorizationSet* auth_list) {
    if (record == nullptr) return true;
    bool ok = addEach(auth_list, Tag::PURPOSE, record->purpose) &&
              addInteger(auth_list, Tag::ALGORITHM, record->algorithm) &&
              addInteger(auth_list, Tag::KEY_SIZE, record->key_size) &&
              addEach(auth_list, Tag::DIGEST, record->digest) &&
              addEach(auth_list, Tag::PADDING, record->padding) &&
              addInteger(auth_list, Tag::EC_CURVE, record->ec_curve) &&
              addLong(auth_list, Tag::RSA_PUBLIC_EXPONENT, record->rsa_public_exponent) &&
              addLong(auth_list, Tag::ACTIVE_DATETIME, record->active_date_time) &&
              addLong(auth_list, Tag::ORIGINATION_EXPIRE_DATETIME, record->origination_expire_date_time) &&
              addLong(auth_list, Tag::USAGE_EXPIRE_DATETIME, record->usage_expire_date_time);
    if (!ok) return false;
    addFlag(auth_list, Tag::NO_AUTH_REQUIRED, record->no_auth_required);
    ok = addInteger(auth_list, Tag::USER_AUTH_TYPE, record->user_auth_type) &&
         addInteger(auth_list, Tag::AUTH_TIMEOUT, record->auth_timeout);
    if (!ok) return false;
    addFlag(auth_list, Tag::ALL_APPLICATIONS, record->all_applications);
    addBytes(auth_list, Tag::APPLICATION_ID, record->application_id);
    ok = addLong(auth_list, Tag::CREATION_DATETIME, record->creation_date_time) &&
         addInteger(auth_list, Tag::ORIGIN, record->origin);
    if (!ok) return false;
    addFlag(auth_list, Tag::ROLLBACK_RESISTANT, record->rollback_resistant);
    ok = addInteger(auth_list, Tag::OS_VERSION, record->os_version) &&
         addInteger(auth_list, Tag::OS_PATCHLEVEL, record->os_patchlevel);
    if (!ok) return false;
    addBytes(auth_list, Tag::ATTESTATION_APPLICATION_ID, record->attestation_application_id);
    return true;
}

// The outputs are filled as the work goes on, so after UNKNOWN_ERROR some may already hold values
// of the refused record; use them only on OK. The two sets are appended to, not cleared, so the
// caller passes empty ones.
ErrorCode parse_attestation_record(const uint8_t* asn1_key_desc, size_t asn1_key_desc_len,
                                   uint32_t* attestation_version, SecurityLevel* attestation_security_level,
                                   uint32_t* keymaster_version, SecurityLevel* keymaster_security_level,
                                   HidlBuf* attestation_challenge, AuthorizationSet* software_enforced,
                                   AuthorizationSet* tee_enforced, HidlBuf* unique_id) {
    if (asn1_key_desc == nullptr || asn1_key_desc_len == 0 || asn1_key_desc_len > LONG_MAX) {
        return ErrorCode::UNKNOWN_ERROR;
    }
    // d2i moves the pointer it is given past what it read; a copy keeps asn1_key_desc fixed for
    // the comparison with the end.
    const uint8_t* p = asn1_key_desc;
    std::unique_ptr<KM_KEY_DESCRIPTION, KeyDescriptionFree> record(
        d2i_KM_KEY_DESCRIPTION(nullptr, &p, static_cast<long>(asn1_key_desc_len)));
    // Bytes after the description would be something no verifier looked at.
    if (!record || p != asn1_key_desc + asn1_key_desc_len) return ErrorCode::UNKNOWN_ERROR;

    uint32_t attSecurity = 0, kmSecurity = 0;
    if (!toUint32(record->attestation_version, attestation_version) ||
        !enumToUint32(record->attestation_security_level, &attSecurity) ||
        !toUint32(record->keymaster_version, keymaster_version) ||
        !enumToUint32(record->keymaster_security_level, &kmSecurity)) {
        return ErrorCode::UNKNOWN_ERROR;
    }
    *attestation_security_level = static_cast<SecurityLevel>(attSecurity);
    *keymaster_security_level = static_cast<SecurityLevel>(kmSecurity);

    // The bytes are copied because the record, which owns them, is freed on return.
    copyBytes(record->attestation_challenge, attestation_challenge);
    copyBytes(record->unique_id, unique_id);

    if (!extract_auth_list(record->software_enforced, software_enforced) ||
        !extract_auth_list(record->tee_enforced, tee_enforced)) {
        return ErrorCode::UNKNOWN_ERROR;
    }
    return ErrorCode::OK;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
