/*
 * Makes keys with OpenSSL, keeps them in memory under random handles and signs attestation chains
 * for the asymmetric ones. generateKey checks the description, completes the characteristics and
 * passes the key to storeKey; attestKey looks the handle up through findKey and lets attestChain
 * build the certificates. Each entry point records its call and then works from one copy of the
 * fault switches. The helpers take mLock themselves, and it is not recursive, so none of them may
 * be called with it held. A stored key is const and shared, so an attestation under way keeps its
 * key even if the table drops it.
 */
#include "sim/SoftKeymaster.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <chrono>

#include "sim/SoftAttestation.h"

namespace sim {
namespace {

using km::Algorithm;
using km::AuthorizationSet;
using km::ErrorCode;
using km::KeyParameter;
using km::Tag;
using km::TransportStatus;

// A blob holds no key material: it is a random handle into mKeys, and at 16 bytes (128 bits) long
// enough that two keys do not collide in practice.
constexpr size_t kBlobSize = 16;
// Both limits are in bytes and inclusive: a challenge of 128 bytes passes in attestChain, one of
// 129 answers INVALID_INPUT_LENGTH.
constexpr size_t kMaxChallenge = 128;
constexpr size_t kMaxApplicationId = 1024;
constexpr uint32_t kOsVersion = 90000;
constexpr uint32_t kOsPatchLevel = 201908;

// These deleters free the OpenSSL objects on every return path of generateRsa.
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BignumDeleter {
    void operator()(BIGNUM* p) const { BN_free(p); }
};

// The value may be cast straight from a caller's integer and match no case; it is then named "?",
// which is also what the call record shows for it.
const char* algorithmName(Algorithm a) {
    switch (a) {
        case Algorithm::RSA: return "RSA";
        case Algorithm::EC: return "EC";
        case Algorithm::AES: return "AES";
        case Algorithm::HMAC: return "HMAC";
    }
    return "?";
}

// Wall-clock time, so it can step back when the system clock is set; do not rely on it to order
// keys. mKeyOrder does that.
uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Null on failure. The caller has already checked the ranges, so bits fits an int. Initialisation
// has to precede the two setters, and generation comes last, so key is only set once everything
// before it succeeded. The set1 call copies the exponent, which leaves e to be freed here.
PkeyPtr generateRsa(uint32_t bits, uint64_t exponent) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, BignumDeleter> e(BN_new());
    EVP_PKEY* key = nullptr;
    if (!ctx || !e || !BN_set_word(e.get(), exponent) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &key) <= 0) {
        return nullptr;
    }
    return PkeyPtr(key);
}

// The digest's output length, which caps the MAC length generateKey accepts. 0 stands for a digest
// HMAC keys cannot use here.
uint32_t digestBits(uint32_t digest) {
    switch (static_cast<km::Digest>(digest)) {
        case km::Digest::SHA1: return 160;
        case km::Digest::SHA_2_224: return 224;
        case km::Digest::SHA_2_256: return 256;
        case km::Digest::SHA_2_384: return 384;
        case km::Digest::SHA_2_512: return 512;
        default: return 0;
    }
}

// What the key's characteristics keep of the description: everything but
// what a keymaster hides (the application's id and data) or takes for one
// call only.
bool keptInCharacteristics(Tag tag) {
    return tag != Tag::APPLICATION_ID && tag != Tag::APPLICATION_DATA && tag != Tag::ATTESTATION_CHALLENGE &&
           tag != Tag::ATTESTATION_APPLICATION_ID && tag != Tag::INVALID;
}

}  // namespace

std::shared_ptr<SoftKeymaster> SoftKeymaster::create(const std::string& caDir) {
    std::unique_ptr<AttestationCa> ca = AttestationCa::loadOrCreate(caDir);
    if (!ca) return nullptr;
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<SoftKeymaster>(new SoftKeymaster(std::move(ca)));
}

SoftKeymaster::SoftKeymaster(std::unique_ptr<AttestationCa> ca) : mCa(std::move(ca)) {}

void SoftKeymaster::setFaults(const SoftKeymasterFaults& faults) {
    std::lock_guard<std::mutex> lock(mLock);
    mFaults = faults;
}

SoftKeymasterFaults SoftKeymaster::faults() const {
    std::lock_guard<std::mutex> lock(mLock);
    // Returns a copy, so a call in progress keeps one consistent set of switches while setFaults
    // changes them.
    return mFaults;
}

std::vector<std::string> SoftKeymaster::calls() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCalls;
}

void SoftKeymaster::clearCalls() {
    std::lock_guard<std::mutex> lock(mLock);
    mCalls.clear();
}

void SoftKeymaster::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mLock);
    mCalls.push_back(call);
}

km::Return<void> SoftKeymaster::getHardwareFeatures(getHardwareFeatures_cb cb) {
    // Recorded before the fault check, so a call whose transport fails still shows up in calls().
    record("getHardwareFeatures");
    if (faults().transportGetHardwareFeatures) return TransportStatus::failed("keymaster transport failure");
    cb(false /* isSecure */, true /* supportsEllipticCurve */, true /* supportsSymmetricCryptography */,
       false /* supportsAttestation: only at the software level */, true /* supportsAllDigests */,
       "orvane software keymaster", "orvane");
    return km::Return<void>();
}

km::Return<void> SoftKeymaster::generateKey(const std::vector<KeyParameter>& keyParams, generateKey_cb cb) {
    AuthorizationSet desc(keyParams);
    const KeyParameter* algorithmParam = desc.find(Tag::ALGORITHM);
    // The 0 is only a placeholder: a missing algorithm is refused below, before the value is used.
    Algorithm algorithm = static_cast<Algorithm>(algorithmParam != nullptr ? algorithmParam->integer : 0);
    record(std::string("generateKey ") + (algorithmParam != nullptr ? algorithmName(algorithm) : "?"));

    SoftKeymasterFaults f = faults();
    if (f.transportGenerateKey) return TransportStatus::failed("keymaster transport failure");
    // A keymaster error is still a delivered answer: the callback runs with an empty blob and the
    // transport reports success. A transport fault returns without running the callback.
    auto answer = [&](ErrorCode error) {
        cb(error, std::vector<uint8_t>(), km::KeyCharacteristics());
        return km::Return<void>();
    };
    if (f.failGenerateKey) return answer(ErrorCode::UNKNOWN_ERROR);
    if (algorithmParam == nullptr) return answer(ErrorCode::UNSUPPORTED_ALGORITHM);

    auto key = std::make_shared<Key>();
    key->algorithm = algorithm;
    key->creationMs = nowMs();
    // The caller's parameters go in first; defaults and the keymaster's own entries are appended
    // later.
    for (const KeyParameter& p : desc) {
        if (keptInCharacteristics(p.tag)) key->characteristics.push_back(p);
    }
    const KeyParameter* size = desc.find(Tag::KEY_SIZE);
    switch (algorithm) {
        case Algorithm::RSA: {
            // For example 2048 passes, while 2049 is refused because it is not a multiple of 8.
            if (size == nullptr || size->integer < 1024 || size->integer > 4096 || size->integer % 8 != 0) {
                return answer(ErrorCode::UNSUPPORTED_KEY_SIZE);
            }
            const KeyParameter* exponent = desc.find(Tag::RSA_PUBLIC_EXPONENT);
            uint64_t e = exponent != nullptr ? exponent->longInteger : 65537;
            // An RSA exponent must share no factor with p-1 and q-1, which are even, so an even
            // one can never work; 1 would leave the message unchanged.
            if (e < 3 || e % 2 == 0) return answer(ErrorCode::INVALID_ARGUMENT);
            // The default is written down too, so the characteristics name the exponent really
            // used.
            if (exponent == nullptr) key->characteristics.push_back(Tag::RSA_PUBLIC_EXPONENT, e);
            key->pkey = generateRsa(size->integer, e);
            break;
        }
        case Algorithm::EC: {
            // Either the curve or the size is enough to choose P-256, and the missing one is added
            // to the characteristics: a size of 256 alone gains EC_CURVE P_256. With neither, the
            // request is refused.
            const KeyParameter* curve = desc.find(Tag::EC_CURVE);
            if (curve != nullptr && curve->integer != static_cast<uint32_t>(km::EcCurve::P_256)) {
                return answer(ErrorCode::UNSUPPORTED_EC_CURVE);
            }
            if (size != nullptr && size->integer != 256) return answer(ErrorCode::UNSUPPORTED_KEY_SIZE);
            if (curve == nullptr && size == nullptr) return answer(ErrorCode::UNSUPPORTED_KEY_SIZE);
            if (size == nullptr) key->characteristics.push_back(Tag::KEY_SIZE, 256);
            if (curve == nullptr) key->characteristics.push_back(Tag::EC_CURVE, km::EcCurve::P_256);
            key->pkey = generateEcP256();
            break;
        }
        case Algorithm::AES: {
            if (size == nullptr || (size->integer != 128 && size->integer != 192 && size->integer != 256)) {
                return answer(ErrorCode::UNSUPPORTED_KEY_SIZE);
            }
            // Only sizes the buffer, 256 bits to 32 bytes; the random bytes come after the switch.
            key->secret.resize(size->integer / 8);
            break;
        }
        case Algorithm::HMAC: {
            if (size == nullptr || size->integer < 64 || size->integer > 512 || size->integer % 8 != 0) {
                return answer(ErrorCode::UNSUPPORTED_KEY_SIZE);
            }
            const KeyParameter* digest = desc.find(Tag::DIGEST);
            uint32_t bits = digest != nullptr ? digestBits(digest->integer) : 0;
            if (bits == 0) return answer(ErrorCode::UNSUPPORTED_DIGEST);
            const KeyParameter* minMac = desc.find(Tag::MIN_MAC_LENGTH);
            if (minMac == nullptr) return answer(ErrorCode::MISSING_MIN_MAC_LENGTH);
            // With SHA_2_256 the minimum MAC length may be 64 to 256 bits in whole bytes, so 128
            // passes and 264 is refused.
            if (minMac->integer < 64 || minMac->integer > bits || minMac->integer % 8 != 0) {
                return answer(ErrorCode::UNSUPPORTED_MIN_MAC_LENGTH);
            }
            key->secret.resize(size->integer / 8);
            break;
        }
        default:
            return answer(ErrorCode::UNSUPPORTED_ALGORITHM);
    }
    // An empty secret marks an RSA or EC key, since the AES and HMAC cases have sized theirs to at
    // least 8 bytes.
    bool made = key->secret.empty() ? key->pkey != nullptr
                                    : RAND_bytes(key->secret.data(), static_cast<int>(key->secret.size())) == 1;
    // OpenSSL's error queue belongs to the thread, so entries left here could be mistaken for
    // errors of a later call on it.
    ERR_clear_error();
    if (!made) return answer(ErrorCode::UNKNOWN_ERROR);

    // Has to happen before storeKey, after which the key is shared as const.
    key->characteristics.push_back(Tag::ORIGIN, km::KeyOrigin::GENERATED)
        .push_back(Tag::CREATION_DATETIME, key->creationMs)
        .push_back(Tag::OS_VERSION, kOsVersion)
        .push_back(Tag::OS_PATCHLEVEL, kOsPatchLevel);
    km::KeyCharacteristics characteristics;
    characteristics.softwareEnforced = key->characteristics.hidl_data();
    std::vector<uint8_t> blob = storeKey(key);
    if (blob.empty()) return answer(ErrorCode::UNKNOWN_ERROR);
    cb(ErrorCode::OK, blob, characteristics);
    return km::Return<void>();
}

// Empty when no random handle could be drawn, in which case nothing is stored.
std::vector<uint8_t> SoftKeymaster::storeKey(std::shared_ptr<const Key> key) {
    std::vector<uint8_t> blob(kBlobSize);
    if (RAND_bytes(blob.data(), static_cast<int>(blob.size())) != 1) return {};
    std::lock_guard<std::mutex> lock(mLock);
    // mKeys and mKeyOrder must change together, or the front handle would no longer name the
    // oldest key. With 256 keys held, storing another drops the first.
    if (mKeys.size() >= kMaxKeys) {
        mKeys.erase(mKeyOrder.front());
        mKeyOrder.pop_front();
    }
    mKeys[blob] = std::move(key);
    mKeyOrder.push_back(blob);
    return blob;
}

// Sets name in both cases, so that attestKey can record the call even for an unknown blob.
std::shared_ptr<const SoftKeymaster::Key> SoftKeymaster::findKey(const std::vector<uint8_t>& blob, std::string* name) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mKeys.find(blob);
    if (it == mKeys.end()) {
        *name = "?";
        return nullptr;
    }
    *name = algorithmName(it->second->algorithm);
    return it->second;
}

// Made at first use and then kept, so all wrongRoot chains share one foreign root and the returned
// reference stays valid. Holding the lock keeps two threads from each making one.
const AttestationCa& SoftKeymaster::stranger() {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStranger) mStranger = AttestationCa::createStranger();
    return *mStranger;
}

km::Return<void> SoftKeymaster::attestKey(const std::vector<uint8_t>& keyToAttest,
                                          const std::vector<KeyParameter>& attestParams, attestKey_cb cb) {
    std::string name;
    std::shared_ptr<const Key> key = findKey(keyToAttest, &name);
    record("attestKey " + name);

    SoftKeymasterFaults f = faults();
    if (f.transportAttestKey) return TransportStatus::failed("keymaster transport failure");
    std::vector<std::vector<uint8_t>> chain;
    ErrorCode error = ErrorCode::INVALID_KEY_BLOB;
    if (key != nullptr) {
        if (key->pkey == nullptr) {
            // With the fault on, a symmetric key is answered with OK and an empty chain.
            error = f.attestSymmetricKeys ? ErrorCode::OK : ErrorCode::INCOMPATIBLE_ALGORITHM;
        } else {
            error = attestChain(*key, AuthorizationSet(attestParams), f.attestWithoutApplicationId, f.wrongRoot, chain);
            // attestChain puts the leaf first, so cutting to one entry keeps the leaf.
            if (error == ErrorCode::OK && f.oneCertificateChain) chain.resize(1);
        }
    }
    ERR_clear_error();
    if (error != ErrorCode::OK) chain.clear();
    cb(error, chain);
    return km::Return<void>();
}

// Runs without mLock, apart from the moment stranger() takes it. Appends to chain only after the
// leaf is signed, so a failure leaves it as it was.
km::ErrorCode SoftKeymaster::attestChain(const Key& key, const AuthorizationSet& params, bool withoutApplicationId,
                                         bool wrongRoot, std::vector<std::vector<uint8_t>>& chain) {
    const KeyParameter* challenge = params.find(Tag::ATTESTATION_CHALLENGE);
    if (challenge == nullptr) return ErrorCode::ATTESTATION_CHALLENGE_MISSING;
    if (challenge->blob.size() > kMaxChallenge) return ErrorCode::INVALID_INPUT_LENGTH;
    const KeyParameter* applicationId = params.find(Tag::ATTESTATION_APPLICATION_ID);
    if (applicationId == nullptr && !withoutApplicationId) return ErrorCode::ATTESTATION_APPLICATION_ID_MISSING;
    if (applicationId != nullptr && applicationId->blob.size() > kMaxApplicationId) {
        return ErrorCode::INVALID_INPUT_LENGTH;
    }

    // A copy, because the application id belongs to this attestation alone and the stored key must
    // not collect one per call.
    AuthorizationSet softwareEnforced = key.characteristics;
    if (applicationId != nullptr) softwareEnforced.push_back(*applicationId);
    // This keymaster does not derive unique ids; the record's field stays empty.
    std::vector<uint8_t> record = encodeAttestationRecord(challenge->blob, {}, softwareEnforced, AuthorizationSet());
    if (record.empty()) return ErrorCode::UNKNOWN_ERROR;

    // The same authority signs the leaf and supplies the tail, so a wrongRoot chain still holds
    // together and differs only in where it ends.
    const AttestationCa& ca = wrongRoot ? stranger() : *mCa;
    X509Ptr leaf = issueAttestationCertificate(key.pkey.get(), record, ca, key.creationMs);
    if (!leaf) return ErrorCode::UNKNOWN_ERROR;
    chain.push_back(certificateDer(leaf.get()));
    for (std::vector<uint8_t>& cert : ca.chainTail()) chain.push_back(std::move(cert));
    return ErrorCode::OK;
}

}  // namespace sim
