#define LOG_TAG "Orvane"

#include "hdcp/HdcpPackageCipher.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <openssl/crypto.h>

#include "os/Kernel.h"
#include "os/Log.h"

namespace {

// A settings file is a few lines; anything longer is not one.
constexpr size_t kMaxSettingsSize = 4096;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 32 hex digits into 16 bytes.
bool parseHex16(const char* text, size_t length, unsigned char* out) {
    if (length != 2 * kHdcpPackageKeyLen) return false;
    for (int i = 0; i < kHdcpPackageKeyLen; i++) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

void trim(const char** begin, const char** end) {
    while (*begin < *end && isspace(static_cast<unsigned char>(**begin))) (*begin)++;
    while (*end > *begin && isspace(static_cast<unsigned char>((*end)[-1]))) (*end)--;
}

// Parses the whole text; on failure `why` says what is wrong (never a value).
bool parseSettings(const char* text, size_t size, HdcpPackageCipher* cipher, const char** why) {
    bool haveKey = false;
    bool haveIv = false;
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (lineEnd == nullptr) lineEnd = end;
        const char* b = line;
        const char* e = lineEnd;
        line = lineEnd + 1;
        trim(&b, &e);
        if (b == e || *b == '#') continue;
        const char* eq = static_cast<const char*>(memchr(b, '=', static_cast<size_t>(e - b)));
        if (eq == nullptr) {
            *why = "a line without \"=\"";
            return false;
        }
        const char* nameEnd = eq;
        const char* value = eq + 1;
        trim(&b, &nameEnd);
        trim(&value, &e);
        size_t nameLen = static_cast<size_t>(nameEnd - b);
        bool isKey = nameLen == 3 && memcmp(b, "key", 3) == 0;
        bool isIv = nameLen == 2 && memcmp(b, "iv", 2) == 0;
        if (!isKey && !isIv) {
            *why = "an unknown setting";
            return false;
        }
        if ((isKey && haveKey) || (isIv && haveIv)) {
            *why = isKey ? "key given twice" : "iv given twice";
            return false;
        }
        if (!parseHex16(value, static_cast<size_t>(e - value), isKey ? cipher->key : cipher->iv)) {
            *why = isKey ? "key is not 32 hex digits" : "iv is not 32 hex digits";
            return false;
        }
        (isKey ? haveKey : haveIv) = true;
    }
    if (!haveKey || !haveIv) {
        *why = !haveKey ? "no key" : "no iv";
        return false;
    }
    return true;
}

}  // namespace

HdcpPackageCipher::HdcpPackageCipher() {
    memset(key, 0, sizeof(key));
    memset(iv, 0, sizeof(iv));
}

HdcpPackageCipher::~HdcpPackageCipher() {
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(iv, sizeof(iv));
}

bool loadHdcpPackageCipher(HdcpPackageCipher* cipher, const char* path) {
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("hdcp package settings %s: cannot open (%s)\n", path, strerror(errno));
        return false;
    }
    char text[kMaxSettingsSize + 1];
    size_t size = 0;
    for (;;) {
        ssize_t n = os::read(fd, text + size, sizeof(text) - size);
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (size == sizeof(text)) break;
    }
    os::close(fd);
    const char* why = nullptr;
    bool ok = false;
    if (size > kMaxSettingsSize) {
        why = "longer than a settings file";
    } else {
        ok = parseSettings(text, size, cipher, &why);
    }
    OPENSSL_cleanse(text, sizeof(text));
    if (!ok) {
        // Whatever was parsed before the fault goes too.
        OPENSSL_cleanse(cipher->key, sizeof(cipher->key));
        OPENSSL_cleanse(cipher->iv, sizeof(cipher->iv));
        SYS_LOGE("hdcp package settings %s: %s\n", path, why);
    }
    return ok;
}
