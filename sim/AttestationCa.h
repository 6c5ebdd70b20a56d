// The software keymaster's attestation authority: a root and an intermediate
// certificate with their EC P-256 keys. Made at the first start and kept in
// a directory of the board, so the root stays the same for the board's life
// and can be configured as the daemon's trust anchor.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace sim {

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

class AttestationCa {
public:
    // Loads the authority kept in dir, or makes one and keeps it there (the
    // keys readable by the owner only). Null when neither works.
    static std::unique_ptr<AttestationCa> loadOrCreate(const std::string& dir);
    // A new authority with the same names and other keys, kept nowhere: what
    // a keymaster provisioned for another root would sign with.
    static std::unique_ptr<AttestationCa> createStranger();

    X509* root() const { return mRoot.get(); }
    X509* intermediate() const { return mIntermediate.get(); }
    EVP_PKEY* intermediateKey() const { return mIntermediateKey.get(); }

    // DER of the intermediate and the root, in chain order.
    std::vector<std::vector<uint8_t>> chainTail() const;
    std::string rootPem() const;

private:
    static std::unique_ptr<AttestationCa> create();
    bool save(const std::string& dir) const;

    PkeyPtr mRootKey;
    X509Ptr mRoot;
    PkeyPtr mIntermediateKey;
    X509Ptr mIntermediate;
};

// Helpers the keymaster shares with the authority.
PkeyPtr generateEcP256();
std::vector<uint8_t> certificateDer(X509* cert);

}  // namespace sim
