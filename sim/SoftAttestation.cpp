/*
 * Builds a software key's attestation in two steps: the authorization lists are encoded into a DER
 * key description, and that record is then wrapped as an extension in a leaf certificate signed by
 * the CA's intermediate key. The two public functions share no state; the caller carries the bytes
 * from the first to the second. Failure shows as an empty vector from the encoder and a null
 * certificate from the issuer, with no partial result in either case.
 */
#include "sim/SoftAttestation.h"

#include <time.h>

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "attestation/AttestationAsn1.h"

namespace sim {
namespace {

using km::KeyParameter;
using km::Tag;

// Frees the description together with the fields the helpers below hang on it, so an early return
// leaks nothing.
struct KeyDescriptionDeleter {
    void operator()(km::KM_KEY_DESCRIPTION* p) const { km::KM_KEY_DESCRIPTION_free(p); }
};
struct ObjectDeleter {
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
struct OctetDeleter {
    void operator()(ASN1_OCTET_STRING* p) const { ASN1_OCTET_STRING_free(p); }
};

// The leaf is valid from its key's creation to the end of what UTCTime holds.
constexpr time_t kLeafNotAfter = 2524607999;  // 2049-12-31 23:59:59 UTC

// An optional field starts out null and is left out of the encoding, so it is allocated only when
// a value arrives. A second call reuses the object and overwrites the number.
bool setInteger(ASN1_INTEGER** field, uint64_t value) {
    if (*field == nullptr) *field = ASN1_INTEGER_new();
    return *field != nullptr && ASN1_INTEGER_set_uint64(*field, value) == 1;
}

// A successful push hands v to the set, so it is freed here only when some step failed; freeing
// null is harmless. Values are appended without a check for duplicates.
bool addToSet(STACK_OF(ASN1_INTEGER) * *set, uint64_t value) {
    if (*set == nullptr) *set = sk_ASN1_INTEGER_new_null();
    ASN1_INTEGER* v = ASN1_INTEGER_new();
    if (*set == nullptr || v == nullptr || ASN1_INTEGER_set_uint64(v, value) != 1 || !sk_ASN1_INTEGER_push(*set, v)) {
        ASN1_INTEGER_free(v);
        return false;
    }
    return true;
}

// An ASN.1 NULL carries no value: being present is the whole message.
bool setNull(ASN1_NULL** field) {
    if (*field == nullptr) *field = ASN1_NULL_new();
    return *field != nullptr;
}

bool setBytes(ASN1_OCTET_STRING** field, const std::vector<uint8_t>& bytes) {
    if (*field == nullptr) *field = ASN1_OCTET_STRING_new();
    return *field != nullptr && ASN1_OCTET_STRING_set(*field, bytes.data(), static_cast<int>(bytes.size())) == 1;
}

// Repeatable tags gather in a set while the others keep the last value seen: two PURPOSE entries 2
// and 3 both stay, but KEY_SIZE 1024 followed by 2048 leaves 2048. Dates and the RSA exponent are
// read from longInteger because they are 64-bit.
bool encodeParameter(const KeyParameter& p, km::KM_AUTH_LIST* list) {
    switch (p.tag) {
        case Tag::PURPOSE: return addToSet(&list->purpose, p.integer);
        case Tag::ALGORITHM: return setInteger(&list->algorithm, p.integer);
        case Tag::KEY_SIZE: return setInteger(&list->key_size, p.integer);
        case Tag::DIGEST: return addToSet(&list->digest, p.integer);
        case Tag::PADDING: return addToSet(&list->padding, p.integer);
        case Tag::EC_CURVE: return setInteger(&list->ec_curve, p.integer);
        case Tag::RSA_PUBLIC_EXPONENT: return setInteger(&list->rsa_public_exponent, p.longInteger);
        case Tag::ACTIVE_DATETIME: return setInteger(&list->active_date_time, p.longInteger);
        case Tag::ORIGINATION_EXPIRE_DATETIME: return setInteger(&list->origination_expire_date_time, p.longInteger);
        case Tag::USAGE_EXPIRE_DATETIME: return setInteger(&list->usage_expire_date_time, p.longInteger);
        case Tag::NO_AUTH_REQUIRED: return setNull(&list->no_auth_required);
        case Tag::USER_AUTH_TYPE: return setInteger(&list->user_auth_type, p.integer);
        case Tag::AUTH_TIMEOUT: return setInteger(&list->auth_timeout, p.integer);
        case Tag::ALLOW_WHILE_ON_BODY: return setNull(&list->allow_while_on_body);
        case Tag::ALL_APPLICATIONS: return setNull(&list->all_applications);
        case Tag::CREATION_DATETIME: return setInteger(&list->creation_date_time, p.longInteger);
        case Tag::ORIGIN: return setInteger(&list->origin, p.integer);
        case Tag::ROLLBACK_RESISTANT: return setNull(&list->rollback_resistant);
        case Tag::OS_VERSION: return setInteger(&list->os_version, p.integer);
        case Tag::OS_PATCHLEVEL: return setInteger(&list->os_patchlevel, p.integer);
        case Tag::ATTESTATION_APPLICATION_ID: return setBytes(&list->attestation_application_id, p.blob);
        default: return true;  // no field for it in the record
    }
}

bool encodeList(const km::AuthorizationSet& set, km::KM_AUTH_LIST* list) {
    for (const KeyParameter& p : set) {
        if (!encodeParameter(p, list)) return false;
    }
    return true;
}

}  // namespace

// Both security levels are written as SOFTWARE, even when teeEnforced has entries. The checks run
// left to right and stop at the first failure, so desc is tested before anything reads through it.
std::vector<uint8_t> encodeAttestationRecord(const std::vector<uint8_t>& challenge, const std::vector<uint8_t>& uniqueId,
                                             const km::AuthorizationSet& softwareEnforced,
                                             const km::AuthorizationSet& teeEnforced) {
    std::unique_ptr<km::KM_KEY_DESCRIPTION, KeyDescriptionDeleter> desc(km::KM_KEY_DESCRIPTION_new());
    if (!desc || !ASN1_INTEGER_set_uint64(desc->attestation_version, kSoftAttestationVersion) ||
        !ASN1_ENUMERATED_set(desc->attestation_security_level, static_cast<long>(km::SecurityLevel::SOFTWARE)) ||
        !ASN1_INTEGER_set_uint64(desc->keymaster_version, kSoftKeymasterVersion) ||
        !ASN1_ENUMERATED_set(desc->keymaster_security_level, static_cast<long>(km::SecurityLevel::SOFTWARE)) ||
        !ASN1_OCTET_STRING_set(desc->attestation_challenge, challenge.data(), static_cast<int>(challenge.size())) ||
        !ASN1_OCTET_STRING_set(desc->unique_id, uniqueId.data(), static_cast<int>(uniqueId.size())) ||
        !encodeList(softwareEnforced, desc->software_enforced) || !encodeList(teeEnforced, desc->tee_enforced)) {
        return {};
    }
    // The first call only measures. The second writes and moves its pointer past the end, which is
    // why it gets the copy p.
    int length = km::i2d_KM_KEY_DESCRIPTION(desc.get(), nullptr);
    if (length <= 0) return {};
    std::vector<uint8_t> der(static_cast<size_t>(length));
    uint8_t* p = der.data();
    km::i2d_KM_KEY_DESCRIPTION(desc.get(), &p);
    return der;
}

// Only the public half of key goes into the certificate; the signature comes from the CA. The
// record's content is not examined here, so an empty one from a failed encoding has to be caught
// by the caller.
X509Ptr issueAttestationCertificate(EVP_PKEY* key, const std::vector<uint8_t>& record, const AttestationCa& ca,
                                    uint64_t creationMs) {
    X509Ptr cert(X509_new());
    // Version 2 means X.509 v3, since the field counts from zero, and extensions need v3. The time
    // is cut to whole seconds: 1500000000999 ms becomes 1500000000. The issuer name must equal the
    // intermediate's subject for a verifier to link the chain.
    if (!cert || !X509_set_version(cert.get(), 2) || !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) ||
        !ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(creationMs / 1000)) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), kLeafNotAfter) || !X509_set_pubkey(cert.get(), key) ||
        !X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.intermediate()))) {
        return nullptr;
    }
    X509_NAME* subject = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Android Keystore Key"), -1, -1, 0)) {
        return nullptr;
    }
    std::unique_ptr<ASN1_OBJECT, ObjectDeleter> oid(OBJ_txt2obj(km::kAttestationRecordOid, 1));
    std::unique_ptr<ASN1_OCTET_STRING, OctetDeleter> value(ASN1_OCTET_STRING_new());
    if (!oid || !value || !ASN1_OCTET_STRING_set(value.get(), record.data(), static_cast<int>(record.size()))) {
        return nullptr;
    }
    // The 0 marks the extension as not critical, so a verifier that does not know the OID may
    // still accept the certificate. X509_add_ext stores its own copy, so ext is freed whether or
    // not it was added.
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get());
    bool added = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1;
    X509_EXTENSION_free(ext);
    // Signing comes last because the signature covers all the fields and the extension; a later
    // change would invalidate it. X509_sign returns the signature's size, hence the test against
    // zero.
    if (!added || X509_sign(cert.get(), ca.intermediateKey(), EVP_sha256()) <= 0) return nullptr;
    return cert;
}

}  // namespace sim
