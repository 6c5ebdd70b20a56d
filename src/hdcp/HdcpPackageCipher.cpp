// Fills an object with the package key and vector from a settings file and wipes both when that
// object is destroyed.
#define LOG_TAG "Orvane"

#include "hdcp/HdcpPackageCipher.h"

#include <string.h>

#include <openssl/crypto.h>

#include "hdcp/HexSettings.h"
#include "os/Log.h"

HdcpPackageCipher::HdcpPackageCipher() {
    memset(key, 0, sizeof(key));
    memset(iv, 0, sizeof(iv));
}

HdcpPackageCipher::~HdcpPackageCipher() {
    // OPENSSL_cleanse is not optimised away, as a memset on a dying object may be.
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(iv, sizeof(iv));
}

bool loadHdcpPackageCipher(HdcpPackageCipher* cipher, const char* path) {
    const HexSetting settings[] = {{"key", cipher->key, kHdcpPackageKeyLen}, {"iv", cipher->iv, kHdcpPackageKeyLen}};
    std::string why;
    bool ok = loadHexSettings(path, settings, 2, &why);
    if (!ok) SYS_LOGE("hdcp package settings %s: %s\n", path, why.c_str());
    return ok;
}
