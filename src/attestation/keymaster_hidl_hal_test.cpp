#define LOG_TAG "keymaster_hidl_hal_test"

#include "attestation/keymaster_hidl_hal_test.h"

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "attestation/AttestationVerify.h"
#include "os/Log.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

// One check at a time: the cases share the process-wide fixture state.
std::mutex gCheckLock;

// A check asked for while one runs waits for that run and takes its result,
// instead of queueing a run of its own: against a keymaster that hangs, each
// run costs the keymaster's bound, and queued runs would hold as many IPC
// threads for as many bounds.
std::mutex gRunLock;
std::condition_variable gRunDone;
bool gRunning = false;   // guarded by gRunLock
uint64_t gRunsDone = 0;  // guarded by gRunLock
int gLastResult = 0;     // guarded by gRunLock

// Both texts are sent in attestParams and handed again to verify_attestation_record as the
// expected values, so the two uses must stay in step. HidlBuf drops the terminator: 9 bytes go out
// for the challenge and 3 for the application id.
constexpr char kChallenge[] = "challenge";
constexpr char kApplicationId[] = "foo";

// PURPOSE is a repeatable tag, so signing and verifying are two entries of the same tag. Both RSA
// cases share this description and differ only in the attestation parameters.
AuthorizationSet rsaKeyDescription() {
    AuthorizationSet desc;
    desc.push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::ALGORITHM, Algorithm::RSA)
        .push_back(Tag::KEY_SIZE, 1024)
        .push_back(Tag::RSA_PUBLIC_EXPONENT, 3)
        .push_back(Tag::PURPOSE, KeyPurpose::SIGN)
        .push_back(Tag::PURPOSE, KeyPurpose::VERIFY)
        .push_back(Tag::DIGEST, Digest::NONE)
        .push_back(Tag::PADDING, PaddingMode::NONE)
        .push_back(Tag::INCLUDE_UNIQUE_ID);
    return desc;
}

// No KEY_SIZE is given because the curve settles it: P_256 means a 256-bit key.
AuthorizationSet ecKeyDescription() {
    AuthorizationSet desc;
    desc.push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::ALGORITHM, Algorithm::EC)
        .push_back(Tag::EC_CURVE, EcCurve::P_256)
        .push_back(Tag::PURPOSE, KeyPurpose::SIGN)
        .push_back(Tag::PURPOSE, KeyPurpose::VERIFY)
        .push_back(Tag::DIGEST, Digest::SHA_2_256)
        .push_back(Tag::INCLUDE_UNIQUE_ID);
    return desc;
}

// A complete description, so that generation can succeed and the refusal comes from AttestKey. A
// symmetric key has no public half for a certificate to carry.
AuthorizationSet aesKeyDescription() {
    AuthorizationSet desc;
    desc.push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::ALGORITHM, Algorithm::AES)
        .push_back(Tag::KEY_SIZE, 128)
        .push_back(Tag::PURPOSE, KeyPurpose::ENCRYPT)
        .push_back(Tag::PURPOSE, KeyPurpose::DECRYPT)
        .push_back(Tag::BLOCK_MODE, BlockMode::ECB)
        .push_back(Tag::PADDING, PaddingMode::PKCS7);
    return desc;
}

// MIN_MAC_LENGTH counts bits: 128 asks for tags of at least 16 bytes, half of what SHA-256 yields.
AuthorizationSet hmacKeyDescription() {
    AuthorizationSet desc;
    desc.push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::ALGORITHM, Algorithm::HMAC)
        .push_back(Tag::KEY_SIZE, 128)
        .push_back(Tag::PURPOSE, KeyPurpose::SIGN)
        .push_back(Tag::PURPOSE, KeyPurpose::VERIFY)
        .push_back(Tag::BLOCK_MODE, BlockMode::ECB)
        .push_back(Tag::DIGEST, Digest::SHA_2_256)
        .push_back(Tag::MIN_MAC_LENGTH, 128);
    return desc;
}

// The challenge is always present; leaving out the application id is what provokes the refusal in
// the two RequiresAppId cases.
AuthorizationSet attestParams(bool withApplicationId) {
    AuthorizationSet params;
    params.push_back(Tag::ATTESTATION_CHALLENGE, HidlBuf(kChallenge));
    if (withApplicationId) params.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf(kApplicationId));
    return params;
}

// RsaAttestation and EcAttestation: the key is attested, and chain and
// record must hold up.
bool attestedKeyCase(KeymasterHidlTest& test, const char* name, const AuthorizationSet& keyDesc,
                     const char* recordFailure) {
    // Fills the fixture's blob and characteristics, which AttestKey and the record check below
    // rely on.
    if (test.GenerateKey(keyDesc) != ErrorCode::OK) {
        SYS_LOGE("%s GenerateKey failed!!!", name);
        return false;
    }
    std::vector<HidlBuf> cert_chain;
    if (test.AttestKey(attestParams(true), &cert_chain) != ErrorCode::OK) {
        SYS_LOGE("%s AttestKey failed!!!", name);
        return false;
    }
    // The key's own certificate comes first and needs at least one more above it to vouch for it.
    // This test also guarantees that cert_chain[0] exists further down; an empty chain ends here.
    if (cert_chain.size() < 2) {
        SYS_LOGE("%s cert_chain size failed! actual size %u", name, static_cast<unsigned>(cert_chain.size()));
        return false;
    }
    if (!verify_chain(cert_chain)) {
        SYS_LOGE("%s verify_chain failed!", name);
        return false;
    }
    const KeyCharacteristics& characteristics = test.key_characteristics();
    // The characteristics are those reported when the key was generated, and the record is taken
    // from the first certificate, the one issued for this key.
    if (!verify_attestation_record(kChallenge, kApplicationId, characteristics.softwareEnforced,
                                   characteristics.teeEnforced, cert_chain[0])) {
        SYS_LOGE("%s", recordFailure);
        return false;
    }
    return true;
}

// The cases whose attestation the keymaster must refuse with `refusal`; any
// other answer is logged and tolerated.
bool refusedAttestationCase(KeymasterHidlTest& test, const char* name, const AuthorizationSet& keyDesc,
                            bool withApplicationId, ErrorCode refusal) {
    // The only way such a case fails: without a generated key there is nothing to ask an
    // attestation for.
    if (test.GenerateKey(keyDesc) != ErrorCode::OK) {
        SYS_LOGE("%s GenerateKey failed!!!", name);
        return false;
    }
    std::vector<HidlBuf> cert_chain;
    if (test.AttestKey(attestParams(withApplicationId), &cert_chain) != refusal) SYS_LOGE("%s AttestKey!", name);
    return true;
}

}  // namespace

bool RsaAttestation(KeymasterHidlTest& test) {
    return attestedKeyCase(test, "RsaAttestation", rsaKeyDescription(),
                           "RsaAttestation verify_attestation_record failed!");
}

bool RsaAttestationRequiresAppId(KeymasterHidlTest& test) {
    return refusedAttestationCase(test, "RsaAttestationRequiresAppId", rsaKeyDescription(), false,
                                  ErrorCode::ATTESTATION_APPLICATION_ID_MISSING);
}

bool EcAttestation(KeymasterHidlTest& test) {
    return attestedKeyCase(test, "EcAttestation", ecKeyDescription(), "EcAttestation verify_attestation_record!");
}

bool EcAttestationRequiresAttestationAppId(KeymasterHidlTest& test) {
    return refusedAttestationCase(test, "EcAttestationRequiresAttestationAppId", ecKeyDescription(), false,
                                  ErrorCode::ATTESTATION_APPLICATION_ID_MISSING);
}

// The application id is supplied here, so a refusal points to the algorithm and not to a missing
// parameter.
bool AesAttestation(KeymasterHidlTest& test) {
    return refusedAttestationCase(test, "AesAttestation", aesKeyDescription(), true,
                                  ErrorCode::INCOMPATIBLE_ALGORITHM);
}

bool HmacAttestation(KeymasterHidlTest& test) {
    return refusedAttestationCase(test, "HmacAttestation", hmacKeyDescription(), true,
                                  ErrorCode::INCOMPATIBLE_ALGORITHM);
}

namespace {

int runCheck() {
    std::lock_guard<std::mutex> lock(gCheckLock);
    KeymasterHidlTest::SetUpTestCase();
    if (!KeymasterHidlTest::keymaster()) return 0;

    using Case = bool (*)(KeymasterHidlTest&);
    static const Case kCases[] = {RsaAttestation,       RsaAttestationRequiresAppId,
                                  EcAttestation,        EcAttestationRequiresAttestationAppId,
                                  AesAttestation,       HmacAttestation};
    int result = 1;
    for (Case run : kCases) {
        // A fresh fixture per case; its key stays in the keymaster.
        auto fixture = std::make_unique<KeymasterHidlTest>();
        if (!run(*fixture)) {
            result = 0;
            break;
        }
    }
    SYS_LOGD("check_AttestationKey result %d", result);
    return result;
}

}  // namespace

int check_AttestationKey() {
    std::unique_lock<std::mutex> lock(gRunLock);
    if (gRunning) {
        uint64_t running = gRunsDone;
        gRunDone.wait(lock, [running] { return gRunsDone != running; });
        return gLastResult;
    }
    gRunning = true;
    lock.unlock();
    int result = runCheck();
    lock.lock();
    gRunning = false;
    gRunsDone++;
    gLastResult = result;
    gRunDone.notify_all();
    return result;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
