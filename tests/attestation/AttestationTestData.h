// The real attestation chains of tests/data/attestation, and small OpenSSL
// helpers the attestation suites share: PEM to DER, the record inside a
// leaf, base64.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "attestation/AttestationRecord.h"
#include "attestation/KeymasterTypes.h"

namespace testsupport {

namespace km = android::hardware::keymaster::V3_0;

inline std::string attestationDataDir() { return std::string(ORVANE_TEST_DATA_DIR) + "/attestation"; }

inline std::string readText(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A failed open isn't reported: the result is
    // empty, and pemToDer then returns no certificates.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every certificate of a PEM text, as DER, in order.
inline std::vector<km::HidlBuf> pemToDer(const std::string& pem) {
    std::vector<km::HidlBuf> certs;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // The reader skips text outside the blocks. It returns null at the end of the text and also at
    // a block it can't parse, so a bad block ends the list early and the certificates before it
    // are kept.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        int length = i2d_X509(cert, nullptr);
        km::HidlBuf der;
        der.resize(static_cast<size_t>(length));
        // The first i2d_X509 call, with no buffer, just measures. The second writes and moves its
        // pointer past the end, so it gets a copy of the pointer.
        uint8_t* p = der.data();
        i2d_X509(cert, &p);
        certs.push_back(der);
        X509_free(cert);
    }
    BIO_free(bio);
    return certs;
}

inline std::vector<km::HidlBuf> chainOf(const std::string& name) {
    return pemToDer(readText(attestationDataDir() + "/chains/" + name + "/chain.pem"));
}

inline km::HidlBuf rootOf(const std::string& file) {
    std::vector<km::HidlBuf> certs = pemToDer(readText(attestationDataDir() + "/roots/" + file));
    // An empty buffer stands for a file that is missing or holds no certificate.
    return certs.empty() ? km::HidlBuf() : certs[0];
}

// upstream's parse of the leaf (its JSON carries // comments).
inline nlohmann::json expectedOf(const std::string& name) {
    return nlohmann::json::parse(readText(attestationDataDir() + "/chains/" + name + "/expected.json"), nullptr,
                                 true /* exceptions */, true /* ignore comments */);
}

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

inline X509Ptr parseDer(const km::HidlBuf& der) {
    // d2i_X509 advances this pointer too. The result is null if the bytes don't parse, and bytes
    // after the certificate go unnoticed.
    const uint8_t* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The DER record inside a certificate's attestation extension.
inline std::vector<uint8_t> recordOf(const km::HidlBuf& certDer) {
    X509Ptr cert = parseDer(certDer);
    if (!cert) return {};
    ASN1_OCTET_STRING* record = km::get_attestation_record(cert.get());
    if (record == nullptr) return {};
    const uint8_t* data = ASN1_STRING_get0_data(record);
    // The bytes are copied while cert is still alive; it is freed on return.
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(record));
}

inline std::vector<uint8_t> base64(const std::string& text) {
    if (text.empty()) return {};
    std::vector<uint8_t> out(text.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes. For "TWE=" it returns 3, one '=' is
    // counted, and 2 bytes remain.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; i--) padding++;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

inline km::HidlBuf withLastByteFlipped(km::HidlBuf der) {
    // A DER certificate ends with its signature, so the result still parses but its signature no
    // longer matches. The buffer must not be empty.
    der.back() ^= 0x01;
    return der;
}

}  // namespace testsupport
