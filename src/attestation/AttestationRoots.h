// The key-attestation trust anchors: the root certificates an attestation
// chain must end at. They are the platform's setting, read from a file of
// one or more PEM certificates (or a single DER one) each time a chain is
// checked, never built into the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "attestation/KeymasterTypes.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// Where the roots are, unless the trust settings' attestation_roots names
// another file (only one on the read-only system partitions is accepted).
constexpr char kAttestationRootsPath[] = "/vendor/etc/orvane/attestation_roots.pem";
// A root file larger than this is not a list of certificates.
constexpr size_t kMaxAttestationRootsFileSize = 1 << 20;

// The file the roots are read from: the configured path when it is an
// acceptable one, the default otherwise.
std::string attestationRootsPath();

// The roots as DER certificates, from the configured file. Empty (with a log
// line) when it cannot be read, is refused (it, or a directory above it, is
// not protected as the daemon's own settings are: os/TrustedFile.h) or
// holds no certificate.
std::vector<HidlBuf> loadAttestationRoots();

// The certificates of a root file's contents: every PEM certificate in it,
// or the whole of it as one DER certificate. Empty when there is none.
std::vector<HidlBuf> parseAttestationRoots(const uint8_t* data, size_t length);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
