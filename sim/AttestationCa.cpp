/*
 * Makes a two-level certificate authority with OpenSSL and keeps it as four PEM files in one
 * directory. Loading reads both keys and both certificates; if one of them cannot be read, a
 * complete new set is generated, signed root first, and saved over the old one. The same
 * generation step also yields an authority that is not saved. Failures travel as null pointers or
 * false up to the public factories, which clear OpenSSL's error queue before they return. The
 * intermediate and the root are handed out as DER, the root also as PEM text.
 */
#include "sim/AttestationCa.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>

namespace sim {
namespace {

constexpr char kOrganisation[] = "orvane-sim";
constexpr char kRootName[] = "orvane-sim Attestation Root";
constexpr char kIntermediateName[] = "orvane-sim Attestation Intermediate";
// In seconds, 315,360,000, which still fits a 32-bit long. Leap days are not counted.
constexpr long kTenYears = 10L * 365 * 24 * 3600;

struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Length -1 lets OpenSSL measure the string, and position -1 with set 0 appends a new component,
// so O comes before CN.
void setName(X509_NAME* name, const char* commonName) {
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kOrganisation), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
}

// The context names issuer and subject for extensions that depend on them. X509_add_ext stores a
// copy, so ext is freed here whether or not adding it worked.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A CA certificate for key, signed by signerKey (issuer null: self-signed).
X509Ptr issueCa(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* signerKey, long serial) {
    X509Ptr cert(X509_new());
    // Version fields count from zero: 2 means X.509 v3, which the extensions below require.
    if (!cert || !X509_set_version(cert.get(), 2) || !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYears) || !X509_set_pubkey(cert.get(), key)) {
        return nullptr;
    }
    // The subject must be set before the issuer name, because a self-signed certificate copies its
    // own subject as issuer.
    setName(X509_get_subject_name(cert.get()), commonName);
    if (!X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer)
                                                            : X509_get_subject_name(cert.get()))) {
        return nullptr;
    }
    X509* issuerCert = issuer != nullptr ? issuer : cert.get();
    // Signing comes last, since the signature covers the names, dates, key and extensions set
    // before it.
    if (!addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        X509_sign(cert.get(), signerKey, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

PkeyPtr readKey(const std::string& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

X509Ptr readCert(const std::string& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here the stream owns fd: fclose closes it too, and only a failed fdopen leaves it to be
    // closed by hand.
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose runs even after a failed write, and its own failure counts, because buffered bytes
    // may reach the disk only then.
    return fclose(f) == 0 && ok;
}

bool writeCert(const std::string& path, X509* cert) {
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    return bio && PEM_write_bio_X509(bio.get(), cert) == 1;
}

}  // namespace

PkeyPtr generateEcP256() { return PkeyPtr(EVP_EC_gen("P-256")); }

std::vector<uint8_t> certificateDer(X509* cert) {
    // The first call only measures. The second writes and moves p past the end, which is why p is
    // separate from the vector's own pointer.
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) return {};
    std::vector<uint8_t> der(static_cast<size_t>(length));
    uint8_t* p = der.data();
    i2d_X509(cert, &p);
    return der;
}

std::unique_ptr<AttestationCa> AttestationCa::create() {
    auto ca = std::unique_ptr<AttestationCa>(new AttestationCa());
    ca->mRootKey = generateEcP256();
    ca->mIntermediateKey = generateEcP256();
    if (!ca->mRootKey || !ca->mIntermediateKey) return nullptr;
    // A null issuer makes the root sign itself. The intermediate needs the finished root for its
    // issuer name and the root's key for its signature.
    ca->mRoot = issueCa(ca->mRootKey.get(), kRootName, nullptr, ca->mRootKey.get(), 1);
    if (!ca->mRoot) return nullptr;
    ca->mIntermediate = issueCa(ca->mIntermediateKey.get(), kIntermediateName, ca->mRoot.get(), ca->mRootKey.get(), 2);
    if (!ca->mIntermediate) return nullptr;
    return ca;
}

std::unique_ptr<AttestationCa> AttestationCa::createStranger() {
    std::unique_ptr<AttestationCa> ca = create();
    ERR_clear_error();
    return ca;
}

std::unique_ptr<AttestationCa> AttestationCa::loadOrCreate(const std::string& dir) {
    auto ca = std::unique_ptr<AttestationCa>(new AttestationCa());
    ca->mRootKey = readKey(dir + "/root.key");
    ca->mRoot = readCert(dir + "/root.pem");
    ca->mIntermediateKey = readKey(dir + "/intermediate.key");
    ca->mIntermediate = readCert(dir + "/intermediate.pem");
    ERR_clear_error();
    // One missing part discards the other three, since a fresh key would not match a certificate
    // made for the old one.
    if (ca->mRootKey && ca->mRoot && ca->mIntermediateKey && ca->mIntermediate) return ca;

    // First start (or a damaged store): a new authority replaces whatever is there.
    ca = create();
    // An authority that could not be saved is dropped, as the next start would otherwise come up
    // with a different root.
    if (!ca || !ca->save(dir)) ca.reset();
    ERR_clear_error();
    return ca;
}

bool AttestationCa::save(const std::string& dir) const {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return false;
    ::chmod(dir.c_str(), 0700);
    return writeKey(dir + "/root.key", mRootKey.get()) && writeCert(dir + "/root.pem", mRoot.get()) &&
           writeKey(dir + "/intermediate.key", mIntermediateKey.get()) &&
           writeCert(dir + "/intermediate.pem", mIntermediate.get());
}

std::vector<std::vector<uint8_t>> AttestationCa::chainTail() const {
    return {certificateDer(mIntermediate.get()), certificateDer(mRoot.get())};
}

std::string AttestationCa::rootPem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), mRoot.get()) != 1) return std::string();
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own buffer and has no terminating NUL, so the text is copied by
    // length before bio is freed.
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace sim
