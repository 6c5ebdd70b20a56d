/*
 * Builds, loads, writes and compares the record of the key material a firmware was generated from.
 * Fresh material goes through of, a stored file through read, and sameMaterial compares the two
 * results; encode lays a record out in the byte order read expects. A failure in of or read shows
 * only as hasDigest left false, and such a record equals no other.
 */
#include "hdcp/HdcpRx22Checksum.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string.h>

#include "os/Kernel.h"

namespace {

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

HdcpRx22Checksum HdcpRx22Checksum::of(const unsigned char* material, size_t length) {
    HdcpRx22Checksum sum;
    if (material == nullptr || length < 4) return sum;
    sum.identity = le32(material);
    unsigned int digestLen = 0;
    sum.hasDigest = EVP_Digest(material, length, sum.digest, &digestLen, EVP_sha256(), nullptr) == 1 &&
                    digestLen == kHdcpRx22DigestLen;
    return sum;
}

HdcpRx22Checksum HdcpRx22Checksum::read(const char* path) {
    HdcpRx22Checksum sum;
    // One byte more than a full record, so a longer file shows itself: 36 bytes read bring a
    // digest, 37 leave only the identity.
    unsigned char bytes[kHdcpRx22ChecksumFileLen + 1] = {0};
    int fd = os::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sum;
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = os::read(fd, bytes + got, sizeof(bytes) - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    os::close(fd);
    if (got < 4) return sum;
    sum.identity = le32(bytes);
    // Anything but the word and one digest is not a file this code wrote.
    if (got == kHdcpRx22ChecksumFileLen) {
        memcpy(sum.digest, bytes + 4, kHdcpRx22DigestLen);
        sum.hasDigest = true;
    }
    return sum;
}

void HdcpRx22Checksum::encode(unsigned char out[kHdcpRx22ChecksumFileLen]) const {
    // Lowest byte first, as le32 reads it: 0x04030201 is written as 01 02 03 04.
    for (int i = 0; i < 4; i++) out[i] = static_cast<unsigned char>(identity >> (8 * i));
    memcpy(out + 4, digest, kHdcpRx22DigestLen);
}

bool HdcpRx22Checksum::sameMaterial(const HdcpRx22Checksum& other) const {
    return hasDigest && other.hasDigest && identity == other.identity &&
           CRYPTO_memcmp(digest, other.digest, kHdcpRx22DigestLen) == 0;
}
