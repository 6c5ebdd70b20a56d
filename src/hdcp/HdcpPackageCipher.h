// The cipher settings of the encrypted HDCP key package: the AES-128 package
// key and the initialisation vector every decryption starts from. Both are
// fixed for a platform and come from its configuration file, never from the
// source:
//
//   # HDCP key package cipher settings
//   key = 000102030405060708090a0b0c0d0e0f
//   iv  = 0f0e0d0c0b0a09080706050403020100
//
// Blank lines and lines beginning with "#" are skipped; each setting is 32
// hex digits and must appear exactly once. The values never reach the log.
#pragma once

#define HDCP_PACKAGE_SETTINGS "/vendor/etc/orvane/hdcp_package.conf"

constexpr int kHdcpPackageKeyLen = 16;

struct HdcpPackageCipher {
    unsigned char key[kHdcpPackageKeyLen];
    unsigned char iv[kHdcpPackageKeyLen];

    HdcpPackageCipher();
    ~HdcpPackageCipher();  // cleanses both
    HdcpPackageCipher(const HdcpPackageCipher&) = delete;
    HdcpPackageCipher& operator=(const HdcpPackageCipher&) = delete;
};

// Reads the settings from `path`; false, with an error line saying what is
// missing or malformed, when they cannot be used.
bool loadHdcpPackageCipher(HdcpPackageCipher* cipher, const char* path = HDCP_PACKAGE_SETTINGS);
