#define LOG_TAG "keymaster_hidl_hal_test"

#include "attestation/AttestationRoots.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "os/Log.h"
#include "os/TrustSettings.h"
#include "os/TrustedFile.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};

// The closing slash is part of the prefix, so /vendorx/roots.pem does not count as being under
// /vendor.
const char* const kRootDirectories[] = {"/vendor/", "/system/", "/odm/"};

bool acceptableRootsPath(const std::string& path) {
    bool underSystem = false;
    for (const char* dir : kRootDirectories) {
        if (path.compare(0, strlen(dir), dir) == 0) underSystem = true;
    }
    if (!underSystem) return false;
    // No way back out of the partition.
    size_t start = 0;
    // Walks the components between slashes: /vendor/../data/x splits into an empty one, vendor and
    // then .., which is refused, while a name such as a..b passes. With <= a path ending in a
    // slash gets one last empty component, and compare at size() is still valid.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool looksLikePem(const uint8_t* data, size_t length) {
    static const char kBegin[] = "-----BEGIN";
    // Written as a sum because length - 10 would wrap around for input shorter than the marker.
    for (size_t i = 0; i + sizeof(kBegin) - 1 <= length; i++) {
        if (memcmp(data + i, kBegin, sizeof(kBegin) - 1) == 0) return true;
    }
    return false;
}

HidlBuf encode(X509* cert) {
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) return HidlBuf();
    HidlBuf der;
    der.resize(static_cast<size_t>(length));
    // The second i2d_X509 advances the pointer it writes through, so it gets a copy of the
    // buffer's start.
    uint8_t* p = der.data();
    if (i2d_X509(cert, &p) != length) return HidlBuf();
    return der;
}

}  // namespace

std::string attestationRootsPath() {
    const std::string configured = os::TrustSettings::load().attestationRoots;
    if (!configured.empty()) {
        if (acceptableRootsPath(configured)) return configured;
        SYS_LOGE("attestation roots path %s refused, using %s", configured.c_str(), kAttestationRootsPath);
    }
    return kAttestationRootsPath;
}

std::vector<HidlBuf> parseAttestationRoots(const uint8_t* data, size_t length) {
    std::vector<HidlBuf> roots;
    if (data == nullptr || length == 0 || length > kMaxAttestationRootsFileSize) return roots;
    if (looksLikePem(data, length)) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(data, static_cast<int>(length)));
        if (!bio) return roots;
        // Other PEM blocks (a key someone put there by mistake) are skipped by
        // the reader; it stops at the end or at a damaged block.
        for (;;) {
            std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
            if (!cert) break;
            HidlBuf der = encode(cert.get());
            if (!der.empty()) roots.push_back(std::move(der));
        }
        // The loop ends on a failed read even at a normal end of input, which leaves an entry in
        // OpenSSL's error queue.
        ERR_clear_error();
        return roots;
    }
    const uint8_t* p = data;
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    ERR_clear_error();
    if (cert && p == data + length) roots.emplace_back(std::vector<uint8_t>(data, data + length));
    return roots;
}

std::vector<HidlBuf> loadAttestationRoots() {
    std::string path = attestationRootsPath();
    // What anchors every chain must be as protected as the daemon: a file
    // others could change anchors nothing, as a missing one does.
    std::string contents;
    std::string why;
    int r = os::readTrustedFile(path.c_str(), kMaxAttestationRootsFileSize, &contents, &why);
    if (r == -ENOENT) {
        SYS_LOGE("attestation roots %s not readable", path.c_str());
        return {};
    }
    if (r != 0) {
        SYS_LOGE("attestation roots %s refused (%s)", path.c_str(), why.c_str());
        return {};
    }
    std::vector<HidlBuf> roots =
        parseAttestationRoots(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    if (roots.empty()) SYS_LOGE("attestation roots %s hold no certificate", path.c_str());
    return roots;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
