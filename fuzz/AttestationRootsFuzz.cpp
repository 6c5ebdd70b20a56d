// The attestation roots file: PEM certificates among other text, or one DER
// certificate. The corpus in fuzz/corpus/attestation_roots holds the real
// roots in both forms.
#include <stddef.h>
#include <stdint.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <vector>

#include "attestation/AttestationRoots.h"

namespace km = android::hardware::keymaster::V3_0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<km::HidlBuf> roots = km::parseAttestationRoots(data, size);
    // Every root handed out is one whole certificate, no larger than the file.
    for (const km::HidlBuf& root : roots) {
        if (root.empty() || root.size() > size) __builtin_trap();
        const uint8_t* p = root.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(root.size()));
        if (cert == nullptr || p != root.data() + root.size()) __builtin_trap();
        X509_free(cert);
    }
    ERR_clear_error();
    return 0;
}
