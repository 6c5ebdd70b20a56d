// What a generated HDCP 2.2 firmware was made from, as its checksum file
// keeps it: the key material's identity word (its first 4 bytes, stored
// little-endian as the file's first 4 bytes, where every reader of the file
// finds it), then the SHA-256 of the whole material. Two materials are the
// same only when both agree, so new material that happens to start with the
// bytes of the old one is still applied. A file of the identity word alone,
// as written before the digest was kept, matches no material: it leads to
// one regeneration, which replaces it.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kHdcpRx22DigestLen = 32;
constexpr size_t kHdcpRx22ChecksumFileLen = 4 + kHdcpRx22DigestLen;

struct HdcpRx22Checksum {
    uint32_t identity = 0;
    bool hasDigest = false;
    unsigned char digest[kHdcpRx22DigestLen] = {0};

    // Of material of at least 4 bytes.
    static HdcpRx22Checksum of(const unsigned char* material, size_t length);
    // Read from its file: identity 0 and no digest when the file is absent
    // or shorter than 4 bytes; no digest when it holds the word alone.
    static HdcpRx22Checksum read(const char* path);
    // The file's bytes.
    void encode(unsigned char out[kHdcpRx22ChecksumFileLen]) const;
    bool sameMaterial(const HdcpRx22Checksum& other) const;
};
