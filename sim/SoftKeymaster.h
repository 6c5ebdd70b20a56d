// A keymaster 3.0 in software, for the simulated board and plain Linux:
// RSA (1024 to 4096 bits, any odd public exponent from 3), EC P-256, AES
// and HMAC keys made with OpenSSL, and attestation of the asymmetric ones
// with a certificate chain of its own authority (AttestationCa). It answers
// as a software keymaster does: not secure hardware, attestation at the
// software level, every parameter software-enforced.
//
// Fault switches make it misbehave the ways a real keymaster can, for the
// self-check's tests and the simulator.
//
// Threads: any number of IPC threads call in at once; mLock guards the key
// table, the faults and the call record. Keys are made and certificates
// signed outside the lock.
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "attestation/AuthorizationSet.h"
#include "attestation/IKeymasterDevice.h"
#include "sim/AttestationCa.h"

namespace sim {

namespace km = android::hardware::keymaster::V3_0;

struct SoftKeymasterFaults {
    bool failGenerateKey = false;           // generateKey answers UNKNOWN_ERROR
    bool oneCertificateChain = false;       // attestKey answers the leaf alone
    bool wrongRoot = false;                 // chains end at a root of other keys
    bool attestWithoutApplicationId = false;  // no ATTESTATION_APPLICATION_ID_MISSING
    bool attestSymmetricKeys = false;       // no INCOMPATIBLE_ALGORITHM for AES and HMAC
    // Calls whose transport fails (the answer never arrives).
    bool transportGetHardwareFeatures = false;
    bool transportGenerateKey = false;
    bool transportAttestKey = false;
};

class SoftKeymaster : public km::IKeymasterDevice {
public:
    // The authority is kept in caDir (made there at the first start). Null
    // when it can be neither loaded nor made.
    static std::shared_ptr<SoftKeymaster> create(const std::string& caDir);

    km::Return<void> getHardwareFeatures(getHardwareFeatures_cb cb) override;
    km::Return<void> generateKey(const std::vector<km::KeyParameter>& keyParams, generateKey_cb cb) override;
    km::Return<void> attestKey(const std::vector<uint8_t>& keyToAttest, const std::vector<km::KeyParameter>& attestParams,
                               attestKey_cb cb) override;

    void setFaults(const SoftKeymasterFaults& faults);
    SoftKeymasterFaults faults() const;

    // The root every chain ends at (unless wrongRoot), as PEM.
    std::string rootPem() const { return mCa->rootPem(); }
    // Each call as "getHardwareFeatures", "generateKey ALG" or "attestKey
    // ALG" (ALG: RSA, EC, AES, HMAC, or ? for a key it does not know).
    std::vector<std::string> calls() const;
    void clearCalls();

    // Keys kept at most; the oldest goes first. The self-check never deletes
    // the keys it makes.
    static constexpr size_t kMaxKeys = 256;

private:
    struct Key {
        km::Algorithm algorithm;
        PkeyPtr pkey;                    // RSA and EC
        std::vector<uint8_t> secret;     // AES and HMAC
        km::AuthorizationSet characteristics;  // software-enforced
        uint64_t creationMs;
    };

    explicit SoftKeymaster(std::unique_ptr<AttestationCa> ca);
    void record(const std::string& call);
    std::shared_ptr<const Key> findKey(const std::vector<uint8_t>& blob, std::string* name);
    std::vector<uint8_t> storeKey(std::shared_ptr<const Key> key);
    km::ErrorCode attestChain(const Key& key, const km::AuthorizationSet& params, bool withoutApplicationId,
                              bool wrongRoot, std::vector<std::vector<uint8_t>>& chain);
    const AttestationCa& stranger();

    const std::unique_ptr<AttestationCa> mCa;

    mutable std::mutex mLock;  // guards what follows
    SoftKeymasterFaults mFaults;
    std::map<std::vector<uint8_t>, std::shared_ptr<const Key>> mKeys;
    std::deque<std::vector<uint8_t>> mKeyOrder;
    std::vector<std::string> mCalls;
    std::unique_ptr<AttestationCa> mStranger;
};

}  // namespace sim
