#define LOG_TAG "keymaster_hidl_hal_test"

#include "attestation/AttestationVerify.h"

#include <limits.h>
#include <string.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "attestation/AttestationRecord.h"
#include "attestation/AttestationRoots.h"
#include "attestation/KeymasterHidlTest.h"
#include "os/Log.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct OpensslFree {
    void operator()(char* p) const { OPENSSL_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using NameText = std::unique_ptr<char, OpensslFree>;

// The form X509_NAME_oneline prints, compared as a whole, so a further name component makes the
// subject wrong.
constexpr char kKeySubject[] = "/CN=Android Keystore Key";

// One whole DER certificate; bytes after it make the element invalid.
X509Ptr parseCert(const HidlBuf& der) {
    if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
    const uint8_t* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert && p != der.data() + der.size()) cert.reset();
    return cert;
}

// How far certificate i got against one signer.
struct LinkResult {
    enum Stage { NO_KEY, BAD_SIGNATURE, WRONG_ISSUER, NOT_CA, PATH_TOO_LONG, SIGNED } stage;
    int verifyResult;
    long pathLength;
};

// Certificates issued by itself (a root repeated in the chain) do not count
// against a path length, as in X.509 path validation.
bool isSelfIssued(X509* cert) { return (X509_get_extension_flags(cert) & EXFLAG_SI) != 0; }

// intermediatesBelow: the certificates between the key's own and the signer
// that are not self-issued.
LinkResult checkLink(X509* keyCert, X509* signingCert, long intermediatesBelow) {
    std::unique_ptr<EVP_PKEY, PkeyFree> signingPubkey(X509_get_pubkey(signingCert));
    if (!signingPubkey) return {LinkResult::NO_KEY, 0, 0};
    int verified = X509_verify(keyCert, signingPubkey.get());
    if (verified != 1) return {LinkResult::BAD_SIGNATURE, verified, 0};
    NameText certIssuer(X509_NAME_oneline(X509_get_issuer_name(keyCert), nullptr, 0));
    NameText signerSubject(X509_NAME_oneline(X509_get_subject_name(signingCert), nullptr, 0));
    if (!certIssuer || !signerSubject || strcmp(certIssuer.get(), signerSubject.get()) != 0) {
        return {LinkResult::WRONG_ISSUER, verified, 0};
    }
    // Only an authority may issue: otherwise whoever holds an attested key
    // could sign any record under it. Basic constraints must say CA, and a
    // key usage, where there is one, must allow certificate signing.
    if (X509_check_ca(signingCert) != 1) return {LinkResult::NOT_CA, verified, 0};
    long pathLength = X509_get_pathlen(signingCert);
    if (pathLength >= 0 && intermediatesBelow > pathLength) return {LinkResult::PATH_TOO_LONG, verified, pathLength};
    return {LinkResult::SIGNED, verified, pathLength};
}

void logLinkFailure(const LinkResult& r, size_t i, long intermediatesBelow) {
    switch (r.stage) {
        case LinkResult::NO_KEY:
            SYS_LOGE("signing_pubkey not valid!");
            break;
        case LinkResult::BAD_SIGNATURE:
            SYS_LOGE("X509_verify %d not 1 Verification of certificate %d failed!", r.verifyResult, static_cast<int>(i));
            break;
        case LinkResult::WRONG_ISSUER:
            SYS_LOGE("Cert %d has wrong issuer.  (Possibly b/38394614)", static_cast<int>(i));
            break;
        case LinkResult::NOT_CA:
            SYS_LOGE("Signer of cert %d is not a CA", static_cast<int>(i));
            break;
        case LinkResult::PATH_TOO_LONG:
            SYS_LOGE("Signer of cert %d allows %ld certificates below it, not %ld", static_cast<int>(i), r.pathLength,
                     intermediatesBelow);
            break;
        case LinkResult::SIGNED:
            break;
    }
}

// Tags left out of the comparison on both sides. EC_CURVE is among them, so a curve that
// extract_auth_list read from the record has no say in the result.
bool isFilteredTag(Tag tag) {
    return tag == Tag::USER_ID || tag == Tag::INCLUDE_UNIQUE_ID || tag == Tag::BLOB_USAGE_REQUIREMENTS ||
           tag == Tag::EC_CURVE;
}

// The sets are taken by value so that sorting changes only the copies, and sorted so that the
// order in which the keymaster listed its parameters does not matter.
bool sameAfterFiltering(AuthorizationSet attested, AuthorizationSet expected) {
    attested.Sort();
    expected.Sort();
    return filter_tags(attested) == filter_tags(expected);
}

}  // namespace

bool verify_chain(const std::vector<HidlBuf>& chain) {
    if (chain.empty()) return true;
    return verify_chain(chain, loadAttestationRoots());
}

bool verify_chain(const std::vector<HidlBuf>& chain, const std::vector<HidlBuf>& anchors) {
    bool ok = true;
    long intermediatesBelow = 0;
    for (size_t i = 0; ok && i < chain.size(); i++) {
        X509Ptr keyCert = parseCert(chain[i]);
        // The last certificate may be signed by any of the roots; the others
        // by the certificate after them.
        std::vector<X509Ptr> signers;
        if (i + 1 < chain.size()) {
            signers.push_back(parseCert(chain[i + 1]));
        } else {
            for (const HidlBuf& anchor : anchors) signers.push_back(parseCert(anchor));
        }
        bool signersValid = !signers.empty();
        for (const X509Ptr& s : signers) signersValid = signersValid && s != nullptr;
        if (!keyCert || !signersValid) {
            SYS_LOGE("key_cert signing_cert not valid!");
            ok = false;
            break;
        }

        // Every certificate above the key's own stands between it and the
        // signers further up.
        if (i > 0 && !isSelfIssued(keyCert.get())) intermediatesBelow++;

        // Against several roots, the one that got furthest tells what failed.
        LinkResult best{LinkResult::NO_KEY, 0, 0};
        for (const X509Ptr& signer : signers) {
            LinkResult r = checkLink(keyCert.get(), signer.get(), intermediatesBelow);
            if (r.stage > best.stage) best = r;
            if (best.stage == LinkResult::SIGNED) break;
        }
        if (best.stage != LinkResult::SIGNED) {
            logLinkFailure(best, i, intermediatesBelow);
            ok = false;
            break;
        }

        if (i == 0) {
            NameText subject(X509_NAME_oneline(X509_get_subject_name(keyCert.get()), nullptr, 0));
            if (!subject || strcmp(subject.get(), kKeySubject) != 0) {
                SYS_LOGE("Cert %d has wrong subject.  (Possibly b/38394614)", 0);
                ok = false;
            }
        }
    }
    // Nothing of a failed decode or verification may linger for the next
    // caller of the library on this thread.
    ERR_clear_error();
    return ok;
}

AuthorizationSet filter_tags(const AuthorizationSet& set) {
    AuthorizationSet filtered;
    for (const KeyParameter& p : set) {
        if (!isFilteredTag(p.tag)) filtered.push_back(p);
    }
    return filtered;
}

bool verify_attestation_record(const std::string& challenge, const std::string& app_id,
                               AuthorizationSet expected_sw_enforced, AuthorizationSet expected_tee_enforced,
                               const HidlBuf& attestation_cert) {
    return verify_attestation_record(challenge, app_id, std::move(expected_sw_enforced),
                                     std::move(expected_tee_enforced), attestation_cert,
                                     KeymasterHidlTest::hardwareFeatures());
}

bool verify_attestation_record(const std::string& challenge, const std::string& app_id,
                               AuthorizationSet expected_sw_enforced, AuthorizationSet expected_tee_enforced,
                               const HidlBuf& attestation_cert, const HardwareFeatures& features) {
    X509Ptr cert = parseCert(attestation_cert);
    ERR_clear_error();
    if (!cert) {
        SYS_LOGE("cert not valid!");
        return false;
    }
    // attest_rec points into cert, so cert has to live until parsing is done.
    ASN1_OCTET_STRING* attest_rec = get_attestation_record(cert.get());
    if (attest_rec == nullptr) {
        SYS_LOGE("cert not valid!");
        return false;
    }

    AuthorizationSet att_sw_enforced;
    AuthorizationSet att_tee_enforced;
    uint32_t att_attestation_version = 0;
    uint32_t att_keymaster_version = 0;
    SecurityLevel att_attestation_security_level = SecurityLevel::SOFTWARE;
    SecurityLevel att_keymaster_security_level = SecurityLevel::SOFTWARE;
    HidlBuf att_challenge;
    HidlBuf att_unique_id;
    ErrorCode error = parse_attestation_record(
        ASN1_STRING_get0_data(attest_rec), static_cast<size_t>(ASN1_STRING_length(attest_rec)),
        &att_attestation_version, &att_attestation_security_level, &att_keymaster_version,
        &att_keymaster_security_level, &att_challenge, &att_sw_enforced, &att_tee_enforced, &att_unique_id);
    ERR_clear_error();
    if (error != ErrorCode::OK) {
        SYS_LOGE("parse_attestation_record not ok!");
        return false;
    }

    // A later record may well decode through the templates, but its version stops it here.
    if (att_attestation_version != 1 && att_attestation_version != 2) {
        SYS_LOGE("att_attestation_version %u is not 1 or 2!", att_attestation_version);
        return false;
    }

    // The application id is expected among the software-enforced parameters and is added to this
    // function's own copy of the set.
    expected_sw_enforced.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf(app_id));

    if (!features.isSecure && att_keymaster_version != 3) {
        SYS_LOGE("att_keymaster_version %u is not 3!", att_keymaster_version);
        return false;
    }
    if (features.supportsSymmetricCryptography && att_keymaster_version < 1) {
        SYS_LOGE("att_keymaster_version %u is less than 1!", att_keymaster_version);
        return false;
    }
    // The floors build on each other: version 1 passes the test above but fails here when
    // attestation is supported, and a device that is not secure has already been held to exactly
    // 3.
    if (features.supportsAttestation && att_keymaster_version < 2) {
        SYS_LOGE("att_keymaster_version %u is less than 2!", att_keymaster_version);
        return false;
    }

    // The two levels follow different features: a secure device without attestation support must
    // report TRUSTED_ENVIRONMENT for the keymaster and SOFTWARE for the attestation.
    SecurityLevel keymasterLevel = features.isSecure ? SecurityLevel::TRUSTED_ENVIRONMENT : SecurityLevel::SOFTWARE;
    if (att_keymaster_security_level != keymasterLevel) {
        SYS_LOGE("att_keymaster_security_level is not right!");
        return false;
    }
    SecurityLevel attestationLevel =
        features.supportsAttestation ? SecurityLevel::TRUSTED_ENVIRONMENT : SecurityLevel::SOFTWARE;
    if (att_attestation_security_level != attestationLevel) {
        SYS_LOGE("att_attestation_security_level is not right!");
        return false;
    }

    if (challenge.size() != att_challenge.size()) {
        SYS_LOGE("challenge's length %d not equal att_challenge's %d!", static_cast<int>(challenge.size()),
                 static_cast<int>(att_challenge.size()));
        return false;
    }
    // Equal sizes, checked just above, keep memcmp within both buffers; an empty challenge skips
    // it, as data() of an empty buffer may be null.
    if (!challenge.empty() && memcmp(challenge.data(), att_challenge.data(), challenge.size()) != 0) {
        SYS_LOGE("memcmp challenge att_challenge not ok!");
        return false;
    }

    // Each list is compared only with its own counterpart, so a parameter attested in the other
    // list than expected fails too, unless its tag is filtered.
    if (!sameAfterFiltering(att_sw_enforced, expected_sw_enforced)) {
        SYS_LOGE("expected_sw_enforced not equal att_sw_enforced Possibly b/38394619!");
        return false;
    }
    if (!sameAfterFiltering(att_tee_enforced, expected_tee_enforced)) {
        SYS_LOGE("expected_tee_enforced not equal att_tee_enforced Possibly b/38394619!");
        return false;
    }
    // The unique id is decoded and not checked: this check does not ask for
    // a particular one.
    return true;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
